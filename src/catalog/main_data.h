// One mod item of the catalog.
#pragma once

#include <optional>
#include <string>

#include "src/catalog/data_model_with_image.h"

class MainDataVTX9 : public DetailedScreenVTX9::DataModelWithImageVTX9 {
  public:
    MainDataVTX9() = default;
    MainDataVTX9(MainDataVTX9&&) noexcept = default;
    MainDataVTX9& operator=(MainDataVTX9&&) noexcept = default;

    // Builds the item's one picture record from ImgPathVTX9 (none when the item names no picture).
    void InitVTX9();

    std::optional<std::string> DescriptionVTX9;  // "r49"
    std::optional<std::string> NameVTX9;         // "x98alg1_"
    std::optional<std::string> ImgPathVTX9;      // "r5h7l79mhj", relative to the app folder
    std::optional<std::string> SourcePathVTX9;   // "7rg89xwj7", relative to the app folder
    bool IsNewVTX9 = false;                      // "new"
};
