// A wait that resumes in the frame after the one in which it was awaited, whichever step of the frame
// awaited it; the caller hands in the frame loop (a component's own), which outlives the wait. The engine's
// NextFrame resumes at the coming wait step, which for a routine started in a before-first-frame step is the
// wait step of that same frame; the layout widgets count whole frames.
#pragma once

#include <cstdint>

#include "engine/async/routine.h"
#include "engine/core/frame_loop.h"

namespace ScreensVTX9 {

inline engine::WaitUntil FollowingFrame(const engine::FrameLoop& loop) {
    uint64_t due = loop.FrameCount() + 1;
    return engine::WaitUntil([&loop, due] { return loop.FrameCount() >= due; });
}

}  // namespace ScreensVTX9
