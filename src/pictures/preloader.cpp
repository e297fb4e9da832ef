#include "src/pictures/preloader.h"

#include <cmath>

#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace DetailedScreenVTX9 {

namespace {
constexpr double kDegreesPerSecond = 360;
}

void PreloaderVTX9::OnEnable() {
    engine::UiRect* rect = GetComponent<engine::UiRect>();
    if (!rect) {
        GetLog().Error("PreloaderVTX9 on " + Owner().Name() + " has no UiRect to turn; add one to the object",
                       this);
        return;
    }
    rect->SetRotation(0);
    StartRoutine(SpinVTX9());
}

void PreloaderVTX9::OnDisable() {
    StopAllRoutines();
}

engine::Routine PreloaderVTX9::SpinVTX9() {
    // Stopped with its object: the routine never runs once the rectangle is gone.
    for (;;) {
        if (engine::UiRect* rect = GetComponent<engine::UiRect>()) {
            double turned = rect->Rotation() + kDegreesPerSecond * GetFrameLoop().FrameTime();
            // The same orientation, kept small so that hours of turning lose no precision.
            rect->SetRotation(static_cast<float>(std::fmod(turned, 360.0)));
        }
        co_await engine::NextFrame();
    }
}

}  // namespace DetailedScreenVTX9
