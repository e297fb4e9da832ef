// When a loop with nothing to do may rest, and until when (decided on the virtual clock, which never
// rests itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "engine/ui/ui_system.h"
#include "tests/support/harness.h"

namespace {

using engine::Clock;
using namespace std::chrono_literals;

// The engine with the offscreen UI on top, settled: its first frames have drawn and nothing is left.
struct Settled {
    testing_support::TestEngine t;
    std::unique_ptr<engine::UiSystem> ui;
    // Keeps the wait a case starts alive after its setup function returns, so it is still pending
    // when the deadline is read.
    std::optional<engine::Task<void>> task;

    Settled() {
        ui = std::make_unique<engine::UiSystem>(t.Get(), engine::UiSystemOptions{});
        t.Scene();
        t->Step();
        t->Step();
    }
    // What depends on the engine goes first: the waiting task, then the UI, and the engine last as
    // an ordinary member.
    ~Settled() {
        task.reset();
        ui.reset();
    }
};

// What is set up between two frames (`before` the measured frame, or `after` it, as a worker or the
// frame's owner would), and the rest deadline then expected: none, or this long after the frame began.
struct RestCase {
    // Becomes the test's name, so it must be unique in the table and made of letters and digits
    // only.
    std::string name;
    // Either function may be null, which means nothing is set up at that point.
    std::function<void(Settled&)> before;
    std::function<void(Settled&)> after;
    // Empty means the loop must not rest, kEndless that nothing limits the rest, and any other
    // value is counted from the start of the measured frame.
    std::optional<Clock::Duration> expected;
};

// Without this GoogleTest would print the case as raw bytes.
void PrintTo(const RestCase& c, std::ostream* os) {
    *os << c.name;
}

// Stands for a rest without a limit. It is compared as it is, never as an offset from the start of
// the frame.
constexpr Clock::Duration kEndless = Clock::Duration::max();

class RestDeadline : public testing::TestWithParam<RestCase> {};

TEST_P(RestDeadline, FollowsWhatTheFrameLeftBehind) {
    const RestCase& c = GetParam();
    Settled s;
    if (c.before) {
        c.before(s);
    }
    // Read after the first setup and just before the step, so it is the time the measured frame
    // begins.
    const Clock::Duration frameStart = s.t.Clock().Now();
    s.t->Step();
    if (c.after) {
        c.after(s);
    }
    // A point on the clock, not a length, which is why the start of the frame is subtracted below.
    std::optional<Clock::Duration> deadline = s.t->RestDeadline();
    if (!c.expected) {
        EXPECT_FALSE(deadline.has_value()) << "the loop would rest";
        return;
    }
    ASSERT_TRUE(deadline.has_value()) << "the loop would not rest";
    if (*c.expected == kEndless) {
        EXPECT_EQ(*deadline, kEndless);
    } else {
        // Timers and requests go through seconds held as doubles, so the deadline may miss the
        // exact value by rounding; 1000 clock ticks are allowed for it.
        EXPECT_NEAR(static_cast<double>((*deadline - frameStart).count()),
                    static_cast<double>(c.expected->count()), 1000.0);
    }
}

engine::Task<void> WaitForFrames() {
    co_await engine::NextFrame();
}

// Waits in scaled time: at a time scale of 2 one second is over after 500 ms of the clock, and at
// 0 it never ends.
engine::Task<void> WaitScaled(double seconds) {
    co_await engine::WaitSeconds(seconds);
}

// Several causes come in pairs. Set after the frame, a redraw, an input or a job is still waiting;
// set before it, the frame has already dealt with it, yet what it changed may need one more frame,
// so neither may rest. Where two times compete the earlier wins: a timer at 3 s and a request at 1
// s give 1 s. A wait of NaN gives zero, a deadline already reached when the frame began.
INSTANTIATE_TEST_SUITE_P(
    Frames, RestDeadline,
    testing::Values(
        RestCase{"NothingLeft", nullptr, nullptr, kEndless},
        RestCase{"RedrawRequested", nullptr, [](Settled& s) { s.t->RequestRedraw(); }, std::nullopt},
        RestCase{"FrameDrew", [](Settled& s) { s.t->RequestRedraw(); }, nullptr, std::nullopt},
        RestCase{"InputWaits", nullptr, [](Settled& s) { s.ui->PointerDown(10, 10); }, std::nullopt},
        RestCase{"InputDelivered", [](Settled& s) { s.ui->PointerMove(10, 10); }, nullptr, std::nullopt},
        RestCase{"JobPosted", nullptr, [](Settled& s) { s.t->GetQueue().Post([] {}); }, std::nullopt},
        RestCase{"JobRanInTheFrame", [](Settled& s) { s.t->GetQueue().Post([] {}); }, nullptr, std::nullopt},
        RestCase{"NextFrameWaiter", nullptr, [](Settled& s) { s.task.emplace(WaitForFrames()); },
                 std::nullopt},
        RestCase{"ConditionWait", nullptr,
                 [](Settled& s) {
                     // The lambda captures nothing because it is gone at the end of this statement
                     // while its coroutine lives on. The condition never holds, and only frames
                     // can check it, so the loop has to keep running.
                     s.task.emplace([]() -> engine::Task<void> {
                         co_await engine::WaitUntil([] { return false; });
                     }());
                 },
                 std::nullopt},
        RestCase{"FirstFrameStepPending", nullptr,
                 [](Settled& s) {
                     // Static, because the component keeps using the journal after this function
                     // has returned.
                     static std::vector<std::string> journal;
                     s.t.Scene().CreateRoot("late").AddComponent<testing_support::Recorder>(journal, "late");
                 },
                 std::nullopt},
        RestCase{"SceneLoadWaitingForActivation", nullptr,
                 [](Settled& s) {
                     s.t->GetScenes().Register("next", [](engine::Scene&) {});
                     // The load is held back from activation, so it remains unfinished and keeps
                     // the frames coming.
                     s.t->GetScenes().LoadSceneInBackground("next")->SetAllowActivation(false);
                 },
                 std::nullopt},
        RestCase{"FrameRequestedByTheOwner", nullptr, [](Settled& s) { s.t->RequestFrame(); }, std::nullopt},
        RestCase{"FrameRequestedAtATime", nullptr,
                 [](Settled& s) { s.t->RequestFrameAt(s.t->UnscaledTimeSinceStart() + 2); },
                 std::chrono::duration_cast<Clock::Duration>(2s)},
        RestCase{"UnscaledTimer", nullptr, [](Settled& s) { s.task.emplace(engine::Delay(250ms)); },
                 std::chrono::duration_cast<Clock::Duration>(250ms)},
        RestCase{"ScaledTimerAtDoubleSpeed", nullptr,
                 [](Settled& s) {
                     // One scaled second at double speed takes 1 / 2 = 0.5 s of the clock.
                     s.t->SetTimeScale(2);
                     s.task.emplace(WaitScaled(1));
                 },
                 std::chrono::duration_cast<Clock::Duration>(500ms)},
        RestCase{"ScaledTimerOfNaNIsDueAtOnce", nullptr,
                 [](Settled& s) { s.task.emplace(WaitScaled(std::numeric_limits<double>::quiet_NaN())); },
                 Clock::Duration::zero()},
        RestCase{"ScaledTimerOfInfinityNeverComesDue", nullptr,
                 [](Settled& s) { s.task.emplace(WaitScaled(std::numeric_limits<double>::infinity())); },
                 kEndless},
        RestCase{"ScaledTimerWithTimeStopped", nullptr,
                 [](Settled& s) {
                     // Scaled time stands still, so this timer alone can never end the rest.
                     s.t->SetTimeScale(0);
                     s.task.emplace(WaitScaled(1));
                 },
                 kEndless},
        RestCase{"EarliestOfTimerAndRequest", nullptr,
                 [](Settled& s) {
                     // The later of the two times is set first, so the result cannot depend on
                     // which was added last.
                     s.task.emplace(engine::Delay(3s));
                     s.t->RequestFrameAt(s.t->UnscaledTimeSinceStart() + 1);
                 },
                 std::chrono::duration_cast<Clock::Duration>(1s)}),
    [](const testing::TestParamInfo<RestCase>& info) { return info.param.name; });

// The engine does have a rest deadline here, but with a clock that cannot rest the next frame is
// still due one frame length after the last: 1'000'000'000 / 60 = 16'666'666 ns.
TEST(Rest, TheVirtualClockNeverRestsSoTestFramesKeepTheirPace) {
    Settled s;
    const Clock::Duration before = s.t.Clock().Now();
    s.t->Step();
    ASSERT_TRUE(s.t->RestDeadline().has_value());
    EXPECT_EQ(s.t->NextFrameDue(), (engine::FrameDue{engine::FrameDue::Kind::At,
                                                     before + std::chrono::nanoseconds(1'000'000'000 / 60)}));
}

// At rest, a frame request (input) or a quit makes the next frame due at once.
TEST(Rest, AFrameRequestOrAQuitEndsTheRest) {
    // Time stands at zero and sleeping returns at once, so the outcome depends on the engine's
    // state alone and the test takes no real time.
    struct RestingClock final : engine::Clock {
        Duration Now() const override { return {}; }
        void SleepFor(Duration) override {}
        bool CanRest() const override { return true; }
    } clock;
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "frame request");
        // A new engine for each round, so the quit or request of one cannot reach the other.
        engine::Engine e(clock);
        e.ConsumeRedraw();  // no render layer here to draw
        e.Step();
        e.Step();
        // Confirms that the engine was at rest, so the change seen below comes from the request or
        // the quit and not from leftover work.
        ASSERT_EQ(e.NextFrameDue(), (engine::FrameDue{engine::FrameDue::Kind::Rest, Clock::Duration::max()}));
        if (quit) {
            e.Quit();
        } else {
            e.RequestFrame();
        }
        EXPECT_EQ(e.NextFrameDue().kind, engine::FrameDue::Kind::Now);
    }
}

}  // namespace
