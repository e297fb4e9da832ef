/*
 * Builds the dots and recolours them on each scroll change. InitVTX9 stores the picture count and
 * the new dots before it subscribes, because the handler needs both: the count to turn a position
 * into an index, the dots to paint.
 */
#include "src/screens/scroll_pointers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"

namespace DetailedScreenVTX9 {

void ScrollPointersVTX9::InitVTX9(int32_t numOfImages, engine::ScrollView* scrollRectVTX9) {
    // With one picture the step in GetCurrentImageIndexVTX9 would divide by zero. The return comes
    // before anything is stored, so an earlier set-up stays as it was.
    if (numOfImages < 2) {
        Owner().SetActive(false);
        return;
    }
    numOfImagesVTX9 = numOfImages;
    imagesScrollRectVTX9 = scrollRectVTX9;

    engine::SceneObject& self = Owner();
    for (size_t i = 0; i < self.ChildCount(); ++i) {
        engine::Destroy(self.Child(i));
    }
    std::vector<engine::WeakRef<engine::Image>> pointers(static_cast<size_t>(numOfImages));
    for (auto& pointer : pointers) {
        pointer = engine::Instantiate(pointerTemplateVTX9, self).GetComponent<engine::Image>();
    }
    pointersVTX9 = std::move(pointers);

    if (!scrollRectVTX9) {
        GetLog().Error(DebugName() + ": InitVTX9 was given no scroll view; pass the picture scroller",
                       &Owner());
        return;
    }
    scrollRectVTX9->ValueChanged().AddListener(*this, &ScrollPointersVTX9::OnScrollValueChangedVTX9);
}

int32_t ScrollPointersVTX9::GetCurrentImageIndexVTX9(float scrollNormalizedPosition) const {
    // Five pictures give a step of 0.25: position 0.6 becomes 2.4 and picks index 2, while 0.625
    // becomes the tie 2.5 and also picks 2.
    float step = 1.0f / static_cast<float>(numOfImagesVTX9 - 1);
    float q = scrollNormalizedPosition / step;
    // Ties go to the even neighbour under the default rounding mode.
    double rounded = std::nearbyint(static_cast<double>(q));
    if (std::isnan(rounded)) {
        return 0;
    }
    // Both limits are exact as doubles, so even an infinite quotient is brought into range before
    // the cast.
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(rounded, kLow, kHigh));
}

void ScrollPointersVTX9::OnScrollValueChangedVTX9(engine::Vec2 position) {
    if (!pointersVTX9 || pointersVTX9->empty()) {
        return;
    }
    std::vector<engine::WeakRef<engine::Image>>& pointers = *pointersVTX9;
    // The axis is reversed: with five dots, x = 1 gives index 0 and x = 0 gives index 4.
    int32_t index = GetCurrentImageIndexVTX9(1.0f - position.x);
    // An overshooting scroll view can point past either end: the nearest end's dot stands for it.
    index = std::clamp<int32_t>(index, 0, static_cast<int32_t>(pointers.size()) - 1);
    for (auto& pointer : pointers) {
        if (engine::Image* image = pointer.Get()) {
            image->SetColor(inactivePointerColorVTX9);
        }
    }
    if (engine::Image* active = pointers[static_cast<size_t>(index)].Get()) {
        active->SetColor(activePointerColorVTX9);
    }
}

}  // namespace DetailedScreenVTX9
