// Layout groups: place the active children of a rectangle one after another, top to bottom (vertical)
// or left to right (horizontal), with padding, spacing and a nine-way child alignment. A group can
// also set its children's sizes: along the cross axis to their preferred size or to fill the group, and
// along the main axis to their preferred size (sharing any space left when expanding). Children it
// places are anchored to the group's top-left corner. The group also reports its preferred size (the
// children plus padding and spacing), which a content-size rule can apply to the group's own rectangle.
// Layout runs in the canvas's layout pass, only for groups marked dirty: by a change of the group's
// settings, its size, or a child's size, activation, preferred size or presence.
#pragma once

#include "engine/core/component.h"
#include "engine/gfx/geometry.h"
#include "engine/ui/alignment.h"

namespace engine {

class UiRect;

namespace detail {
class LayoutPass;
}

struct Padding {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

class LayoutGroup : public Component {
  public:
    Padding GetPadding() const { return padding_; }
    void SetPadding(Padding padding);
    float Spacing() const { return spacing_; }
    void SetSpacing(float spacing);
    Alignment ChildAlignment() const { return alignment_; }
    void SetChildAlignment(Alignment alignment);
    bool ControlChildWidth() const { return controlWidth_; }
    void SetControlChildWidth(bool control);
    bool ControlChildHeight() const { return controlHeight_; }
    void SetControlChildHeight(bool control);
    bool ChildForceExpandWidth() const { return expandWidth_; }
    void SetChildForceExpandWidth(bool expand);
    bool ChildForceExpandHeight() const { return expandHeight_; }
    void SetChildForceExpandHeight(bool expand);

    // The children's extent plus padding, as of the latest layout pass.
    Vec2 PreferredSize() const { return preferred_; }
    UiRect& GetRect();

    void OnEnable() override;
    void OnDisable() override;

  protected:
    explicit LayoutGroup(bool vertical) : vertical_(vertical) {}

  private:
    friend class detail::LayoutPass;
    void Changed();

    bool vertical_;
    Padding padding_;
    float spacing_ = 0;
    Alignment alignment_ = Alignment::UpperLeft;
    bool controlWidth_ = false;
    bool controlHeight_ = false;
    bool expandWidth_ = false;
    bool expandHeight_ = false;
    Vec2 preferred_{};
    UiRect* rect_ = nullptr;
};

class VerticalLayoutGroup final : public LayoutGroup {
  public:
    VerticalLayoutGroup() : LayoutGroup(true) {}
};

class HorizontalLayoutGroup final : public LayoutGroup {
  public:
    HorizontalLayoutGroup() : LayoutGroup(false) {}
};

}  // namespace engine
