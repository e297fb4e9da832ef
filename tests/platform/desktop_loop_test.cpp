// The desktop loop's waits on a clock that may rest: timers that jobs start between frames wait their
// whole time from then, whether the job came in a rest or in a paced pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>
#include <utility>

#include "engine/app/engine.h"
#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "engine/core/component.h"
#include "platform/desktop/desktop_loop.h"

namespace {

using engine::Clock;
using namespace std::chrono_literals;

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
        platform::DesktopLoop loop(e, nullptr);
        loop.WaitForNextFrame();
        ASSERT_GT(started, frameStart) << "the job did not run between the frames";
        for (int frames = 0; !fired && clock.Now() < started + 2s; ++frames) {
            ASSERT_LT(frames, 1000) << "the loop stopped moving the clock";
            e.Step();
            loop.WaitForNextFrame();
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
