/*
 * Keeps an object's layout overrides and tells its rectangle about them. While enabled, the
 * component is registered with the rectangle, and a setter that really changes a value marks the
 * parent's layout, and the object's own if it has one, to run again.
 */
#include "engine/ui/size_hints.h"

#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace engine {

UiRect& SizeHints::GetRect() {
    if (!rect_) {
        rect_ = &GetOrAddComponent<UiRect>();
    }
    return *rect_;
}

void SizeHints::OnEnable() {
    GetRect().SetSizeHints(UiRect::PartKey{}, this);
    Changed();
}

void SizeHints::OnDisable() {
    // Another hints component may have registered since, so only a link that still points here is
    // cleared.
    if (GetRect().GetSizeHints() == this) {
        GetRect().SetSizeHints(UiRect::PartKey{}, nullptr);
    }
    Changed();
}

void SizeHints::Changed() {
    UiRect& rect = GetRect();
    rect.MarkParentLayoutDirty(UiRect::PartKey{});
    if (rect.IsLayoutNode()) {
        rect.MarkLayoutDirty(UiRect::PartKey{});
    }
}

void SizeHints::SetPreferredWidth(float width) {
    if (width != preferredWidth_) {
        preferredWidth_ = width;
        Changed();
    }
}

void SizeHints::SetPreferredHeight(float height) {
    if (height != preferredHeight_) {
        preferredHeight_ = height;
        Changed();
    }
}

void SizeHints::SetIgnoreLayout(bool ignore) {
    if (ignore != ignoreLayout_) {
        ignoreLayout_ = ignore;
        Changed();
    }
}

}  // namespace engine
