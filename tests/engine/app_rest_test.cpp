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
    std::optional<engine::Task<void>> task;

    Settled() {
        ui = std::make_unique<engine::UiSystem>(t.Get(), engine::UiSystemOptions{});
        t.Scene();
        t->Step();
        t->Step();
    }
    ~Settled() {
        task.reset();
        ui.reset();
    }
};

// What is set up between two frames (`before` the measured frame, or `after` it, as a worker or the
// frame's owner would), and the rest deadline then expected: none, or this long after the frame began.
struct RestCase {
    std::string name;
    std::function<void(Settled&)> before;
    std::function<void(Settled&)> after;
    std::optional<Clock::Duration> expected;
};

void PrintTo(const RestCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr Clock::Duration kEndless = Clock::Duration::max();

class RestDeadline : public testing::TestWithParam<RestCase> {};

TEST_P(RestDeadline, FollowsWhatTheFrameLeftBehind) {
    const RestCase& c = GetParam();
    Settled s;
    if (c.before) {
        c.before(s);
    }
    const Clock::Duration frameStart = s.t.Clock().Now();
    s.t->Step();
    if (c.after) {
        c.after(s);
    }
    std::optional<Clock::Duration> deadline = s.t->RestDeadline();
    if (!c.expected) {
        EXPECT_FALSE(deadline.has_value()) << "the loop would rest";
        return;
    }
    ASSERT_TRUE(deadline.has_value()) << "the loop would not rest";
    if (*c.expected == kEndless) {
        EXPECT_EQ(*deadline, kEndless);
    } else {
        EXPECT_NEAR(static_cast<double>((*deadline - frameStart).count()),
                    static_cast<double>(c.expected->count()), 1000.0);
    }
}

engine::Task<void> WaitForFrames() {
    co_await engine::NextFrame();
}

engine::Task<void> WaitScaled(double seconds) {
    co_await engine::WaitSeconds(seconds);
}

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
                     s.task.emplace([]() -> engine::Task<void> {
                         co_await engine::WaitUntil([] { return false; });
                     }());
                 },
                 std::nullopt},
        RestCase{"FirstFrameStepPending", nullptr,
                 [](Settled& s) {
                     static std::vector<std::string> journal;
                     s.t.Scene().CreateRoot("late").AddComponent<testing_support::Recorder>(journal, "late");
                 },
                 std::nullopt},
        RestCase{"SceneLoadWaitingForActivation", nullptr,
                 [](Settled& s) {
                     s.t->GetScenes().Register("next", [](engine::Scene&) {});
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
                     s.t->SetTimeScale(0);
                     s.task.emplace(WaitScaled(1));
                 },
                 kEndless},
        RestCase{"EarliestOfTimerAndRequest", nullptr,
                 [](Settled& s) {
                     s.task.emplace(engine::Delay(3s));
                     s.t->RequestFrameAt(s.t->UnscaledTimeSinceStart() + 1);
                 },
                 std::chrono::duration_cast<Clock::Duration>(1s)}),
    [](const testing::TestParamInfo<RestCase>& info) { return info.param.name; });

TEST(Rest, TheVirtualClockNeverRestsSoTestFramesKeepTheirPace) {
    Settled s;
    const Clock::Duration before = s.t.Clock().Now();
    ASSERT_TRUE(s.t->RestDeadline().has_value());
    s.t->RunFrame();
    EXPECT_EQ(s.t.Clock().Now() - before, std::chrono::nanoseconds(1'000'000'000 / 60));
}

// --- Timers that jobs start between frames ---

// A virtual clock on which the loop may rest (when `canRest`), and into whose next pause that reaches the
// arrival time a job arrives, as a worker's completion would: the pause ends there with the job posted.
class ArrivalClock final : public Clock {
  public:
    Duration Now() const override { return now_; }
    void SleepFor(Duration d) override { now_ += std::max(d, Duration::zero()); }
    bool SleepForOrUntilWork(Duration d, engine::WakeSource&) override {
        if (arrival_ && arriveAt_ <= now_ + d) {
            now_ = std::max(now_, arriveAt_);
            std::exchange(arrival_, nullptr)();
            return true;
        }
        SleepFor(d);
        return false;
    }
    bool CanRest() const override { return canRest; }
    void ArriveAt(Duration at, std::function<void()> arrival) {
        arriveAt_ = at;
        arrival_ = std::move(arrival);
    }
    bool canRest = true;

  private:
    Duration now_{};
    Duration arriveAt_{};
    std::function<void()> arrival_;
};

enum class JobTimer { Delay, WaitSeconds, CallLater };
enum class Between { Rest, PacedPause };

void PrintTo(JobTimer timer, std::ostream* os) {
    *os << (timer == JobTimer::Delay         ? "Delay"
            : timer == JobTimer::WaitSeconds ? "WaitSeconds"
                                             : "CallLater");
}
void PrintTo(Between between, std::ostream* os) {
    *os << (between == Between::Rest ? "Rest" : "PacedPause");
}

// Notes the clock's time when it fires.
class FiredAt : public engine::Component {
  public:
    FiredAt(const Clock& clock, std::optional<Clock::Duration>& at) : clock_(&clock), at_(&at) {}
    void Fire() { *at_ = clock_->Now(); }

  private:
    const Clock* clock_;
    std::optional<Clock::Duration>* at_;
};

engine::Task<void> WaitThenFire(JobTimer timer, std::chrono::milliseconds wait, FiredAt* note) {
    if (timer == JobTimer::Delay) {
        co_await engine::Delay(wait);
    } else {
        co_await engine::WaitSeconds(std::chrono::duration<double>(wait).count());
    }
    note->Fire();
}

class ATimerAJobStartsBetweenFrames : public testing::TestWithParam<std::tuple<JobTimer, Between>> {};

TEST_P(ATimerAJobStartsBetweenFrames, WaitsItsWholeTimeFromThen) {
    auto [timer, between] = GetParam();
    // Off the frame grid (a multiple of frames would hide a wait cut short by up to one frame).
    constexpr auto kWait = 205ms;
    ArrivalClock clock;
    clock.canRest = between == Between::Rest;
    std::optional<Clock::Duration> fired;
    Clock::Duration started{};
    {
        engine::Engine e(clock);
        e.GetScenes().Register("timers", [](engine::Scene&) {});
        e.GetScenes().LoadScene("timers");
        auto& note = e.GetScenes().ActiveScene()->CreateRoot("note").AddComponent<FiredAt>(clock, fired);
        e.ConsumeRedraw();  // no render layer here to draw
        e.Step();
        e.Step();
        ASSERT_TRUE(e.RestDeadline().has_value()) << "not settled";

        std::optional<engine::Task<void>> task;
        const Clock::Duration frameStart = clock.Now();
        e.Step();
        // In a long rest, or in the pause before the next frame (due one frame, 16.7 ms, after this one).
        clock.ArriveAt(
            frameStart + (between == Between::Rest ? Clock::Duration(5s) : Clock::Duration(15ms)), [&] {
                e.GetQueue().Post([&] {
                    started = clock.Now();
                    if (timer == JobTimer::CallLater) {
                        note.CallLater(&FiredAt::Fire, std::chrono::duration<double>(kWait).count());
                    } else {
                        task.emplace(WaitThenFire(timer, kWait, &note));
                    }
                });
            });
        e.WaitForNextFrame(frameStart);
        ASSERT_GT(started, frameStart) << "the job did not run between the frames";
        for (int frames = 0; !fired && clock.Now() < started + 2s; ++frames) {
            ASSERT_LT(frames, 1000) << "the loop stopped moving the clock";
            e.RunFrame();
        }
    }
    ASSERT_TRUE(fired.has_value()) << "never fired";
    EXPECT_GE(*fired - started, kWait) << "fired early";
    EXPECT_LE(*fired - started, kWait + 17ms) << "fired more than a frame late";
}

INSTANTIATE_TEST_SUITE_P(Timers, ATimerAJobStartsBetweenFrames,
                         testing::Combine(testing::Values(JobTimer::Delay, JobTimer::WaitSeconds,
                                                          JobTimer::CallLater),
                                          testing::Values(Between::Rest, Between::PacedPause)),
                         [](const testing::TestParamInfo<std::tuple<JobTimer, Between>>& info) {
                             return testing::PrintToString(std::get<0>(info.param)) + "In" +
                                    testing::PrintToString(std::get<1>(info.param));
                         });

}  // namespace
