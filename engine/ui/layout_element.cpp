/*
 * Holds size wishes that the layout pass reads through the rectangle's element slot, filled while
 * this component is enabled. The setters compare first, so setting an equal value causes no
 * layout.
 */
#include "engine/ui/layout_element.h"

#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace engine {

UiRect& LayoutElement::GetRect() {
    if (!rect_) {
        rect_ = GetComponent<UiRect>();
        if (!rect_) {
            rect_ = &Owner().AddComponent<UiRect>();
        }
    }
    return *rect_;
}

void LayoutElement::OnEnable() {
    GetRect().element_ = this;
    Changed();
}

void LayoutElement::OnDisable() {
    if (GetRect().element_ == this) {
        GetRect().element_ = nullptr;
    }
    Changed();
}

// The parent is marked because its group places this rectangle by these values. The rectangle
// itself is marked only when it is a layout node, as its own fitting may read them too.
void LayoutElement::Changed() {
    UiRect& rect = GetRect();
    rect.MarkParentLayoutDirty();
    if (rect.IsLayoutNode()) {
        rect.MarkLayoutDirty();
    }
}

void LayoutElement::SetPreferredWidth(float width) {
    if (width != preferredWidth_) {
        preferredWidth_ = width;
        Changed();
    }
}

void LayoutElement::SetPreferredHeight(float height) {
    if (height != preferredHeight_) {
        preferredHeight_ = height;
        Changed();
    }
}

void LayoutElement::SetIgnoreLayout(bool ignore) {
    if (ignore != ignoreLayout_) {
        ignoreLayout_ = ignore;
        Changed();
    }
}

}  // namespace engine
