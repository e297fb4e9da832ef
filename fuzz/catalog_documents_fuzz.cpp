// The catalog and guide mappers on arbitrary bytes: they either give a well-formed record or throw
// CatalogFormatError; anything else (a crash, another exception, a broken record) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "src/catalog/catalog.h"

namespace {
using fuzzing::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ContentDataVTX9 content = ContentDataVTX9::DeserializeObjectVTX9(text);
        Check(content.AllDataCategoriesVTX9.has_value());
        std::set<std::string> names;
        for (const auto& [name, items] : *content.AllDataCategoriesVTX9) {
            Check(names.insert(name).second);
            Check(content.AllDataCategoriesVTX9->FindVTX9(name) == &items);
            for (const MainDataVTX9& item : items) {
                Check(item.ImagesDataVTX9().has_value() && item.ImagesDataVTX9()->size() == 1);
                Check(item.ImagesDataVTX9()->front().PicturePathVTX9 == item.ImgPathVTX9);
            }
        }
    } catch (const CatalogFormatError&) {
    }
    try {
        auto guide = GuideVTX9::GuidesModelVTX9::DeserializeObjectVTX9(text);
        if (guide && guide->GuidesVTX9()) {
            Check(guide->GuidesVTX9()->size() <= size);
        }
    } catch (const CatalogFormatError&) {
    }
    return 0;
}
