// The content server's credentials reader on arbitrary file contents: it gives the three credentials or
// throws SettingsError; anything else ends the server through std::terminate. The file is a memfd with
// owner-only access, as a correct settings file has.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "content_server.h"
#include "fuzz/fuzz_check.h"

namespace {
using fuzzing::Check;

int SettingsFd() {
    static const int fd = [] {
        const int created = memfd_create("settings.json", 0);
        Check(created >= 0 && fchmod(created, 0600) == 0);
        return created;
    }();
    return fd;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = SettingsFd();
    Check(ftruncate(fd, 0) == 0);
    Check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    try {
        contentserver::ReadCredentials("/proc/self/fd/" + std::to_string(fd));
    } catch (const contentserver::SettingsError&) {
    }
    return 0;
}
