// Places a UI rectangle at a fixed screen rectangle (bottom-left anchored, bottom-left pivot), adding the
// rectangle component when the object has none.
#pragma once

#include "engine/core/scene_object.h"
#include "engine/gfx/geometry.h"
#include "engine/ui/ui_rect.h"

namespace testing_support {

inline engine::UiRect& Place(engine::SceneObject& o, engine::Rect r) {
    engine::UiRect* rect = o.GetComponent<engine::UiRect>();
    if (!rect) {
        rect = &o.AddComponent<engine::UiRect>();
    }
    rect->SetAnchors({0, 0}, {0, 0});
    rect->SetPivot({0, 0});
    rect->SetRelativeSize({r.width, r.height});
    rect->SetRelativePosition({r.x, r.y});
    return *rect;
}

}  // namespace testing_support
