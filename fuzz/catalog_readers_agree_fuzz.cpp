// The app's catalog and guide mappers and the content server's check read the same bytes: they must
// accept and refuse the same documents and make the same of the accepted ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalog_check.h"
#include "fuzz/fuzz_check.h"
#include "src/catalog/catalog.h"

namespace {
using fuzzing::Check;
}  // namespace

// Each mapper call opens its try block, so its outcome picks what must hold for the other reader's
// error list: empty if the mapper returned, not empty if it threw. An exception other than
// CatalogFormatError leaves the function and stops the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const contentserver::ContentCatalogReading check = contentserver::ReadContentCatalog(text);
    try {
        const ContentDataVTX9 content = ContentDataVTX9::DeserializeObjectVTX9(text);
        Check(check.errors.empty());
        size_t index = 0;
        // Must come before the loop: it keeps check.categories[index++] in range, as the item
        // count check below does for category.items[i].
        Check(content.AllDataCategoriesVTX9->size() == check.categories.size());
        for (const auto& [name, items] : *content.AllDataCategoriesVTX9) {
            const contentserver::CatalogCategory& category = check.categories[index++];
            Check(category.name == name && category.items.size() == items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                const contentserver::CatalogItem& item = category.items[i];
                // The mapper's texts are optional, so a missing text does not equal an empty one
                // here.
                Check(item.title == items[i].NameVTX9 && item.description == items[i].DescriptionVTX9 &&
                      item.picture == items[i].ImgPathVTX9 && item.mod == items[i].SourcePathVTX9 &&
                      item.isNew == items[i].IsNewVTX9);
            }
        }
    } catch (const CatalogFormatError&) {
        Check(!check.errors.empty());
    }
    const contentserver::GuideReading guideCheck = contentserver::ReadGuide(text);
    try {
        const auto guide = GuideVTX9::GuidesModelVTX9::DeserializeObjectVTX9(text);
        // A null document gives no guide and must read as not present; an object without texts
        // gives a guide whose texts are none.
        Check(guideCheck.errors.empty() && guide.has_value() == guideCheck.present);
        Check(!guide || guide->GuidesVTX9() == guideCheck.texts);
    } catch (const CatalogFormatError&) {
        Check(!guideCheck.errors.empty());
    }
    return 0;
}
