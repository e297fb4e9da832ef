#include "tests/support/temp_dir.h"

#include <sys/mount.h>
#include <cerrno>
#include <cstring>
#include <random>

namespace testing_support {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("mc-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

bool TmpfsMount::Mount(const std::string& options) {
    unsigned long flags = 0;
    std::string data;
    // "ro" is a flag of the call; the rest goes to tmpfs as its data.
    size_t start = 0;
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
        problem_ = "cannot mount a tmpfs on " + folder_.string() + " (" + std::strerror(errno) +
                   "); this test needs a machine that allows mounting";
        return false;
    }
    mounted_ = true;
    return true;
}

}  // namespace testing_support
