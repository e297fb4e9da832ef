/*
 * Copies a UI rectangle's size to its box collider once, in a routine started on the first frame.
 */
#include "src/screens/collider_size_adjuster.h"

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/box_collider.h"
#include "engine/ui/ui_rect.h"
#include "src/screens/frame_wait.h"

void ColliderSizeAdjusterVTX9::OnFirstFrame() {
    StartRoutine(AdjustRoutineVTX9());
}

engine::Routine ColliderSizeAdjusterVTX9::AdjustRoutineVTX9() {
    // Waiting a frame lets layout settle the rectangle before its size is read.
    co_await ScreensVTX9::FollowingFrame(GetFrameLoop());
    auto* rect = GetComponent<engine::UiRect>();
    auto* collider = GetComponent<engine::BoxCollider>();
    if (!rect || !collider) {
        GetLog().Error(DebugName() + " needs a UiRect and a BoxCollider on its object; add both", &Owner());
        co_return;
    }
    engine::Vec2 size = rect->Size();
    collider->SetSize(size);
    // For a height of 80 the vertical offset becomes 40.
    collider->SetOffset({collider->Offset().x, size.y * 0.5f});
}
