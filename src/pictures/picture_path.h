// Checks on picture paths from the catalog before they become cache paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace DetailedScreenVTX9 {

// Why a picture path could reach outside the persistent data directory (an absolute path, a ".."
// segment, a backslash, a NUL), or none when it stays inside.
std::optional<std::string> PicturePathProblemVTX9(std::string_view relativePath);

// The path in double quotes with control characters, quotes and backslashes escaped, so that outside
// input cannot forge a log line.
std::string QuotedPathVTX9(std::string_view path);

}  // namespace DetailedScreenVTX9
