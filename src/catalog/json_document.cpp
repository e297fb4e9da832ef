/*
 * Turns a downloaded text into the root object that mappers read, and supplies the helpers they
 * need for matching member names and wording errors. A text passes through three gates in turn:
 * blank or null gives none, a syntax error throws, and so does a root that is not an object. The
 * returned object points into the parser's memory, so the caller must keep that parser alive, and
 * must not parse another text with it, while the object is in use.
 */
#include "src/catalog/json_document.h"

#include <cstdio>

#include "src/catalog/catalog_error.h"

namespace CatalogJsonVTX9 {

namespace {

bool IsJsonWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only A to Z, so the result does not depend on the locale and bytes of multi-byte
// characters must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<simdjson::dom::object> ParseRootObjectVTX9(simdjson::dom::parser& parser,
                                                         const std::string& text,
                                                         std::string_view documentName) {
    // Tested before parsing because simdjson reports empty input as an error, whereas here it
    // means that there is no document.
    bool blank = true;
    for (char c : text) {
        if (!IsJsonWhiteSpace(c)) {
            blank = false;
            break;
        }
    }
    if (blank) {
        return std::nullopt;
    }
    simdjson::dom::element root;
    if (auto error = parser.parse(text).get(root)) {
        // simdjson reads past a NUL byte and refuses anything after the root value, so both end up here.
        throw CatalogFormatError(std::string(documentName) + " is not valid JSON (" +
                                 simdjson::error_message(error) +
                                 "); check the file in the app folder with a JSON validator");
    }
    if (root.is_null()) {
        return std::nullopt;
    }
    simdjson::dom::object object;
    if (root.get(object)) {
        throw CatalogFormatError(std::string(documentName) + " must be a JSON object, not " +
                                 TypeNameVTX9(root.type()));
    }
    return object;
}

// Two passes let an exact match win over an earlier key that differs only in case: for "name" with
// the keys {"Name", "name"} the first pass returns 1, where a single case-blind pass would return
// 0.
int MatchKeyVTX9(std::string_view name, std::initializer_list<std::string_view> keys) {
    int index = 0;
    for (std::string_view key : keys) {
        if (name == key) {
            return index;
        }
        ++index;
    }
    index = 0;
    for (std::string_view key : keys) {
        if (EqualsIgnoringAsciiCase(name, key)) {
            return index;
        }
        ++index;
    }
    return -1;
}

const char* TypeNameVTX9(simdjson::dom::element_type type) {
    using T = simdjson::dom::element_type;
    switch (type) {
        case T::ARRAY:
            return "an array";
        case T::OBJECT:
            return "an object";
        case T::INT64:
        case T::UINT64:
        case T::DOUBLE:
            return "a number";
        case T::STRING:
            return "a string";
        case T::BOOL:
            return "true or false";
        case T::NULL_VALUE:
            return "null";
    }
    // Reached only for a value outside the listed enumerators.
    return "a JSON value";
}

std::string QuotedVTX9(std::string_view text) {
    constexpr size_t kMaxShown = 60;
    std::string out = "\"";
    // Counts bytes of the input, not of the output, where an escaped byte takes four characters. A
    // two-byte character that starts at index 59 is still copied whole, and the cut comes at the
    // next character.
    size_t shown = 0;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Cut only before a character's first byte, so the message stays valid UTF-8.
        if (shown >= kMaxShown && (byte & 0xc0) != 0x80) {
            out += "...";
            break;
        }
        // The quote and the backslash are escaped too, so the closing quote stays unambiguous. A
        // newline becomes \x0a, which with its terminator needs five of the eight buffer bytes.
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
        ++shown;
    }
    out += '"';
    return out;
}

}  // namespace CatalogJsonVTX9
