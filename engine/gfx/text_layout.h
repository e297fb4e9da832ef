// Text layout: breaking UTF-8 text into lines and measuring it with the UI's fonts, shaped, in
// bidirectional order and with fallback faces (text_shaping.h), and rasterising the result. The layout is the
// single source of truth for both: the renderer draws exactly the lines it lists, at the widths it measured,
// so measured and drawn sizes agree. Main thread only.
//
// Wrapping rule: paragraphs split at '\n'; within a paragraph words (split at ' ') are added to a line
// while the line fits the wrap width; a word wider than the width on its own is broken between
// characters. The space at a break is dropped. A NUL draws nothing and takes no room: it is left out of
// the lines. A paragraph whose first strong character is right-to-left is laid out right-to-left, and
// its lines align mirrored (Left from the right edge). A break never falls inside a grapheme cluster.
// Breaking a long word searches measured prefixes (a gallop from the previous line's length,
// then a binary search), so a word costs measurements of about its own length, not of its length squared,
// and the widths stay those of the shaped text.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gfx/font_library.h"
#include "engine/gfx/geometry.h"

struct SDL_Surface;

namespace engine {

enum class TextAlign { Left, Center, Right };

// What a text does where it does not fit its rectangle: run on past it, or end with "…" where it is cut.
enum class TextOverflow { Overflow, Ellipsis };

// The ellipsis that ends a cut line (U+2026).
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The largest side, in pixels, of the surface a text is rasterised into where nothing bounds it (a text
// that no viewport clips); about a 4K screen.
inline constexpr int kMaxTextSurfaceSide = 4096;

// How much measuring a layout did: calls into SDL_ttf and the code points they measured.
struct TextMeasureStats {
    uint64_t calls = 0;
    uint64_t codePoints = 0;
};

// A stretch of a line drawn in one face, direction and script (see text_shaping.h).
struct TextRun {
    uint32_t begin = 0;  // bytes of the line's text (logical order)
    uint32_t end = 0;
    int x = 0;  // pixels from the line's left edge
    int width = 0;
    uint16_t face = 0;  // FontLibrary's face index
    uint8_t level = 0;  // bidirectional level: odd is right-to-left
    bool rtl = false;
    uint32_t script = 0;  // HarfBuzz's script
};

struct TextLine {
    std::string text;  // logical order
    int width = 0;     // pixels, as SDL_ttf renders the line
    int height = 0;    // the rendered line's height: the font's height, or more where glyphs reach lower
    bool rtl = false;  // its paragraph is right-to-left (starts so): aligned from the right
    // Visual order, left to right; empty for a plain line, one left-to-right run of the main face.
    std::vector<TextRun> runs;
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
    bool rtl = false;     // the first paragraph is right-to-left: the block aligns as such
};

struct TextRequest {
    std::string_view text;
    FontStyle style = FontStyle::Normal;
    int pixelSize = 14;
    int wrapWidth = 0;  // pixels; 0 or less: no wrapping
    float lineSpacing = 1.0f;
    TextAlign align = TextAlign::Left;
    TextMeasureStats* stats = nullptr;  // when set, counts the measuring the layout does
};

// Lays the text out at the requested size. Empty when the font is missing.
TextLayout LayOutText(FontLibrary& fonts, const TextRequest& request);

// Best fit: the largest pixel size in [minSize, maxSize] whose layout fits a box of boxWidth x
// boxHeight pixels (wrapping at boxWidth when the request wraps); minSize when none fits. A binary search,
// so sizes are assumed to grow monotonically with the pixel size.
TextLayout LayOutTextBestFit(FontLibrary& fonts, TextRequest request, int minSize, int maxSize, int boxWidth,
                             int boxHeight);

// Cuts a layout at a box of boxWidth x boxHeight pixels: keeps the lines that fit its height (the first
// always), and ends the last kept line, when lines were cut after it, and any line wider than the box
// with kEllipsis, leaving out as many characters as that takes.
void CutToBox(FontLibrary& fonts, TextLayout& layout, int boxWidth, int boxHeight,
              TextMeasureStats* stats = nullptr);

// A part of a laid-out block to rasterise: the lines [firstLine, endLine), cut to the block's leftmost
// `width` pixels. `top` and `height` are the pixel rows those lines take, counted from the block's top.
struct TextWindow {
    size_t firstLine = 0;
    size_t endLine = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool IsEmpty() const { return endLine <= firstLine || width <= 0 || height <= 0; }
    friend bool operator==(const TextWindow&, const TextWindow&) = default;
};

// The window of lines [first, end) (clamped to the layout), at most maxWidth pixels wide.
TextWindow WindowOf(const TextLayout& layout, size_t first, size_t end,
                    int maxWidth = std::numeric_limits<int>::max());

// A window of the layout as an ARGB8888 surface of window.width x window.height: glyphs in the given
// colour (red, green, blue; alpha is ignored), coverage in alpha, each line placed by the alignment. A
// line wider than the window is rasterised only as far as the window reaches; a line that draws nothing
// (zero width) is skipped. The caller frees it with SDL_FreeSurface. Null for an empty window or when
// the surface cannot be made; a line SDL_ttf cannot render is left out and `error` says why.
SDL_Surface* RenderTextWindow(FontLibrary& fonts, const TextLayout& layout, const TextWindow& window,
                              Color color = Color::White(), std::string* error = nullptr);
// The whole layout: a surface of layout.width x layout.height.
SDL_Surface* RenderTextBlock(FontLibrary& fonts, const TextLayout& layout, Color color = Color::White(),
                             std::string* error = nullptr);

}  // namespace engine
