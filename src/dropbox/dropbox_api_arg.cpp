/*
 * Builds the JSON header text for a download by walking the path once and escaping whatever cannot
 * stand as it is. Printable ASCII is copied, other ASCII is escaped directly, and the rest goes
 * through the UTF-8 decoder, whose length result tells the loop how far to advance. The output is
 * therefore pure ASCII whatever bytes the path holds.
 */
#include "src/dropbox/dropbox_api_arg.h"

#include <cstdint>

namespace Plugins::Scripts::Dropbox {

namespace {

// The code point of the well-formed UTF-8 sequence at `i` and its length, or length 0 when the byte at
// `i` does not start one (overlong forms, surrogates and values above U+10FFFF are ill-formed).
struct Decoded {
    uint32_t codePoint = 0;
    size_t length = 0;
};

Decoded DecodeUtf8(std::string_view s, size_t i) {
    auto byte = [&](size_t k) {
        return static_cast<uint8_t>(s[k]);
    };
    // The bounds test comes first, so a sequence cut off at the end of the text is reported as
    // ill-formed instead of being read past the end.
    auto continuation = [&](size_t k) {
        return k < s.size() && (byte(k) & 0xc0) == 0x80;
    };
    uint8_t b0 = byte(i);
    // Lead bytes 0xc0 and 0xc1 are left out because they could only encode ASCII in an overlong
    // form.
    if (b0 >= 0xc2 && b0 <= 0xdf && continuation(i + 1)) {
        return {static_cast<uint32_t>(b0 & 0x1f) << 6 | (byte(i + 1) & 0x3f), 2};
    }
    if (b0 >= 0xe0 && b0 <= 0xef && continuation(i + 1) && continuation(i + 2)) {
        // The lead byte gives four bits and each continuation byte six: e2 82 ac yields 0x2000 |
        // 0x80 | 0x2c = U+20AC.
        uint32_t cp = static_cast<uint32_t>(b0 & 0x0f) << 12 |
                      static_cast<uint32_t>(byte(i + 1) & 0x3f) << 6 | (byte(i + 2) & 0x3f);
        if (cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff)) {
            return {cp, 3};
        }
    }
    if (b0 >= 0xf0 && b0 <= 0xf4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
        uint32_t cp = static_cast<uint32_t>(b0 & 0x07) << 18 |
                      static_cast<uint32_t>(byte(i + 1) & 0x3f) << 12 |
                      static_cast<uint32_t>(byte(i + 2) & 0x3f) << 6 | (byte(i + 3) & 0x3f);
        if (cp >= 0x10000 && cp <= 0x10ffff) {
            return {cp, 4};
        }
    }
    return {};
}

// Writes one UTF-16 unit as four hex digits, highest first. The unit must not exceed 0xffff, since
// higher bits would be dropped.
void AppendEscaped(std::string& out, uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    out += kHex[(unit >> 12) & 15];
    out += kHex[(unit >> 8) & 15];
    out += kHex[(unit >> 4) & 15];
    out += kHex[unit & 15];
}

}  // namespace

std::string BuildDropboxApiArg(std::string_view relativePathToFile) {
    std::string out = "{\"path\": \"/";
    // The two extra bytes are for the closing quote and brace. Escapes can still make the string
    // grow beyond this.
    out.reserve(out.size() + relativePathToFile.size() + 2);
    size_t i = 0;
    while (i < relativePathToFile.size()) {
        char c = relativePathToFile[i];
        auto b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b < 0x7f) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
            ++i;
            continue;
        }
        if (b < 0x80) {
            AppendEscaped(out, b);  // control characters and DEL
            ++i;
            continue;
        }
        Decoded d = DecodeUtf8(relativePathToFile, i);
        if (d.length == 0) {
            AppendEscaped(out, 0xfffd);  // one replacement per ill-formed byte
            ++i;
            continue;
        }
        if (d.codePoint > 0xffff) {
            uint32_t v = d.codePoint - 0x10000;
            AppendEscaped(out, 0xd800 + (v >> 10));
            AppendEscaped(out, 0xdc00 + (v & 0x3ff));
        } else {
            AppendEscaped(out, d.codePoint);
        }
        i += d.length;
    }
    out += "\"}";
    return out;
}

}  // namespace Plugins::Scripts::Dropbox
