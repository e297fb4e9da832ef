// The desktop loop on the real clock: a rest wakes for a job a worker posts, for input and at the next
// timer, whose frame then finds it due; a paced pause runs posted jobs at once and goes on to its time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/engine.h"
#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "engine/ui/ui_system.h"
#include "platform/desktop/desktop_loop.h"
#include "tests/support/frame_harness.h"

#include <SDL.h>

namespace {

using namespace std::chrono_literals;

// A real-clock engine with no frame hooks, settled: nothing drawn, nothing waiting.
struct RealEngine {
    engine::RealClock clock;
    engine::Engine engine{clock};
    platform::DesktopLoop loop{engine, nullptr};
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
    r.loop.WaitForNextFrame();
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
    r.loop.WaitForNextFrame();
    EXPECT_GE(r.clock.Now() - r.frameStart, 80ms) << "woke before the timer was due";
    r.engine.Step();
    EXPECT_TRUE(delay.IsSucceeded()) << "the pause was not counted in the time line";
}

// Notes when the render layer is asked to prepare the next frame.
struct PrepareJournal final : engine::FrameHooks {
    explicit PrepareJournal(std::vector<std::string>& journal) : journal_(journal) {}
    void PrepareNextFrame() override { journal_.push_back("ui.prepare"); }
    std::vector<std::string>& journal_;
};

// A job that a worker posts during the paced pause may enable a component (the start-up activating the
// screens, say). Its first-frame step then runs in that pause, and the render layer may prepare, so the
// next frame is not held up by them; the component's every-frame steps start with that frame.
TEST(FramePause, AComponentAJobEnablesTakesItsFirstFrameStepInThePauseAndFrameStepsFromTheNextFrame) {
    std::vector<std::string> journal;  // outlives the engine, whose shutdown still notes steps
    PrepareJournal hooks(journal);
    RealEngine r;
    r.engine.SetFrameHooks(&hooks);
    r.engine.GetScenes().Register("pause", [](engine::Scene&) {});
    r.engine.GetScenes().LoadScene("pause");
    r.engine.Step();
    engine::SceneObject& late = r.engine.GetScenes().ActiveScene()->CreateRoot("late");
    late.SetActive(false);
    late.AddComponent<testing_support::Recorder>(journal, "late");
    r.engine.SetTargetFrameRate(10);

    const auto start = r.clock.Now();
    r.engine.Step();
    r.engine.RequestFrame();  // paced, not resting
    journal.clear();
    std::thread worker([&] {
        r.engine.GetQueue().Post([&] {
            late.SetActive(true);
            r.engine.GetFrameLoop().RequestRedraw();  // as a screen that appears would
        });
    });
    r.loop.WaitForNextFrame();
    worker.join();
    EXPECT_GE(r.clock.Now() - start, 100ms) << "the pause ended with the job";
    EXPECT_THAT(journal, testing::ElementsAre("late.create", "late.enable", "late.first", "ui.prepare"));

    journal.clear();
    r.engine.Step();
    EXPECT_THAT(journal, testing::ElementsAre("late.frame"));

    // A job that changes nothing on screen: the frame after it will not render, so nothing is prepared.
    r.engine.ConsumeRedraw();
    r.engine.RequestFrame();
    journal.clear();
    std::thread idle([&] { r.engine.GetQueue().Post([] {}); });
    r.loop.WaitForNextFrame();
    idle.join();
    EXPECT_THAT(journal, testing::IsEmpty());
}

// A job that throws in the pause fails alone: the error is logged as unhandled, the jobs after it run,
// and the pause goes on to the frame's due time instead of ending the loop.
TEST(FramePause, AJobThatThrowsInThePauseIsLoggedAndTheRestOfThePauseGoesOn) {
    RealEngine r;
    auto capture = std::make_shared<engine::CaptureSink>();
    r.engine.GetLog().AddSink(capture);
    r.engine.SetTargetFrameRate(10);
    const auto start = r.clock.Now();
    r.engine.Step();
    r.engine.RequestFrame();  // paced, not resting
    bool after = false;
    std::thread worker([&] {
        r.engine.GetQueue().Post([] { throw std::runtime_error("the disk is gone"); });
        r.engine.GetQueue().Post([&] { after = true; });
    });
    EXPECT_NO_THROW(r.loop.WaitForNextFrame());
    worker.join();
    EXPECT_GE(r.clock.Now() - start, 100ms) << "the pause ended with the error";
    EXPECT_TRUE(after) << "the job after the failed one did not run in the pause";
    EXPECT_EQ(capture->Count(engine::LogLevel::Error, "Unhandled error in a job of the main queue"), 1u);
    EXPECT_EQ(capture->Count(engine::LogLevel::Error, "the disk is gone"), 1u);
}

// The virtual clock's pause runs nothing, so a test's frames do not depend on when a worker posts: the
// job waits for the next frame's drain, and the pause lasts its one frame.
TEST(FramePause, OnTheVirtualClockAJobPostedBeforeThePauseWaitsForTheNextFrame) {
    engine::VirtualClock clock;
    engine::Engine e(clock);
    platform::DesktopLoop loop(e, nullptr);
    const auto start = clock.Now();
    e.Step();
    bool ran = false;
    std::thread([&] { e.GetQueue().Post([&] { ran = true; }); }).join();
    loop.WaitForNextFrame();
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock.Now() - start, std::chrono::nanoseconds(1'000'000'000 / 60));
    e.Step();
    EXPECT_TRUE(ran);
}

// In a window the rest waits for the window's events; a post from another thread must end it as well.
class WindowRest : public testing::Test {
  protected:
    void SetUp() override {
        // SDL's own dummy driver unless the caller chose one: without it, SDL probes the system's video
        // drivers, whose libraries leak under LeakSanitizer.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        engine::UiSystemOptions options;
        options.backEnd = engine::RenderBackEnd::Window;
        options.width = 200;
        options.height = 200;
        try {
            ui_ = std::make_unique<engine::UiSystem>(r_.engine, options);
            loop_ = std::make_unique<platform::DesktopLoop>(r_.engine, ui_.get());
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no window here: " << e.what();
        }
        // Settled once the first frame has drawn and the window's opening events are delivered.
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            start_ = r_.clock.Now();
            r_.engine.Step();
            r_.engine.RequestFrameAt(r_.engine.UnscaledTimeSinceStart() +
                                     30);  // a lost wake fails, not hangs
            if (r_.engine.RestDeadline()) {
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the window never settled";
        }
    }
    void TearDown() override {
        loop_.reset();
        ui_.reset();
    }

    RealEngine r_;
    std::unique_ptr<engine::UiSystem> ui_;
    std::unique_ptr<platform::DesktopLoop> loop_;  // the window's: its rest waits for the window
    engine::Clock::Duration start_{};
};

TEST_F(WindowRest, APostedJobEndsTheWaitForInput) {
    bool ran = false;
    std::thread worker([&] { r_.engine.GetQueue().Post([&] { ran = true; }); });
    loop_->WaitForNextFrame();
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(r_.clock.Now() - start_, 30s) << "the window's wait did not wake for the job";
}

TEST_F(WindowRest, InputEndsTheRestAndIsDeliveredByTheNextFrame) {
    std::thread mover([] {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 50;
        e.motion.y = 50;
        SDL_PushEvent(&e);
    });
    loop_->WaitForNextFrame();
    mover.join();
    EXPECT_LT(r_.clock.Now() - start_, 30s) << "the rest did not wake for input";
    EXPECT_TRUE(r_.engine.GetFrameLoop().FrameRequested()) << "the input was not kept for the next frame";
}

}  // namespace
