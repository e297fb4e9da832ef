// The catalog records and the mapping of the downloaded documents onto them.
//
// The content catalog document maps category names to item arrays under the root member "fgly23hy"; the
// guide document lists texts under "texts_list". Both are parsed with simdjson's DOM and walked in
// document order: members match their listed keys exactly or, failing that, ignoring ASCII letter case;
// unknown members are ignored; a key given twice takes its last value; a category named twice stays at its
// first place with the items of its last occurrence. Values are taken only in the listed JSON types (a
// string, true/false for "new"); null stands for the initial value (none, or false); anything else is a
// CatalogFormatError that names the member. Mapping logs nothing. The records are plain values: the
// content record owns its items, and items keep their addresses for as long as the record lives, so
// screens may point at them. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "src/catalog/catalog_error.h"
#include "src/catalog/category_map.h"
#include "src/catalog/main_data.h"

class ContentDataVTX9 {
  public:
    ContentDataVTX9() = default;
    ContentDataVTX9(ContentDataVTX9&&) noexcept = default;
    ContentDataVTX9& operator=(ContentDataVTX9&&) noexcept = default;

    // The catalog with every item's picture records built. Throws CatalogFormatError for a text that is
    // empty, white space or null, that is not JSON or not an object, that lacks "fgly23hy" or holds null
    // there, holds a null category or item, or a value of another type than its key takes.
    static ContentDataVTX9 DeserializeObjectVTX9(const std::string& jsonVTX9);

    // Categories in document order; none until mapped.
    std::optional<CategoryMapVTX9> AllDataCategoriesVTX9;
};
