// Content-size rule: sizes its rectangle to the preferred size of what it holds (the object's layout
// group, otherwise its text), per axis, in the layout pass. A scroll view's content uses it to grow with
// its children.
#pragma once

#include "engine/core/component.h"

namespace engine {

class UiRect;

class SizeToContent final : public Component {
  public:
    enum class FitMode { Unconstrained, PreferredSize };

    FitMode HorizontalFit() const { return horizontal_; }
    void SetHorizontalFit(FitMode mode);
    FitMode VerticalFit() const { return vertical_; }
    void SetVerticalFit(FitMode mode);
    UiRect& GetRect();

    void OnEnable() override;
    void OnDisable() override;

  private:
    FitMode horizontal_ = FitMode::Unconstrained;
    FitMode vertical_ = FitMode::Unconstrained;
    UiRect* rect_ = nullptr;
};

}  // namespace engine
