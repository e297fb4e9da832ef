// Colours a category button as selected or unselected: a main and a secondary colour for two groups of
// its graphics. Only SelectDeselectVTX9 sets colours, so a button never selected keeps its template's.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/gfx/geometry.h"
#include "engine/ui/graphic.h"

// A colour of 8 bits per channel, applied as channels divided by 255.
struct Color32VTX9 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    constexpr engine::Color ToColorVTX9() const { return engine::Color::FromRgba8(r, g, b, a); }
    friend constexpr bool operator==(Color32VTX9, Color32VTX9) = default;
};

class SelectableGraphicVTX9 : public engine::Component {
  public:
    // Scene settings: the graphics that take the main colour, and those that take the secondary one.
    std::vector<engine::WeakRef<engine::Graphic>> mainColorGraphicsVTX9;
    std::vector<engine::WeakRef<engine::Graphic>> secondaryColorGraphicsVTX9;

    static constexpr Color32VTX9 selectColorMainVTX9{183, 223, 78, 255};         // B7DF4E
    static constexpr Color32VTX9 selectColorSecondaryVTX9{61, 79, 17, 255};      // 3D4F11
    static constexpr Color32VTX9 unselectColorMainVTX9{61, 79, 17, 255};         // 3D4F11
    static constexpr Color32VTX9 unselectColorSecondaryVTX9{137, 173, 41, 255};  // 89AD29

    // The main group first, then the secondary one; graphics that are gone are skipped.
    void SelectDeselectVTX9(bool isSelect);
};
