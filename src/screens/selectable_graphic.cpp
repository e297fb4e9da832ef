/*
 * Picks one colour pair from the flag, then paints both groups with it.
 */
#include "src/screens/selectable_graphic.h"

void SelectableGraphicVTX9::SelectDeselectVTX9(bool isSelect) {
    const engine::Color main = (isSelect ? selectColorMainVTX9 : unselectColorMainVTX9).ToColorVTX9();
    const engine::Color secondary =
        (isSelect ? selectColorSecondaryVTX9 : unselectColorSecondaryVTX9).ToColorVTX9();
    for (auto& graphic : mainColorGraphicsVTX9) {
        if (engine::Graphic* g = graphic.Get()) {
            g->SetColor(main);
        }
    }
    // A graphic listed in both groups ends up in the secondary colour, because this loop runs
    // last.
    for (auto& graphic : secondaryColorGraphicsVTX9) {
        if (engine::Graphic* g = graphic.Get()) {
            g->SetColor(secondary);
        }
    }
}
