/*
 * Maps the screen to layout units and drives layout for the UI tree below. The scale is either a
 * fixed factor or one derived from a reference resolution; the setters that affect it store their
 * values and end in ScreenChanged, which refreshes the cached scale and then tells the root
 * rectangle. UpdateLayout settles the queued rectangles first and only then lets the scroll views
 * react to the result. The rectangle and the font library are made on first use.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/gfx/font_library.h"
#include "engine/ui/layout_pass.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_rect.h"

namespace engine {

UiRect& Canvas::GetRect() {
    if (!rect_) {
        rect_ = &GetOrAddComponent<UiRect>();
        rect_->SetCanvas(UiRect::PartKey{}, this);
    }
    return *rect_;
}

void Canvas::OnCreate() {
    GetRect();
}

void Canvas::SetScreenSize(Vec2 pixels) {
    if (pixels == screen_) {
        return;
    }
    screen_ = pixels;
    ScreenChanged();
}

float Canvas::ScaleFactor() const {
    return followsReference_ ? referenceScale_ : scale_;
}

float Canvas::ReferenceScale() const {
    // Until both sizes are positive there is no ratio to take, so the scale stays 1 and LayoutSize
    // never divides by zero. The negated test also catches NaN.
    if (!(screen_.x > 0 && screen_.y > 0 && reference_.x > 0 && reference_.y > 0)) {
        return 1;
    }
    if (fitsReference_) {
        return std::min(screen_.x / reference_.x, screen_.y / reference_.y);
    }
    // Mixing the logarithms gives a geometric mean, so double and half cancel out. With a width
    // ratio of 2, a height ratio of 0.5 and match 0.5, the logs are 1 and -1 and the scale is 1,
    // where a plain average would give 1.25.
    float lw = std::log2(screen_.x / reference_.x), lh = std::log2(screen_.y / reference_.y);
    return std::exp2(lw + (lh - lw) * match_);
}

void Canvas::SetScaleFactor(float scale) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(scale > 0)) {
        GetLog().Warning("SetScaleFactor(" + std::to_string(scale) + ") on " + DebugName() +
                             " ignored: the scale factor must be positive",
                         this);
        return;
    }
    // The same number still counts as a change while the reference is followed, since setting a
    // factor also ends that mode.
    if (scale == scale_ && !followsReference_) {
        return;
    }
    scale_ = scale;
    followsReference_ = false;
    ScreenChanged();
}

void Canvas::SetReferenceResolution(Vec2 reference, float match) {
    followsReference_ = true;
    fitsReference_ = false;
    reference_ = reference;
    match_ = std::clamp(match, 0.0f, 1.0f);
    ScreenChanged();
}

void Canvas::FitReferenceResolution(Vec2 reference) {
    SetReferenceResolution(reference);
    // Must come after SetReferenceResolution, which resets this flag. The scale it computed used
    // the mixed ratios, so ScreenChanged runs a second time.
    fitsReference_ = true;
    ScreenChanged();
}

void Canvas::ClearReferenceResolution() {
    if (followsReference_) {
        followsReference_ = false;
        ScreenChanged();
    }
}

void Canvas::SetSortOrder(int order) {
    if (order != sortOrder_) {
        sortOrder_ = order;
        GetFrameLoop().RequestRedraw();
    }
}

Vec2 Canvas::LayoutSize() const {
    return screen_ / ScaleFactor();
}

void Canvas::ScreenChanged() {
    // Refreshed before the rectangle is told, because ScaleFactor returns this cached value while
    // a reference is followed.
    referenceScale_ = ReferenceScale();
    GetRect().CanvasChanged(UiRect::PartKey{});
}

FontLibrary& Canvas::Fonts() {
    if (!fonts_) {
        fonts_ = std::make_shared<FontLibrary>(std::string(), GetLog());
    }
    return *fonts_;
}

void Canvas::SetFonts(std::shared_ptr<FontLibrary> fonts) {
    if (fonts && fonts != fonts_) {
        fonts_ = std::move(fonts);
        GetFrameLoop().RequestRedraw();
    }
}

void Canvas::QueueLayout(UiRect& rect) {
    layoutQueue_.emplace_back(rect);
}

void Canvas::AddScrollView(ScrollView& view) {
    scrollViews_.emplace_back(view);
}

void Canvas::RemoveScrollView(ScrollView& view) {
    WeakRef<ScrollView> ref(view);
    std::erase_if(scrollViews_, [&](const WeakRef<ScrollView>& r) { return r == ref || r.IsNone(); });
}

void Canvas::UpdateLayout() {
    detail::LayoutPass::Run(*this);
    // Clamping may move content, which can fire listeners that add or remove scroll views.
    auto views = scrollViews_;
    for (auto& ref : views) {
        if (ScrollView* v = ref.Get(); v && v->IsEnabledInActiveObject()) {
            v->AfterLayout();
        }
    }
}

}  // namespace engine
