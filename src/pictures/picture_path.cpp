/*
 * Judges a picture path by its text alone, without asking the file system, and returns the first
 * problem as a clause; an empty path passes.
 */
#include "src/pictures/picture_path.h"

#include <cstdio>

namespace DetailedScreenVTX9 {

std::optional<std::string> PicturePathProblemVTX9(std::string_view relativePath) {
    if (relativePath.find('\0') != std::string_view::npos) {
        return "it holds a NUL character";
    }
    if (relativePath.find('\\') != std::string_view::npos) {
        return "it holds a backslash";
    }
    if (!relativePath.empty() && relativePath.front() == '/') {
        return "it is absolute";
    }
    size_t start = 0;
    while (start <= relativePath.size()) {
        size_t end = relativePath.find('/', start);
        if (end == std::string_view::npos) {
            end = relativePath.size();
        }
        // Whole segments are compared: "a/../b" splits into "a", ".." and "b" and is refused,
        // while "a..b/c" passes.
        if (relativePath.substr(start, end - start) == "..") {
            return "it has a \"..\" segment";
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string QuotedPathVTX9(std::string_view path) {
    std::string out = "\"";
    for (char c : path) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the < 0x20
        // test; unsigned, it is 195 and is copied unchanged.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace DetailedScreenVTX9
