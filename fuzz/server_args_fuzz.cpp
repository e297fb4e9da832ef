// The content server's reading of a download's "Dropbox-API-Arg" header and its path resolution, on
// arbitrary bytes, against a small app folder with a link that points out of it. A resolved path is
// always inside the folder, and a file is only ever named by the path that leads to it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_folder.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
using fuzzing::Check;

struct Folder {
    fs::path outside;
    fs::path root;
    Folder() {
        char pattern[] = "/tmp/server-args-fuzz.XXXXXX";
        Check(mkdtemp(pattern) != nullptr);
        outside = pattern;
        root = outside / "appfolder";
        fs::create_directories(root / "images" / "Sub");
        fs::create_directories(outside / "secret");
        std::ofstream(root / "content.json") << "{}";
        std::ofstream(root / "images" / "A.png") << "png";
        std::ofstream(root / "images" / "Sub" / "b c.jpg") << "jpg";
        std::ofstream(outside / "secret" / "key") << "key";
        fs::create_symlink(outside / "secret", root / "escape");
        fs::create_symlink(outside / "secret" / "key", root / "images" / "key");
        root = fs::canonical(root);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(outside, ec);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folder folder;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Half the inputs go through the header, the rest straight to the resolver.
    std::string argPath;
    if (!text.empty() && text.front() == '{') {
        const std::optional<std::string> decoded = contentserver::DecodePathArgument(text);
        if (!decoded) {
            return 0;
        }
        argPath = *decoded;
    } else {
        argPath = std::string(text);
    }
    const contentserver::ResolvedPath resolved = contentserver::ResolveInFolder(folder.root, argPath);
    if (resolved.kind == contentserver::ResolvedPath::Kind::File) {
        const fs::path file = fs::canonical(folder.root / resolved.pathDisplay.substr(1));
        const std::string inside = file.string();
        Check(inside.starts_with(folder.root.string() + "/"));
        Check(inside.find("secret") == std::string::npos);
    }
    return 0;
}
