/*
 * Builds an item's picture records from its paths, once, and refuses a second call.
 */
#include "src/catalog/data_model_with_image.h"

#include <stdexcept>
#include <utility>

namespace DetailedScreenVTX9 {

DataModelWithImageVTX9::ImageDataVTX9::ImageDataVTX9(std::optional<std::string> picturePath)
    : PicturePathVTX9(std::move(picturePath)) {}

void DataModelWithImageVTX9::InitPicturesVTX9(
    std::span<const std::optional<std::string>> listOfPicturePaths) {
    // An empty list also sets imagesDataVTX9, so a second call is refused even with no records.
    if (imagesDataVTX9) {
        throw std::logic_error(
            "InitPicturesVTX9 called twice on one item: its picture records are built once, right after "
            "parsing");
    }
    // Filled apart, so an exception while copying paths leaves imagesDataVTX9 unset.
    std::vector<ImageDataVTX9> records;
    records.reserve(listOfPicturePaths.size());
    for (const auto& path : listOfPicturePaths) {
        records.emplace_back(path);
    }
    imagesDataVTX9 = std::move(records);
}

}  // namespace DetailedScreenVTX9
