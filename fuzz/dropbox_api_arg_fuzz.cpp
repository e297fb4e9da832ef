// The "Dropbox-API-Arg" builder on arbitrary paths: the header is always printable ASCII (no CR or LF can
// reach a header), always one JSON object with a "path" string, and for a well-formed UTF-8 path that
// string is the slash and the path, exactly.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_check.h"
#include "src/dropbox/dropbox_api_arg.h"

namespace {
using fuzzing::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string header = Plugins::Scripts::Dropbox::BuildDropboxApiArg(path);
    for (char c : header) {
        Check(c >= 0x20 && c < 0x7f);
    }
    Check(header.starts_with("{\"path\": \"/") && header.ends_with("\"}"));
    const nlohmann::json parsed = nlohmann::json::parse(header, nullptr, false);
    Check(parsed.is_object() && parsed.size() == 1 && parsed.contains("path") && parsed["path"].is_string());
    if (simdjson::validate_utf8(path.data(), path.size())) {
        Check(parsed["path"].get<std::string>() == "/" + path);
    }
    return 0;
}
