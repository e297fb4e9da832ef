/*
 * Holds the settings of a layout group and reports when its layout is due; the arranging itself
 * happens in the canvas's layout pass. Enabling claims the rectangle's single group slot and marks
 * it dirty, and later setting changes mark it again through Changed. Disabling frees the slot and
 * marks the parent instead.
 */
#include "engine/ui/layout_group.h"

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace engine {

UiRect& LayoutGroup::GetRect() {
    if (!rect_) {
        rect_ = &GetOrAddComponent<UiRect>();
    }
    return *rect_;
}

void LayoutGroup::OnEnable() {
    UiRect& rect = GetRect();
    if (LayoutGroup* first = rect.GetLayoutGroup(); first && first != this) {
        GetLog().Warning(Owner().Name() + " has two layout groups; only " + first->DebugName() +
                             " arranges its children. Remove one of them",
                         this);
        return;
    }
    rect.SetLayoutGroup(UiRect::PartKey{}, this);
    rect.MarkLayoutDirty(UiRect::PartKey{});
}

void LayoutGroup::OnDisable() {
    UiRect& rect = GetRect();
    // Only the group that holds the slot releases it; a second group that was refused in OnEnable
    // leaves it alone. The parent is marked because it may have sized this rectangle by the
    // group's preferred size.
    if (rect.GetLayoutGroup() == this) {
        rect.SetLayoutGroup(UiRect::PartKey{}, nullptr);
        rect.MarkParentLayoutDirty(UiRect::PartKey{});
    }
}

void LayoutGroup::Changed() {
    GetRect().MarkLayoutDirty(UiRect::PartKey{});
}

// Padding has no comparison, so unlike the other setters this one marks the layout dirty even when
// given the same values.
void LayoutGroup::SetPadding(Padding padding) {
    padding_ = padding;
    Changed();
}

void LayoutGroup::SetSpacing(float spacing) {
    if (spacing != spacing_) {
        spacing_ = spacing;
        Changed();
    }
}

void LayoutGroup::SetChildAlignment(Alignment alignment) {
    if (alignment != alignment_) {
        alignment_ = alignment;
        Changed();
    }
}

void LayoutGroup::SetControlChildWidth(bool control) {
    if (control != controlWidth_) {
        controlWidth_ = control;
        Changed();
    }
}

void LayoutGroup::SetControlChildHeight(bool control) {
    if (control != controlHeight_) {
        controlHeight_ = control;
        Changed();
    }
}

void LayoutGroup::SetChildForceExpandWidth(bool expand) {
    if (expand != expandWidth_) {
        expandWidth_ = expand;
        Changed();
    }
}

void LayoutGroup::SetChildForceExpandHeight(bool expand) {
    if (expand != expandHeight_) {
        expandHeight_ = expand;
        Changed();
    }
}

}  // namespace engine
