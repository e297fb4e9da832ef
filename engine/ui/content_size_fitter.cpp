/*
 * Registers itself on its object's rectangle while enabled, where the layout pass finds it, and
 * marks that rectangle dirty when a fit mode changes.
 */
#include "engine/ui/content_size_fitter.h"

#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace engine {

UiRect& ContentSizeFitter::GetRect() {
    if (!rect_) {
        rect_ = GetComponent<UiRect>();
        if (!rect_) {
            rect_ = &Owner().AddComponent<UiRect>();
        }
    }
    return *rect_;
}

void ContentSizeFitter::OnEnable() {
    GetRect().fitter_ = this;
    GetRect().MarkLayoutDirty();
}

void ContentSizeFitter::OnDisable() {
    // Clears the slot only while it still points here, because another fitter enabled later would
    // have taken it over.
    if (GetRect().fitter_ == this) {
        GetRect().fitter_ = nullptr;
    }
}

void ContentSizeFitter::SetHorizontalFit(FitMode mode) {
    if (mode != horizontal_) {
        horizontal_ = mode;
        GetRect().MarkLayoutDirty();
    }
}

void ContentSizeFitter::SetVerticalFit(FitMode mode) {
    if (mode != vertical_) {
        vertical_ = mode;
        GetRect().MarkLayoutDirty();
    }
}

}  // namespace engine
