// Texts: UTF-8 text drawn in a rectangle with the fonts of the canvas (shaped, bidirectional, with
// fallback faces; a right-to-left text's horizontal alignment is mirrored).
//
// The font size is in layout units; a text is rasterised at font size times the canvas scale factor,
// in whole pixels, so it stays sharp. Lines wrap at the rectangle's width (or run on past it when
// wrapping is off) and the block of lines is placed by the nine-way alignment; text that does not fit
// runs outside the rectangle, or, with the ellipsis overflow, is cut at it: the lines that fit, the last
// of them (and any line too wide) ending with "…", and nothing drawn past the rectangle. Best fit picks, by
// binary search, the largest size between the best-fit minimum and maximum at which the text fits the
// rectangle, and reports the pixel size it chose. The layout is computed when needed (drawing, measuring,
// asking for the chosen size) and kept until something it depends on changes; the renderer keeps the
// rasterised lines until then too. Under a scroll view's viewport a text draws only the lines about the
// viewport (so a long one costs a few screens of glyphs, drawn again only now and then as it scrolls);
// elsewhere it draws at most kMaxTextSurfaceSide pixels a side, from its top-left, and says once that it was
// cut. A text must stand under a canvas to be measured or drawn. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/gfx/font_library.h"
#include "engine/gfx/text_layout.h"
#include "engine/ui/alignment.h"
#include "engine/ui/graphic.h"

namespace engine {

// What a text's layout depends on, for a given rectangle size: the text's own settings plus the canvas
// scale factor (pixels per layout unit, which is also pixels per font-size unit).
struct TextLayoutSettings {
    Vec2 rectSize;  // layout units
    float scaleFactor = 1;
    int fontSize = 14;
    FontStyle style = FontStyle::Normal;
    Alignment alignment = Alignment::UpperLeft;
    bool wrap = true;
    bool bestFit = false;
    int bestFitMinSize = 10;
    int bestFitMaxSize = 40;
    float lineSpacing = 1;
    TextOverflow overflow = TextOverflow::Overflow;
};

class Text final : public Graphic {
  public:
    const std::string& GetText() const { return text_; }
    void SetText(std::string text);
    int FontSize() const { return fontSize_; }
    void SetFontSize(int size);
    FontStyle GetFontStyle() const { return style_; }
    void SetFontStyle(FontStyle style);
    Alignment GetAlignment() const { return alignment_; }
    void SetAlignment(Alignment alignment);
    bool Wraps() const { return wrap_; }
    void SetWraps(bool wrap);
    float LineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(float spacing);
    bool BestFit() const { return bestFit_; }
    void SetBestFit(bool bestFit);
    int BestFitMinSize() const { return bestFitMin_; }
    void SetBestFitMinSize(int size);
    int BestFitMaxSize() const { return bestFitMax_; }
    void SetBestFitMaxSize(int size);
    TextOverflow GetOverflow() const { return overflow_; }
    void SetOverflow(TextOverflow overflow);
    // A fill across the text's rectangle under its glyphs, tinted as the text is: a label on a coloured
    // tag in one object, drawn as an image under a label would be. Clear (none) by default.
    Color Background() const { return background_; }
    void SetBackground(Color colour);

    // The pixel size the latest layout used: under best fit, the size it chose (at the canvas scale).
    // Lays the text out first if it is not current. 0 when the text cannot be measured.
    int BestFitSize();
    // The current layout (lines, widths, size in pixels), or null when the text cannot be measured.
    const TextLayout* CurrentLayout();

    TextLayoutSettings GetLayoutSettings(Vec2 rectSize) const;
    // Preferred size in layout units for those settings: the unwrapped width, and the height when
    // wrapped at the settings' rectangle width.
    Vec2 PreferredSize(const TextLayoutSettings& settings);
    // The pixel size best fit picks for those settings.
    int FittedPixelSize(const TextLayoutSettings& settings);

    void Draw(const DrawContext& context) override;
    void PrepareDraw(const DrawContext& context) override;
    void ExtendBounds(const Rect& localRect, Rect& bounds) const override;
    bool MeasurePreferred(float width, Vec2& out) override;

  private:
    struct Key {
        std::string text;
        int pixelSize = 0;
        int minPixels = 0;
        int maxPixels = 0;
        int boxWidth = 0;
        int boxHeight = 0;
        FontStyle style = FontStyle::Normal;
        Alignment alignment = Alignment::UpperLeft;
        float lineSpacing = 1;
        bool wrap = true;
        bool bestFit = false;
        TextOverflow overflow = TextOverflow::Overflow;
        bool operator==(const Key&) const = default;
    };

    FontLibrary* FindFonts(float& scale);
    bool EnsureLayout(FontLibrary& fonts, float scale, Vec2 rectSize);
    TextLayout LayOut(FontLibrary& fonts, const TextLayoutSettings& settings) const;
    Rect BlockRect(const Rect& localRect, float scale) const;
    TextWindow WindowToDraw(const DrawContext& context, const Rect& block);
    void ContentChanged();

    // Packed: a list of ten thousand cards holds twenty thousand texts.
    std::string text_;
    Color background_ = Color::Clear();
    int fontSize_ = 14;
    float lineSpacing_ = 1;
    int bestFitMin_ = 10;
    int bestFitMax_ = 40;
    FontStyle style_ = FontStyle::Normal;
    Alignment alignment_ = Alignment::UpperLeft;
    TextOverflow overflow_ = TextOverflow::Overflow;
    bool wrap_ = true;
    bool bestFit_ = false;

    // The last layout and what it was made for. Made at the first layout only: most texts of a long
    // list are never laid out. Its address stays while the text lives (draw commands point at it).
    struct Laid {
        Key key;
        TextLayout layout;
        float scale = 1;
        uint64_t fontsGeneration = 0;  // a font fetched since lays it out again
    };
    std::unique_ptr<Laid> laid_;
    uint64_t generation_ = 0;
    bool warnedNoCanvas_ = false;
    bool warnedCut_ = false;
};

}  // namespace engine
