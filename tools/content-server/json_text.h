// JSON as this server writes it into a header or a log line: ASCII only, bad UTF-8 replaced.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace contentserver {

inline std::string JsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace contentserver
