/*
 * Checks how coroutine tasks and component routines behave on the engine's frame loop: when they
 * start, when waiters resume, how results, errors and cancellation reach them, and what ends them
 * early. A Gate supplies a task that stays suspended until Open or Fail sets a flag, so a test can
 * hold several coroutines at a known point. Opening a gate or cancelling a token resumes no waiter
 * on the spot, which is why tests step a frame before they read the outcome.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "tests/support/frame_harness.h"

using engine::CancellationSource;
using engine::NextFrame;
using engine::OperationCancelled;
using engine::Task;
using engine::TaskStatus;
using testing::ElementsAre;
using testing_support::TestFrames;

namespace {

// A task that finishes when the test says so.
class Gate {
  public:
    Task<int> Wait() {
        // The condition reads the flag through `this`, so the gate has to stay alive for as long
        // as the wait can still be polled.
        co_await engine::WaitUntil([this] { return open_; });
        if (fail_) {
            throw std::runtime_error("gate failed");
        }
        co_return value_;
    }
    void Open(int v) {
        value_ = v;
        open_ = true;
    }
    void Fail() {
        fail_ = true;
        // A failure opens the gate too, because the waiter wakes only on this flag and looks at
        // `fail_` afterwards.
        open_ = true;
    }

  private:
    bool open_ = false;
    bool fail_ = false;
    int value_ = 0;
};

// The task and the name are taken by value, so they live in the coroutine frame across the wait.
// The journal is only a reference and must outlive the task.
Task<int> Twice(Task<int> inner, std::vector<std::string>& journal, std::string name) {
    journal.push_back(name + ".waiting");
    int v = co_await inner;
    journal.push_back(name + ".got " + std::to_string(v));
    co_return v * 2;
}

TEST(Tasks, StartEagerlyAndShareOneResultAmongAwaitersInWaitingOrder) {
    TestFrames t;
    Gate gate;
    std::vector<std::string> j;
    Task<int> source = gate.Wait();
    Task<int> a = Twice(source, j, "a");
    Task<int> b = Twice(source, j, "b");
    EXPECT_THAT(j, ElementsAre("a.waiting", "b.waiting")) << "both ran before either was awaited";
    gate.Open(21);
    EXPECT_FALSE(a.IsDone()) << "nothing resumes inside the call that completes the task";
    // One frame is enough for the gate to be noticed, the source to finish and both waiters to run
    // on. They resume in the order they began to wait, each doubling the same 21.
    t.StepFrames(1);
    EXPECT_THAT(j, ElementsAre("a.waiting", "b.waiting", "a.got 21", "b.got 21"));
    EXPECT_EQ(a.Result(), 42);
    EXPECT_EQ(b.Result(), 42);
}

TEST(Tasks, EveryAwaiterOfACopyableResultGetsTheWholeValue) {
    TestFrames t;
    Gate gate;
    Task<int> source = gate.Wait();
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine frame. It
    // is therefore kept in a named variable, still alive when the task resumes.
    auto text = [&]() -> Task<std::string> {
        // 64 characters plus the digit "7" make 65. If the first awaiter moved the string out, the
        // second would most likely find it empty and report 0.
        co_return std::string(64, 'x') + std::to_string(co_await source);
    };
    Task<std::string> shared = text();
    auto length = [&]() -> Task<size_t> {
        co_return (co_await shared).size();
    };
    Task<size_t> first = length();
    Task<size_t> second = length();
    gate.Open(7);
    t.StepFrames(1);
    EXPECT_EQ(first.Result(), 65u);
    EXPECT_EQ(second.Result(), 65u) << "the second awaiter must not see a moved-from value";
    EXPECT_EQ(shared.Result().size(), 65u);
}

TEST(Tasks, AMoveOnlyResultGoesToTheFirstAwaiterAndASecondOneIsToldWhy) {
    TestFrames t;
    Gate gate;
    Task<int> source = gate.Wait();
    auto make = [&]() -> Task<std::unique_ptr<int>> {
        co_return std::make_unique<int>(co_await source);
    };
    Task<std::unique_ptr<int>> shared = make();
    auto take = [&]() -> Task<int> {
        co_return *(co_await shared);
    };
    Task<int> first = take();
    // Both wait before the pointer exists, and it cannot be copied. The first in line takes it;
    // the second task fails with a logic_error instead of dereferencing an empty pointer.
    Task<int> second = take();
    gate.Open(3);
    t.StepFrames(1);
    EXPECT_EQ(first.Result(), 3);
    EXPECT_THROW(second.Result(), std::logic_error);
}

TEST(Tasks, ErrorAndCancellationAreToldApart) {
    TestFrames t;
    Gate failing;
    Task<int> failed = failing.Wait();
    CancellationSource cts;
    Task<void> cancelled = engine::Delay(std::chrono::milliseconds(1000), cts.Token());
    failing.Fail();
    // Only this can end the one-second delay here, since a single frame advances the clock by far
    // less.
    cts.Cancel();
    t.StepFrames(1);
    EXPECT_EQ(failed.Status(), TaskStatus::Failed);
    EXPECT_EQ(cancelled.Status(), TaskStatus::Cancelled);
    // Result() rethrows whatever ended the task, so the exception type tells a failure from a
    // cancellation.
    EXPECT_THROW(failed.Result(), std::runtime_error);
    EXPECT_THROW(cancelled.Result(), OperationCancelled);
}

TEST(Tasks, AwaitingACancelledTaskThrowsCancellationInTheAwaiter) {
    TestFrames t;
    CancellationSource cts;
    std::string seen;
    auto awaiter = [&]() -> Task<void> {
        try {
            co_await engine::Delay(std::chrono::milliseconds(500), cts.Token());
            seen = "finished";
        } catch (const OperationCancelled&) {
            seen = "cancelled";
        }
    };
    Task<void> task = awaiter();
    t.StepFrames(2);
    cts.Cancel();
    EXPECT_EQ(seen, "") << "cancellation resumes from the queue, not inside Cancel()";
    t.StepFrames(1);
    EXPECT_EQ(seen, "cancelled");
    // The awaiter caught the cancellation and ran to its end, so its own task counts as succeeded,
    // not cancelled.
    EXPECT_TRUE(task.IsSucceeded());
}

TEST(Tasks, DelayWaitsForUnscaledTimeOnTheVirtualClock) {
    TestFrames t;
    t.StepFrames(1);
    Task<void> d = engine::Delay(std::chrono::milliseconds(35));
    double start = t.GetFrameLoop().UnscaledTimeSinceStart();
    t.RunUntil([&] { return d.IsDone(); });
    EXPECT_TRUE(d.IsSucceeded());
    EXPECT_GE(t.GetFrameLoop().UnscaledTimeSinceStart() - start, 0.035 - 1e-9);
    // The delay may overshoot by up to two frames: 35 ms plus 33.3 ms is about 68 ms, a little
    // over four frames.
    EXPECT_LT(t.GetFrameLoop().UnscaledTimeSinceStart() - start, 0.035 + 2.0 / 60);
}

TEST(Tasks, AlreadyCancelledTokenEndsTheDelayBeforeItStarts) {
    TestFrames t;
    CancellationSource cts;
    cts.Cancel();
    Task<void> d = engine::Delay(std::chrono::milliseconds(10), cts.Token());
    // Holds without stepping a frame: the task comes back already cancelled.
    EXPECT_TRUE(d.IsCancelled());
}

TEST(Tasks, AnErrorNobodyAwaitedIsLoggedAsUnhandled) {
    TestFrames t;
    {
        // The inner scope drops the test's only handle before the log is read; from then on nobody
        // can ask for the error.
        Gate gate;
        Task<int> fire = gate.Wait();
        gate.Fail();
        t.StepFrames(1);
    }
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Error, "Unhandled error"), 1u);
    EXPECT_TRUE(t.Logs().Contains("gate failed"));
}

TEST(Tasks, AnObservedErrorIsNotLogged) {
    TestFrames t;
    {
        Gate gate;
        Task<int> task = gate.Wait();
        gate.Fail();
        t.StepFrames(1);
        // Asking for the error counts as observing it, even though nothing awaited the task or
        // called Result().
        EXPECT_TRUE(task.Error() != nullptr);
    }
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Error, "Unhandled"), 0u);
}

TEST(Tasks, ManyChainedImmediateAwaitsDoNotGrowTheStack) {
    TestFrames t;
    auto leaf = []() -> Task<int> {
        co_return 1;
    };
    auto chain = [&]() -> Task<int> {
        int sum = 0;
        for (int i = 0; i < 100000; ++i) {
            // The leaf has finished before it is awaited. If each await nested another resume on
            // the stack, this many rounds would overflow it.
            sum += co_await leaf();
        }
        co_return sum;
    };
    Task<int> total = chain();
    // No frame is stepped: with nothing to wait for, the chain ran to its end inside the call that
    // started it.
    EXPECT_EQ(total.Result(), 100000);
}

class Holder : public engine::Component {
  public:
    engine::Routine WaitTwice(Task<int> task, std::vector<std::string>& j) {
        j.push_back("start");
        co_await NextFrame();
        j.push_back("frame");
        int v = co_await task;
        j.push_back("got " + std::to_string(v));
    }
    // Uses the owner after the wait, so it must not be resumed once the component has been freed.
    Task<void> Touch(Task<int> task, std::vector<std::string>& j) {
        co_await task;
        j.push_back("touched " + Owner().Name());
    }
};

TEST(Routines, StopOnDeactivationWithAPendingWaitAndTheTaskCompletesLaterWithoutHarm) {
    std::vector<std::string> j;
    TestFrames t;
    Gate gate;
    Task<int> task = gate.Wait();
    auto& obj = t.Scene().CreateRoot("o");
    auto& owner = obj.AddComponent<Holder>();
    owner.StartRoutine(owner.WaitTwice(task, j));
    EXPECT_THAT(j, ElementsAre("start")) << "the first step runs at once";
    t.StepFrames(1);
    EXPECT_THAT(j, ElementsAre("start", "frame"));
    EXPECT_EQ(owner.RunningRoutineCount(), 1u);
    // Deactivation ends the routine at once, without a frame. The task it was waiting for belongs
    // to nobody's routine and carries on.
    obj.SetActive(false);
    EXPECT_EQ(owner.RunningRoutineCount(), 0u);
    gate.Open(5);
    t.StepFrames(2);
    // The gate has opened by now, yet no "got 5" follows: the stopped routine is not resumed by
    // the task's completion.
    EXPECT_THAT(j, ElementsAre("start", "frame"));
    EXPECT_EQ(task.Result(), 5);
}

TEST(Routines, AnErrorEscapingARoutineIsLoggedWithItsOwner) {
    TestFrames t;
    struct Thrower : engine::Component {
        engine::Routine Boom() {
            co_await NextFrame();
            throw std::runtime_error("boom");
        }
    };
    auto& c = t.Scene().CreateRoot("thrower").AddComponent<Thrower>();
    c.StartRoutine(c.Boom());
    t.StepFrames(2);
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Error, "Unhandled error in a routine of thrower"), 1u);
    EXPECT_EQ(c.RunningRoutineCount(), 0u);
}

TEST(Routines, WaitSecondsFollowsScaledTime) {
    TestFrames t;
    struct Waiter : engine::Component {
        engine::Routine Run(double& at) {
            co_await engine::WaitSeconds(1.0);
            at = GetFrameLoop().UnscaledTimeSinceStart();
        }
    };
    auto& w = t.Scene().CreateRoot("w").AddComponent<Waiter>();
    double at = -1;
    // At double speed one scaled second takes half a real one. With the frame stepped first, the
    // wait ends near 0.52 s of unscaled time, below the 0.6 limit; -1 would mean it never ended.
    t.GetFrameLoop().SetTimeScale(2.0);
    t.StepFrames(1);
    w.StartRoutine(w.Run(at));
    t.RunFor(0.6);
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 0.6);
}

TEST(BoundTasks, AreNeverResumedIntoADestroyedComponent) {
    std::vector<std::string> j;
    TestFrames t;
    Gate gate;
    Task<int> source = gate.Wait();
    auto& obj = t.Scene().CreateRoot("bound");
    auto& owner = obj.AddComponent<Holder>();
    Task<void> touch = owner.Touch(source, j);
    // Ties the task to the component's own scope, so that destroying the component cancels it.
    touch.OwnedBy(owner.Tasks());
    engine::Destroy(obj);
    t.StepFrames(1);
    // The component has already been freed at the end of the frame above, so a resume now would
    // read a dead owner.
    gate.Open(1);
    t.StepFrames(2);
    EXPECT_TRUE(j.empty());
    EXPECT_TRUE(touch.IsCancelled());
}

TEST(TaskScopes, ClosingCancelsWhatStillRunsLeavesFinishedTasksAloneAndTheScopeStaysUsable) {
    TestFrames t;
    Gate running;
    Gate finishing;
    engine::TaskScope scope;
    Task<int> stillRunning = running.Wait();
    Task<int> finished = finishing.Wait();
    stillRunning.OwnedBy(scope);
    finished.OwnedBy(scope);
    Task<int>::FromResult(3).OwnedBy(scope);  // done already: nothing to hold
    EXPECT_EQ(scope.Count(), 2u);
    finishing.Open(7);
    t.StepFrames(1);
    // A task that finishes leaves the scope by itself, so the later Close finds only the one still
    // running.
    EXPECT_EQ(scope.Count(), 1u);

    scope.Close();
    EXPECT_TRUE(stillRunning.IsCancelled());
    EXPECT_EQ(finished.Result(), 7);
    EXPECT_EQ(scope.Count(), 0u);

    Gate later;
    // Closing is not final: a task bound afterwards is held and allowed to finish as usual.
    Task<int> again = later.Wait();
    again.OwnedBy(scope);
    later.Open(1);
    t.StepFrames(1);
    EXPECT_EQ(again.Result(), 1);
}

TEST(Shutdown, DestroysTasksStillSuspended) {
    auto t = std::make_unique<TestFrames>();
    Gate gate;
    Task<int> pending = gate.Wait();
    Task<void> delay = engine::Delay(std::chrono::seconds(100));
    t.reset();  // LeakSanitizer fails the run if a frame is left behind
    // The handles outlive the engine, and their status can still be read after it is gone.
    EXPECT_TRUE(pending.IsCancelled());
    EXPECT_TRUE(delay.IsCancelled());
}

}  // namespace
