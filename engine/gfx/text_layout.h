// Text layout: breaking UTF-8 text into lines and measuring it with the UI's fonts, and rasterising the
// result. The layout is the single source of truth for both: the renderer draws exactly the lines it
// lists, at the widths it measured, so measured and drawn sizes agree. Main thread only.
//
// Wrapping rule: paragraphs split at '\n'; within a paragraph words (split at ' ') are added to a line
// while the line fits the wrap width; a word wider than the width on its own is broken between
// characters. The space at a break is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/gfx/font_library.h"
#include "engine/gfx/geometry.h"

struct SDL_Surface;

namespace engine {

enum class TextAlign { Left, Center, Right };

struct TextLine {
    std::string text;
    int width = 0;   // pixels, as SDL_ttf renders the line
    int height = 0;  // the rendered line's height: the font's height, or more where glyphs reach lower
};

struct TextLayout {
    int pixelSize = 0;
    FontStyle style = FontStyle::Normal;
    TextAlign align = TextAlign::Left;
    std::vector<TextLine> lines;
    int lineAdvance = 0;  // pixels from one line's top to the next
    int lineHeight = 0;   // the font's height in pixels
    int width = 0;        // widest line
    int height = 0;       // down to the lowest rendered line's bottom; 0 without lines
};

struct TextRequest {
    std::string_view text;
    FontStyle style = FontStyle::Normal;
    int pixelSize = 14;
    int wrapWidth = 0;  // pixels; 0 or less: no wrapping
    float lineSpacing = 1.0f;
    TextAlign align = TextAlign::Left;
};

// Lays the text out at the requested size. Empty when the font is missing.
TextLayout LayOutText(FontLibrary& fonts, const TextRequest& request);

// Best fit: the largest pixel size in [minSize, maxSize] whose layout fits a box of boxWidth x
// boxHeight pixels (wrapping at boxWidth when the request wraps); minSize when none fits. A binary search,
// so sizes are assumed to grow monotonically with the pixel size.
TextLayout LayOutTextBestFit(FontLibrary& fonts, TextRequest request, int minSize, int maxSize, int boxWidth,
                             int boxHeight);

// The layout as an ARGB8888 surface of layout.width x layout.height: glyphs in the given colour (red,
// green, blue; alpha is ignored), coverage in alpha, each line placed by the alignment. The caller frees
// it with SDL_FreeSurface. Null for an empty layout or when SDL_ttf fails (`error` says why).
SDL_Surface* RenderTextBlock(FontLibrary& fonts, const TextLayout& layout, Color color = Color::White(),
                             std::string* error = nullptr);

}  // namespace engine
