/*
 * Drives an engine's frame loop on a virtual clock, so tests control how much time passes.
 * FrameOwner steps frames by count, by virtual seconds or until a condition holds, through
 * accessors and a PacedFrame that TestFrames supplies. Real time serves only to bound waits for
 * worker threads.
 */
#include "tests/support/frame_harness.h"

#include <gtest/gtest.h>

#include <thread>

namespace testing_support {

// Loads an empty scene on the first call only; later calls return whichever scene is active by
// then.
engine::Scene& FrameOwner::Scene() {
    if (!sceneLoaded_) {
        OwnerScenes().Register("test", [](engine::Scene&) {});
        OwnerScenes().LoadScene("test");
        sceneLoaded_ = true;
    }
    return *OwnerScenes().ActiveScene();
}

void FrameOwner::StepFrames(int n) {
    for (int i = 0; i < n; ++i) {
        PacedFrame();
    }
}

void FrameOwner::RunFor(double seconds) {
    double end = OwnerLoop().UnscaledTimeSinceStart() + seconds;
    // The tolerance absorbs rounding: ten steps of 0.1 add up to just under 1.0 and would
    // otherwise cost an extra frame.
    while (OwnerLoop().UnscaledTimeSinceStart() + 1e-9 < end) {
        PacedFrame();
    }
}

bool FrameOwner::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds realTimeout) {
    auto deadline = std::chrono::steady_clock::now() + realTimeout;
    // The condition is checked before the deadline and before any frame, so one that already holds
    // runs none.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "condition not reached within " << realTimeout.count() << " ms of real time";
            return false;
        }
        // Frames stay deterministic in virtual time; between them wait (bounded) for a worker to post.
        OwnerQueue().WaitForWork(std::chrono::milliseconds(5));
        PacedFrame();
    }
    return true;
}

TestFrames::TestFrames() : log_(std::make_shared<engine::Log>()) {
    log_->StartClock(clock_);
    log_->AddSink(capture_);
    runtime_ = std::make_unique<engine::detail::AsyncRuntime>(log_);
    engine::detail::BindRuntime(runtime_.get());
    scenes_ = std::make_unique<engine::SceneManager>(loop_);
    logBinding_.emplace(*log_);
    loopBinding_.emplace(loop_);
    scenesBinding_.emplace(*scenes_);
}

// Takes things down while the runtime and the log are still bound, then unbinds in reverse order
// of the constructor.
TestFrames::~TestFrames() {
    loop_.CloseScenes(*scenes_);
    runtime_->DestroyAllFrames();
    // Popped one by one to destroy the newest first, an order the vector's own destructor doesn't
    // promise.
    while (!bindings_.empty()) {
        bindings_.pop_back();
    }
    while (!services_.empty()) {
        services_.pop_back();
    }
    scenesBinding_.reset();
    loopBinding_.reset();
    logBinding_.reset();
    engine::detail::BindRuntime(nullptr);
    runtime_.reset();
}

void TestFrames::PacedFrame() {
    // As the engine paces frames on the virtual clock: the frame, then the pause to the next one.
    engine::Clock::Duration start = clock_.Now();
    loop_.RunFrame(start, *runtime_, *scenes_, hooks_);
    // Subtracts the clock's present time and not start, so any time that passed during the frame
    // isn't added twice.
    clock_.Advance(pacer_.Advance(start, loop_.TargetFrameRate()) - clock_.Now());
}

// Unlike RunUntil, this runs no frames and records no test failure; the caller has to check the
// result.
bool WaitRealTime(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testing_support
