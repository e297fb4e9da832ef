// Reading downloaded documents with simdjson's DOM, shared by the catalog and guide mappers (internal to
// the catalog module).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace CatalogJsonVTX9 {

// Parses `text` and returns its root object, or none when the text is empty, only JSON white space or
// the literal null. Throws CatalogFormatError naming `documentName` for text that is not JSON (trailing
// content and invalid UTF-8 included) and for a root of any other type. The object lives in `parser`.
std::optional<simdjson::dom::object> ParseRootObjectVTX9(simdjson::dom::parser& parser,
                                                         const std::string& text,
                                                         std::string_view documentName);

// The index of the listed key that `name` matches: exact comparison first, then ignoring ASCII letter
// case; -1 when it matches none.
int MatchKeyVTX9(std::string_view name, std::initializer_list<std::string_view> keys);

// "a string", "an object", ... for messages.
const char* TypeNameVTX9(simdjson::dom::element_type type);

// A document text (a category name) as it may appear in a message: quoted, control characters escaped,
// long names cut.
std::string QuotedVTX9(std::string_view text);

}  // namespace CatalogJsonVTX9
