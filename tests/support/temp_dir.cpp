/*
 * Creates and removes a scratch folder, and mounts a tmpfs over an existing one. Each destructor
 * undoes only what its object set up.
 */
#include "tests/support/temp_dir.h"

#include <sys/mount.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp: a fresh folder only its owner may enter, under a name nobody could take first.
    std::string pattern = (std::filesystem::temp_directory_path() / "mc-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so afterwards `pattern` holds the real folder
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder from " + pattern + ": " +
                                 std::strerror(errno));
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file;
}

TmpfsMount::~TmpfsMount() {
    // After a failed Mount() there is nothing of ours to detach.
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

bool TmpfsMount::Mount(const std::string& options) {
    unsigned long flags = 0;
    std::string data;
    // "ro" is a flag of the call; the rest goes to tmpfs as its data.
    size_t start = 0;
    // Splits at commas: "ro,size=64k" sets MS_RDONLY and leaves "size=64k" as data. The `<=` lets
    // a trailing comma yield one last empty part, which is skipped.
    while (start <= options.size()) {
        size_t comma = options.find(',', start);
        std::string part =
            options.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (part == "ro") {
            flags |= MS_RDONLY;
        } else if (!part.empty()) {
            data += (data.empty() ? "" : ",") + part;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", flags, data.c_str()) != 0) {
        // errno is read straight after the failed call, and the text is kept for Problem().
        problem_ = "cannot mount a tmpfs on " + folder_.string() + " (" + std::strerror(errno) +
                   "); this test needs a machine that allows mounting";
        return false;
    }
    mounted_ = true;
    return true;
}

}  // namespace testing_support
