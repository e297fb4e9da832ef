#include "src/catalog/main_data.h"

#include <vector>

void MainDataVTX9::InitVTX9() {
    std::vector<std::optional<std::string>> paths;
    paths.push_back(ImgPathVTX9);
    InitPicturesVTX9(std::move(paths));
}
