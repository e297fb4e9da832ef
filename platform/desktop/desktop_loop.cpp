#include "platform/desktop/desktop_loop.h"

#include <chrono>
#include <exception>

#include "engine/async/task.h"
#include "engine/core/log.h"

namespace platform {

DesktopLoop::DesktopLoop(engine::Engine& engine, engine::InputWait* input) : engine_(engine), input_(input) {
    if (WaitsForInput()) {
        // A job posted from a worker ends the window's wait as it ends the clock's.
        engine_.GetQueue().SetPostSignal([input] { input->WakeInputWait(); });
    }
}

DesktopLoop::~DesktopLoop() {
    if (WaitsForInput()) {
        engine_.GetQueue().SetPostSignal(nullptr);
    }
}

void DesktopLoop::WaitForNextFrame() {
    using Kind = engine::FrameDue::Kind;
    // Each wait is bounded, so an endless rest never hands a clock or a window an absurd timeout.
    constexpr engine::Clock::Duration kLongestWait = std::chrono::hours(1);
    engine::Clock& clock = engine_.GetClock();
    engine::MainQueue& queue = engine_.GetQueue();
    for (;;) {
        engine::FrameDue due = engine_.NextFrameDue();
        if (due.kind == Kind::Rest && queue.HasWork()) {
            engine_.RunPostedWork();
            continue;
        }
        const engine::Clock::Duration now = clock.Now();
        if (due.kind == Kind::Now || engine_.QuitRequested() || now >= due.at) {
            return;
        }
        const engine::Clock::Duration wait = due.at - now < kLongestWait ? due.at - now : kLongestWait;
        if (due.kind == Kind::Rest && WaitsForInput()) {
            input_->WaitForInput(wait);
        } else if (clock.SleepForOrUntilWork(wait, queue)) {
            engine_.RunPostedWork();
        }
    }
}

void DesktopLoop::Run(const std::function<void()>& afterFrame) {
    // The engine contains errors of components and waits; this is the last stop before terminate.
    auto guarded = [this](auto&& part) {
        try {
            part();
        } catch (...) {
            engine_.GetLog().Error("Unhandled error in a frame: " +
                                   engine::DescribeError(std::current_exception()));
        }
    };
    while (!engine_.QuitRequested()) {
        guarded([&] { engine_.Step(); });
        if (afterFrame) {
            afterFrame();
        }
        if (!engine_.QuitRequested()) {
            guarded([&] { WaitForNextFrame(); });
        }
    }
}

}  // namespace platform
