/*
 * Runs the progress bar as a routine that resumes once per frame, adds up frame time and, when the
 * duration is reached, completes the bar before firing the event.
 */
#include "src/scenes/splash_animation.h"

#include <algorithm>

#include "engine/core/frame_loop.h"

void SplashAnimationVTX9::OnFirstFrame() {
    StartRoutine(PlayVTX9());
}

engine::Routine SplashAnimationVTX9::PlayVTX9() {
    double elapsed = 0;
    while (elapsed < durationSecondsVTX9) {
        if (engine::UiRect* bar = barVTX9.Get()) {
            float filled = static_cast<float>(std::clamp(elapsed / durationSecondsVTX9, 0.0, 1.0));
            bar->SetAnchorMax({filled, bar->AnchorMax().y});
        }
        co_await engine::NextFrame();
        elapsed += GetFrameLoop().FrameTime();
    }
    // The loop stops before drawing a full bar, so this sets it; a duration of zero comes straight
    // here.
    if (engine::UiRect* bar = barVTX9.Get()) {
        bar->SetAnchorMax({1, bar->AnchorMax().y});
    }
    finishedVTX9.Invoke();
}
