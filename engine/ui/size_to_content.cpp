/*
 * Registers a per-axis fit rule with the object's rectangle while enabled. Enabling it or changing
 * a mode only marks that rectangle's layout dirty; no size is computed here.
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
    GetRect().SetSizeToContent(UiRect::PartKey{}, this);
    GetRect().MarkLayoutDirty(UiRect::PartKey{});
}

void SizeToContent::OnDisable() {
    // A fitter enabled later may have taken the slot, and clearing it blindly would drop that
    // one's rule.
    if (GetRect().GetSizeToContent() == this) {
        GetRect().SetSizeToContent(UiRect::PartKey{}, nullptr);
    }
}

void SizeToContent::SetHorizontalFit(FitMode mode) {
    if (mode != horizontal_) {
        horizontal_ = mode;
        GetRect().MarkLayoutDirty(UiRect::PartKey{});
    }
}

void SizeToContent::SetVerticalFit(FitMode mode) {
    if (mode != vertical_) {
        vertical_ = mode;
        GetRect().MarkLayoutDirty(UiRect::PartKey{});
    }
}

}  // namespace engine
