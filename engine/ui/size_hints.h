// Per-child layout overrides: a preferred width or height that a parent's layout group uses instead of
// the rectangle's own size or content, or leaving the child out of the group's layout altogether.
#pragma once

#include "engine/core/component.h"

namespace engine {

class UiRect;

class SizeHints final : public Component {
  public:
    // Negative: not set.
    float PreferredWidth() const { return preferredWidth_; }
    void SetPreferredWidth(float width);
    float PreferredHeight() const { return preferredHeight_; }
    void SetPreferredHeight(float height);
    bool IgnoreLayout() const { return ignoreLayout_; }
    void SetIgnoreLayout(bool ignore);

    void OnEnable() override;
    void OnDisable() override;

  private:
    UiRect& GetRect();
    void Changed();

    float preferredWidth_ = -1;
    float preferredHeight_ = -1;
    bool ignoreLayout_ = false;
    UiRect* rect_ = nullptr;
};

}  // namespace engine
