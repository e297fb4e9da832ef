/*
 * Registers itself as its rectangle's fitter_ while enabled and marks that rectangle's layout
 * dirty when a fit mode changes; the sizing itself happens elsewhere.
 */
#include "engine/ui/size_to_content.h"

#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace engine {

UiRect& SizeToContent::GetRect() {
    if (!rect_) {
        rect_ = &GetOrAddComponent<UiRect>();
    }
    return *rect_;
}

void SizeToContent::OnEnable() {
    GetRect().fitter_ = this;
    GetRect().MarkLayoutDirty();
}

void SizeToContent::OnDisable() {
    // Clears the slot only if it is still ours, so another fitter's registration survives.
    if (GetRect().fitter_ == this) {
        GetRect().fitter_ = nullptr;
    }
}

void SizeToContent::SetHorizontalFit(FitMode mode) {
    if (mode != horizontal_) {
        horizontal_ = mode;
        GetRect().MarkLayoutDirty();
    }
}

void SizeToContent::SetVerticalFit(FitMode mode) {
    if (mode != vertical_) {
        vertical_ = mode;
        GetRect().MarkLayoutDirty();
    }
}

}  // namespace engine
