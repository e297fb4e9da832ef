// One frame's drawing, as the UI hands it to the renderer: quads in screen pixels (origin bottom-left,
// y up), each with its clip rectangle, in drawing order. Built and consumed within one call on the main
// thread; the raw pointers it holds are valid for that call only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/object.h"
#include "engine/gfx/geometry.h"
#include "engine/gfx/text_layout.h"

namespace engine {

class Texture;

struct DrawCommand {
    enum class Kind : uint8_t { Solid, Texture, Text };

    Kind kind = Kind::Solid;
    std::array<Vec2, 4> corners{};  // bottom-left, top-left, top-right, bottom-right
    Rect clip;
    Color color;
    const Texture* texture = nullptr;  // Kind::Texture
    // Kind::Text: the layout to draw, the part of it the quad shows, the object that owns it (the cache
    // key of its rasterised glyphs) and the layout's generation (changes whenever the lines change).
    const TextLayout* text = nullptr;
    TextWindow textWindow;
    WeakRef<Object> textOwner;
    uint64_t textGeneration = 0;
};

struct DrawList {
    Color clearColor = Color::Black();
    std::vector<DrawCommand> commands;
};

}  // namespace engine
