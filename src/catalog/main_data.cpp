/*
 * Hands the item's picture path to the inherited picture setup as a one-element view, without
 * copying it here.
 */
#include "src/catalog/main_data.h"

#include <span>

void MainDataVTX9::InitVTX9() {
    InitPicturesVTX9(std::span(&ImgPathVTX9, 1));
}
