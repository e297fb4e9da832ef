// The player's settings reader on arbitrary text: it gives checked settings or throws SettingsError;
// any other exception ends the player through std::terminate, so it is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/dropbox/endpoint_url.h"
#include "src/startup/app_settings.h"

namespace {
using fuzzing::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const AppSettings settings = ParseAppSettings(text, "settings.json");
        Check(!settings.ContentJsonPath.empty() && !settings.GuideJsonPath.empty());
    } catch (const SettingsError&) {
    }
    return 0;
}
