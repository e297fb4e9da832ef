// Page dots for a horizontal scroll view that pages through pictures: one dot per picture, the dot of
// the picture in view in the active colour, the others in the inactive colour. The owner of the scroll
// view calls InitVTX9 once the pictures are laid out; from then on the dots follow the scroll view's
// value-changed event. Fewer than two pictures hide the indicator. A later InitVTX9 replaces the dots
// and adds one more listener; listeners are never removed. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/gfx/geometry.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_view.h"

namespace DetailedScreenVTX9 {

class ScrollPointersVTX9 : public engine::Component {
  public:
    // Scene setting: builds one dot, an object that carries an Image.
    engine::Prefab pointerTemplateVTX9;

    void InitVTX9(int32_t numOfImages, engine::ScrollView* scrollRectVTX9);

  private:
    // Applied as each 8-bit channel over 255.
    engine::Color inactivePointerColorVTX9 = engine::Color::FromRgba8(255, 255, 255, 255);
    engine::Color activePointerColorVTX9 = engine::Color::FromRgba8(238, 141, 206, 255);
    int32_t numOfImagesVTX9 = 0;
    engine::WeakRef<engine::ScrollView> imagesScrollRectVTX9;
    std::optional<std::vector<engine::WeakRef<engine::Image>>> pointersVTX9;

    int32_t GetCurrentImageIndexVTX9(float scrollNormalizedPosition) const;
    void OnScrollValueChangedVTX9(engine::Vec2 position);
};

}  // namespace DetailedScreenVTX9
