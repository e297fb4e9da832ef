/*
 * Turns a string and its settings into a cached line layout and the draw command that shows it.
 * Setters report a change through Changed, or through ContentChanged when the measured size may
 * differ too. Drawing and size queries go through EnsureLayout, which reuses laid_ until its
 * inputs change, while PreferredSize and FittedPixelSize call LayOut directly and leave that cache
 * alone. BlockRect and WindowToDraw dereference laid_, so a layout must have been made before they
 * run.
 */
#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_rect.h"

namespace engine {

namespace {

// Rounds halves away from zero: a size of 14 at scale 1.25 is 17.5 and becomes 18 pixels.
int Px(float v) {
    return static_cast<int>(std::lround(v));
}

TextAlign LineAlign(Alignment a) {
    float f = HorizontalFraction(a);
    return f == 0 ? TextAlign::Left : (f == 1 ? TextAlign::Right : TextAlign::Center);
}

}  // namespace

void Text::ContentChanged() {
    Changed();
    UiRect& rect = GetRect();
    // The object's own layout matters only if a fitter sizes it to this text. The parent is marked
    // only when its group controls child width or height, so an edit under a group that merely
    // places its children queues nothing there.
    if (rect.GetSizeToContent()) {
        rect.MarkLayoutDirty(UiRect::PartKey{});
    }
    rect.MarkParentLayoutDirtyIfSized(UiRect::PartKey{});
}

void Text::SetText(std::string text) {
    if (text != text_) {
        text_ = std::move(text);
        ContentChanged();
    }
}

void Text::SetFontSize(int size) {
    if (size != fontSize_) {
        fontSize_ = size;
        ContentChanged();
    }
}

void Text::SetFontStyle(FontStyle style) {
    if (style != style_) {
        style_ = style;
        ContentChanged();
    }
}

void Text::SetAlignment(Alignment alignment) {
    if (alignment != alignment_) {
        alignment_ = alignment;
        // Alignment moves lines without asking a layout group to measure again; the next
        // EnsureLayout sees the new value in its key.
        Changed();
    }
}

void Text::SetWraps(bool wrap) {
    if (wrap != wrap_) {
        wrap_ = wrap;
        ContentChanged();
    }
}

void Text::SetLineSpacing(float spacing) {
    if (spacing != lineSpacing_) {
        lineSpacing_ = spacing;
        ContentChanged();
    }
}

void Text::SetBestFit(bool bestFit) {
    if (bestFit != bestFit_) {
        bestFit_ = bestFit;
        ContentChanged();
    }
}

void Text::SetBestFitMinSize(int size) {
    if (size != bestFitMin_) {
        bestFitMin_ = size;
        ContentChanged();
    }
}

void Text::SetBestFitMaxSize(int size) {
    if (size != bestFitMax_) {
        bestFitMax_ = size;
        ContentChanged();
    }
}

void Text::SetBackground(Color colour) {
    background_ = colour;
    Changed();
}

void Text::SetOverflow(TextOverflow overflow) {
    if (overflow != overflow_) {
        overflow_ = overflow;
        ContentChanged();
    }
}

TextLayoutSettings Text::GetLayoutSettings(Vec2 rectSize) const {
    TextLayoutSettings s;
    s.rectSize = rectSize;
    // The cast lets a const method call GetRect. Without a canvas the scale falls back to 1.
    Canvas* canvas = const_cast<Text*>(this)->GetRect().RootCanvas();
    s.scaleFactor = canvas ? canvas->ScaleFactor() : 1.0f;
    s.fontSize = fontSize_;
    s.style = style_;
    s.alignment = alignment_;
    s.wrap = wrap_;
    s.bestFit = bestFit_;
    s.bestFitMinSize = bestFitMin_;
    s.bestFitMaxSize = bestFitMax_;
    s.lineSpacing = lineSpacing_;
    s.overflow = overflow_;
    return s;
}

FontLibrary* Text::FindFonts(float& scale) {
    Canvas* canvas = GetRect().RootCanvas();
    if (!canvas) {
        // Measuring and drawing both come through here, so the flag limits the warning to one per
        // text.
        if (!warnedNoCanvas_) {
            warnedNoCanvas_ = true;
            GetLog().Warning(
                "the text of " + Owner().Name() +
                    " stands under no canvas, so it cannot be measured or drawn; put it under an "
                    "object with a Canvas",
                this);
        }
        return nullptr;
    }
    scale = canvas->ScaleFactor();
    return &canvas->Fonts();
}

TextLayout Text::LayOut(FontLibrary& fonts, const TextLayoutSettings& s) const {
    float scale = s.scaleFactor;
    int boxW = Px(s.rectSize.x * scale), boxH = Px(s.rectSize.y * scale);
    TextRequest request;
    request.text = text_;
    request.style = s.style;
    // At least one pixel: size 14 at scale 0.02 is 0.28, which would round to 0.
    request.pixelSize = std::max(1, Px(static_cast<float>(s.fontSize) * scale));
    // Zero stands for no wrapping, so a box that rounds to no width is laid out unwrapped.
    request.wrapWidth = s.wrap && boxW > 0 ? boxW : 0;
    request.lineSpacing = s.lineSpacing;
    request.align = LineAlign(s.alignment);
    TextLayout layout =
        s.bestFit ? LayOutTextBestFit(fonts, request, Px(static_cast<float>(s.bestFitMinSize) * scale),
                                      Px(static_cast<float>(s.bestFitMaxSize) * scale), boxW, boxH)
                  : LayOutText(fonts, request);
    // Runs last because it trims finished lines, after best fit has settled the size.
    if (s.overflow == TextOverflow::Ellipsis) {
        CutToBox(fonts, layout, boxW, boxH);
    }
    return layout;
}

bool Text::EnsureLayout(FontLibrary& fonts, float scale, Vec2 rectSize) {
    Key key;
    key.pixelSize = Px(static_cast<float>(fontSize_) * scale);
    // Zero while best fit is off, so changing an unused limit does not lay the text out again.
    key.minPixels = bestFit_ ? Px(static_cast<float>(bestFitMin_) * scale) : 0;
    key.maxPixels = bestFit_ ? Px(static_cast<float>(bestFitMax_) * scale) : 0;
    // The box is compared in whole pixels: at scale 1, widths of 100.2 and 100.4 both give 100 and
    // keep the layout.
    key.boxWidth = Px(rectSize.x * scale);
    key.boxHeight = Px(rectSize.y * scale);
    key.style = style_;
    key.alignment = alignment_;
    key.lineSpacing = lineSpacing_;
    key.wrap = wrap_;
    key.bestFit = bestFit_;
    key.overflow = overflow_;
    // Compare before copying the text: this runs for every drawn text in every frame.
    bool fontsArrived = false;
    if (laid_) {
        const Key& k = laid_->key;
        // key.text is still unset here, so text_ itself is compared. A field added to Key must be
        // added to this list too, or a change to it would go unnoticed.
        bool same = k.text == text_ && k.pixelSize == key.pixelSize && k.minPixels == key.minPixels &&
                    k.maxPixels == key.maxPixels && k.boxWidth == key.boxWidth &&
                    k.boxHeight == key.boxHeight && k.style == key.style && k.alignment == key.alignment &&
                    k.lineSpacing == key.lineSpacing && k.wrap == key.wrap && k.bestFit == key.bestFit &&
                    k.overflow == key.overflow && laid_->scale == scale;
        if (same && laid_->fontsGeneration == fonts.Generation()) {
            return true;
        }
        // Same key and scale but another font generation: no setter has told the layout groups
        // about this change, so ContentChanged must do it below.
        fontsArrived = same;
    } else {
        laid_ = std::make_unique<Laid>();
    }
    key.text = text_;
    laid_->key = std::move(key);
    TextLayoutSettings settings = GetLayoutSettings(rectSize);
    // The caller's scale replaces the canvas's, so the layout matches the pixel sizes stored in
    // the key.
    settings.scaleFactor = scale;
    laid_->layout = LayOut(fonts, settings);
    laid_->scale = scale;
    laid_->fontsGeneration = fonts.Generation();
    // The layout keeps its address when it is remade, so draw commands carry this number to tell
    // one content from the next.
    ++generation_;
    if (fontsArrived) {
        ContentChanged();  // its size may have changed with the glyphs
    }
    // Text that runs outside its rectangle widens the subtree bounds used for culling.
    Rect local = GetRect().RectOf(rectSize);
    Rect block = BlockRect(local, scale);
    // The union equals the rectangle only if the block lies inside it. From the same left edge, a
    // block 130 wide in a rectangle 100 wide invalidates the bounds; one 90 wide does not.
    if (!block.IsEmpty() && !(local.Union(block) == local)) {
        GetRect().InvalidateBounds(UiRect::PartKey{});
    }
    return true;
}

int Text::BestFitSize() {
    float scale = 1;
    FontLibrary* fonts = FindFonts(scale);
    if (!fonts) {
        return 0;
    }
    EnsureLayout(*fonts, scale, GetRect().Size());
    return laid_->layout.pixelSize;
}

const TextLayout* Text::CurrentLayout() {
    float scale = 1;
    FontLibrary* fonts = FindFonts(scale);
    if (!fonts) {
        return nullptr;
    }
    EnsureLayout(*fonts, scale, GetRect().Size());
    // The pointer stays valid while the text lives, but the next EnsureLayout that finds a change
    // overwrites what it points at.
    return &laid_->layout;
}

Vec2 Text::PreferredSize(const TextLayoutSettings& settings) {
    float ignored = 1;
    FontLibrary* fonts = FindFonts(ignored);
    // Written as a negated test so that a NaN scale is refused along with zero and negative ones;
    // the scale is a divisor below.
    if (!fonts || !(settings.scaleFactor > 0)) {
        return {};
    }
    // Best fit and the ellipsis are switched off because both would bend the result to the current
    // box. Example at scale 2 with a width of 100: a line of 300 pixels gives a width of 150, and
    // if wrapping at 200 pixels makes two lines totalling 80 pixels, the height is 40.
    TextLayoutSettings unwrapped = settings;
    unwrapped.bestFit = false;
    unwrapped.wrap = false;
    unwrapped.overflow = TextOverflow::Overflow;
    TextLayout wide = LayOut(*fonts, unwrapped);
    TextLayoutSettings wrapped = settings;
    wrapped.bestFit = false;
    wrapped.overflow = TextOverflow::Overflow;
    TextLayout tall = settings.wrap ? LayOut(*fonts, wrapped) : wide;
    return {static_cast<float>(wide.width) / settings.scaleFactor,
            static_cast<float>(tall.height) / settings.scaleFactor};
}

int Text::FittedPixelSize(const TextLayoutSettings& settings) {
    // Only the fonts are wanted from FindFonts; the scale used is the one in the settings.
    float ignored = 1;
    FontLibrary* fonts = FindFonts(ignored);
    if (!fonts) {
        return 0;
    }
    return LayOut(*fonts, settings).pixelSize;
}

bool Text::MeasurePreferred(float width, Vec2& out) {
    // Tested before FindFonts can run, so measuring a text without a canvas returns false and logs
    // nothing.
    if (!GetRect().RootCanvas()) {
        return false;
    }
    // The height passed has no effect, since PreferredSize turns off the two modes that read it.
    out = PreferredSize(GetLayoutSettings({width, GetRect().Size().y}));
    return true;
}

Rect Text::BlockRect(const Rect& local, float scale) const {
    float bw = static_cast<float>(laid_->layout.width) / scale;
    float bh = static_cast<float>(laid_->layout.height) / scale;
    // A right-to-left text aligns mirrored: its start is the right edge.
    float fraction = HorizontalFraction(alignment_);
    // The slack is shared out by the fraction: a block 120 wide in a rectangle 200 wide, centred,
    // starts 40 in. A block wider than the rectangle makes the slack negative and spills over the
    // side it is not aligned to.
    float x = local.x + (local.width - bw) * (laid_->layout.rtl ? 1 - fraction : fraction);
    float top = local.y + local.height - (local.height - bh) * FromTopFraction(alignment_);
    return {x, top - bh, bw, bh};
}

void Text::ExtendBounds(const Rect& localRect, Rect& bounds) const {
    // Uses the last layout as it stands and never makes one; EnsureLayout invalidates the bounds
    // when a new block sticks out.
    if (laid_ && !laid_->layout.lines.empty()) {
        bounds = bounds.Union(BlockRect(localRect, laid_->scale));
    }
}

void Text::PrepareDraw(const DrawContext& context) {
    if (!text_.empty()) {
        // If this has run with the same context values, the call in Draw stops at the key
        // comparison.
        EnsureLayout(context.fonts, context.canvasScale, context.localRect.Size());
    }
}

TextWindow Text::WindowToDraw(const DrawContext& context, const Rect& block) {
    const TextLayout& layout = laid_->layout;
    const size_t lines = layout.lines.size();
    const int advance = std::max(1, layout.lineAdvance);
    const float scale = context.canvasScale;
    TextWindow window;
    if (context.inViewport) {
        // The lines the viewport shows and a viewport's height of lines above and below, in steps of that
        // height, so that scrolling rasterises again only when it leaves the lines drawn.
        Rect view = TransformBounds(context.world.Inverse(), context.clip);
        Rect visible = view.Intersect(block);
        if (visible.IsEmpty()) {
            return window;
        }
        const float blockTop = block.y + block.height;
        // Lines count downwards while y grows upwards, so rows are pixel distances from the
        // block's top edge.
        const double rowTop = (blockTop - (visible.y + visible.height)) * scale;
        const double rowBottom = (blockTop - visible.y) * scale;
        size_t chunk = static_cast<size_t>(std::ceil(view.height * scale / advance));
        chunk = std::max(chunk, static_cast<size_t>(2 * layout.lineHeight / advance + 1));
        // The cap, a sixth of the largest surface side, leaves room for the neighbouring chunks
        // that the window takes in.
        chunk = std::clamp<size_t>(chunk, 1, std::max(1, kMaxTextSurfaceSide / (6 * advance)));
        const size_t first = static_cast<size_t>(std::max(0.0, rowTop) / advance) / chunk;
        const size_t last = static_cast<size_t>(std::ceil(rowBottom / advance)) / chunk;
        window =
            WindowOf(layout, first > 0 ? (first - 1) * chunk : 0, (last + 2) * chunk, kMaxTextSurfaceSide);
    } else {
        // Nothing bounds what shows: the block, cut to the largest surface a text gets.
        size_t end = std::min(
            lines, static_cast<size_t>(std::max(0, kMaxTextSurfaceSide - layout.lineHeight) / advance + 1));
        window = WindowOf(layout, 0, end, kMaxTextSurfaceSide);
        while (window.height > kMaxTextSurfaceSide && window.endLine > 1) {
            window = WindowOf(layout, 0, window.endLine - 1, kMaxTextSurfaceSide);
        }
    }
    // Inside a viewport, lines left out are merely scrolled away, so there only lost width counts
    // as a cut.
    bool cut = window.width < layout.width || (!context.inViewport && window.endLine < lines);
    if (cut && !warnedCut_) {
        warnedCut_ = true;
        GetLog().Warning("the text of " + Owner().Name() + " is " + std::to_string(layout.width) + " x " +
                             std::to_string(layout.height) + " pixels, more than the " +
                             std::to_string(kMaxTextSurfaceSide) +
                             " a side that a text draws outside a scroll view (or across one); only its "
                             "top-left part shows. Let it wrap, or put it in a scroll view",
                         this);
    }
    return window;
}

void Text::Draw(const DrawContext& context) {
    // Added before the glyphs so that it lies under them, and before the empty test so that a tag
    // without text still shows its fill.
    if (background_.a > 0) {
        DrawCommand fill;
        fill.color = background_ * StateTint();
        AddQuad(context, context.localRect, std::move(fill));
    }
    if (text_.empty()) {
        return;
    }
    EnsureLayout(context.fonts, context.canvasScale, context.localRect.Size());
    if (laid_->layout.lines.empty()) {
        return;
    }
    const float scale = context.canvasScale;
    Rect block = BlockRect(context.localRect, scale);
    TextWindow window = WindowToDraw(context, block);
    if (window.IsEmpty()) {
        return;
    }
    // The window's place in the block.
    float top = block.y + block.height - static_cast<float>(window.top) / scale;
    float height = static_cast<float>(window.height) / scale;
    Rect part{block.x, top - height, static_cast<float>(window.width) / scale, height};
    DrawCommand command;
    command.kind = DrawCommand::Kind::Text;
    command.color = DrawColor();
    // The command borrows the layout instead of copying it, so it also carries a weak reference to
    // the owner.
    command.text = &laid_->layout;
    command.textWindow = window;
    command.textOwner = WeakRef<Object>(this);
    command.textGeneration = generation_;
    AddQuad(context, part, std::move(command));
    // For a rotated text the transformed bounds are larger than the rectangle and would not follow
    // its edges, so the clip is narrowed only when axis-aligned.
    if (overflow_ == TextOverflow::Ellipsis && context.world.IsAxisAligned()) {
        // Cut at the rectangle: nothing shows past it, not a glyph's overhang nor a line taller than it.
        Rect& clip = context.list.commands.back().clip;
        clip = clip.Intersect(TransformBounds(context.world, context.localRect));
    }
}

}  // namespace engine
