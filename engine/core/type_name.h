// Readable C++ type names for log lines and error messages.
#pragma once

#include <string>
#include <typeinfo>

namespace engine {

// "engine::OperationCancelled" rather than the mangled name; the mangled name when demangling fails.
std::string ReadableTypeName(const std::type_info& type);

}  // namespace engine
