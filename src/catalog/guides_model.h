// The guide document's record; see content_data.h for how documents are mapped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/catalog/catalog_error.h"

namespace GuideVTX9 {

class GuidesModelVTX9 {
  public:
    // None for a text that is empty, white space or null. Throws CatalogFormatError for a text that is
    // not JSON or not an object, and for a "texts_list" that is not an array of strings (null entries are
    // kept as none).
    static std::optional<GuidesModelVTX9> DeserializeObjectVTX9(const std::string& jsonVTX9);

    // The first text is the guide's title, each further one a paragraph; none when the document has no
    // "texts_list".
    const std::optional<std::vector<std::optional<std::string>>>& GuidesVTX9() const { return _guidesVTX9; }

  private:
    std::optional<std::vector<std::optional<std::string>>> _guidesVTX9;
};

}  // namespace GuideVTX9
