// A wait that resumes in the frame after the one in which it was awaited, whichever step of the frame
// awaited it. The engine's NextFrame resumes at the coming wait step, which for a routine started in a
// before-first-frame step is the wait step of that same frame; the layout widgets count whole frames.
#pragma once

#include <cstdint>

#include "engine/app/engine.h"
#include "engine/async/routine.h"

namespace ScreensVTX9 {

inline engine::WaitUntil FollowingFrame() {
    engine::Engine& engine = engine::Engine::Current();
    uint64_t due = engine.FrameCount() + 1;
    return engine::WaitUntil([&engine, due] { return engine.FrameCount() >= due; });
}

}  // namespace ScreensVTX9
