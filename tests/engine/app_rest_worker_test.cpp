// A resting loop on the real clock: it wakes for a job a worker posts, and at the next timer, whose frame
// then finds it due.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/app/engine.h"
#include "engine/async/routine.h"
#include "engine/async/task.h"

namespace {

using namespace std::chrono_literals;

// A real-clock engine with no frame hooks, settled: nothing drawn, nothing waiting.
struct RealEngine {
    engine::RealClock clock;
    engine::Engine engine{clock};
    engine::Clock::Duration frameStart{};

    RealEngine() {
        engine.ConsumeRedraw();  // no render layer here to draw the first frame
        frameStart = clock.Now();
        engine.Step();
    }
};

TEST(Rest, APostedJobWakesTheLoopAndRunsBeforeTheNextFrame) {
    RealEngine r;
    // A far request bounds the rest, so a lost wake shows as a failure rather than a hang.
    r.engine.RequestFrameAt(r.engine.UnscaledTimeSinceStart() + 30);
    ASSERT_TRUE(r.engine.RestDeadline().has_value());
    bool ran = false;
    const auto start = r.clock.Now();
    // Posted while the loop rests, or just before: either way it runs in the rest.
    std::thread worker([&] { r.engine.GetQueue().Post([&] { ran = true; }); });
    r.engine.WaitForNextFrame(start);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(r.clock.Now() - start, 30s) << "the rest did not wake for the job";
    r.engine.Step();
    EXPECT_FALSE(r.engine.RestDeadline().has_value()) << "the job may have changed what the next frame sees";
}

TEST(Rest, TheLoopRestsUntilTheNextTimerAndTheFrameAfterFindsItDue) {
    RealEngine r;
    engine::Task<void> delay = engine::Delay(80ms);
    ASSERT_TRUE(r.engine.RestDeadline().has_value());
    r.engine.WaitForNextFrame(r.frameStart);
    EXPECT_GE(r.clock.Now() - r.frameStart, 80ms) << "woke before the timer was due";
    r.engine.Step();
    EXPECT_TRUE(delay.IsSucceeded()) << "the pause was not counted in the time line";
}

}  // namespace
