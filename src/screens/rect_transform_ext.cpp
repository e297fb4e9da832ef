/*
 * Both queries reject a rectangle whose object is inactive, then compare one corner count with 0
 * or 4. A camera both projects the corners and, if its width is positive, gives the screen size
 * they are tested against.
 */
#include "src/screens/rect_transform_ext.h"

#include "engine/core/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_rect.h"

namespace {

// The screen the rectangle is drawn on: the camera's, else the one its root canvas was given.
engine::Vec2 ScreenSizeFor(const engine::UiRect& rect, const engine::Camera* camera) {
    // A camera whose width is 0 still projects the corners, but the size then comes from the root
    // canvas.
    if (camera && camera->ScreenSize().x > 0) {
        return camera->ScreenSize();
    }
    engine::Canvas* canvas = rect.RootCanvas();
    return canvas ? canvas->ScreenSize() : engine::Vec2{};
}

}  // namespace

int RectTransformExtVTX9::CntScreenCornersVTX9(const engine::UiRect& rectTransform,
                                               const engine::Camera* camera) {
    const engine::Vec2 screen = ScreenSizeFor(rectTransform, camera);
    int count = 0;
    for (engine::Vec2 corner : rectTransform.WorldCorners()) {
        engine::Vec2 p = camera ? camera->WorldToScreen(corner) : corner;
        // Corners are tested, not overlap: a rectangle that surrounds the screen counts 0. With a
        // width of 0 no x passes, so the count is 0 as well.
        if (p.x >= 0 && p.x < screen.x && p.y >= 0 && p.y < screen.y) {
            ++count;
        }
    }
    return count;
}

bool RectTransformExtVTX9::IsAnyCornerVisibleVTX9(const engine::UiRect& rectTransform,
                                                  const engine::Camera* camera) {
    if (!rectTransform.Owner().ActiveInHierarchy()) {
        return false;
    }
    return CntScreenCornersVTX9(rectTransform, camera) > 0;
}

bool RectTransformExtVTX9::IsAllCornersVisibleVTX9(const engine::UiRect& rectTransform,
                                                   const engine::Camera* camera) {
    if (!rectTransform.Owner().ActiveInHierarchy()) {
        return false;
    }
    return CntScreenCornersVTX9(rectTransform, camera) == 4;
}
