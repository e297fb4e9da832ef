// The engine's answer to the frame's owner after a frame: when the next one is due. The engine only
// answers; the owner waits (the desktop player sleeps on its clock or waits for its window's events, a
// browser schedules an animation frame).
#pragma once

#include "engine/core/clock.h"

namespace engine {

struct FrameDue {
    enum class Kind {
        Now,   // run the next frame at once
        At,    // a paced pause: run it at `at`; posted work may run meanwhile (Engine::RunPostedWork)
        Rest,  // nothing to do: run it at `at` (max: never by time), or as soon as input or posted work
               // comes
    };
    Kind kind = Kind::Now;
    Clock::Duration at = Clock::Duration::max();  // clock time, for At and Rest

    bool operator==(const FrameDue&) const = default;
};

}  // namespace engine
