// The content server's --fault texts ("PATTERN:KEY=VALUE,...") on arbitrary input: a text is either a fault
// or refused with std::invalid_argument that says why; anything else ends the server's command loop.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "content_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        contentserver::ParseFault(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
