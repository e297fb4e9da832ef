/*
 * Checks in what order waiting routines, delayed calls and conditions go on, and that none takes
 * another step once it is stopped or its object destroyed. Components write their steps into a
 * journal of strings, the test advances a virtual frame loop, and the journal is then compared
 * with the expected order. The journal is declared before the frame loop in each test that uses
 * one, because the components keep a pointer to it and die with the loop. Much depends on the
 * order in which waits are created: it decides between timers due together and between conditions
 * checked in one pass. The parameterised tests repeat one check over several ways to stop, wait or
 * destroy.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "tests/support/frame_harness.h"

using engine::NextFrame;
using engine::Routine;
using engine::SceneObject;
using engine::WaitSeconds;
using engine::WaitUntil;
using testing::ElementsAre;
using testing_support::TestFrames;

namespace {

// Keeps a journal of its routines' steps.
class Stepper : public engine::Component {
  public:
    // Keeps the address only, so the journal must outlive the component.
    explicit Stepper(std::vector<std::string>& journal) : journal_(&journal) {}

    // The name is taken by value because the routine still needs it after the wait, when a
    // caller's temporary would be gone. A ".start" without a ".done" in the journal means the
    // routine never got past its wait.
    Routine WaitFor(double seconds, std::string name) {
        Note(name + ".start");
        co_await WaitSeconds(seconds);
        Note(name + ".done");
    }
    Routine UntilThen(std::function<bool()> condition, std::string name) {
        Note(name + ".start");
        co_await WaitUntil(std::move(condition));
        Note(name + ".done");
    }
    // Never ends by itself: one step per frame until it is stopped or its object is destroyed.
    Routine EveryFrame() {
        for (;;) {
            Note(Owner().Name() + ".step");
            co_await NextFrame();
        }
    }
    void Note(std::string text) { journal_->push_back(std::move(text)); }

    // Delayed call: swaps the waiting routine for one that waits much longer.
    void Swap() {
        Note("swap");
        // Must come before the new routine starts, or it would stop that one as well. Swap is
        // called by a timer and is not itself a routine, so it runs on after this line.
        StopAllRoutines();
        StartRoutine(WaitFor(100, "long"));
    }

  private:
    std::vector<std::string>* journal_;
};

// A component whose every-frame step runs a hook set by the test.
class FrameHook : public engine::Component {
  public:
    void OnFrame() override {
        if (hook) {
            // The hook is taken out of the member before it is called, so it runs once only and
            // may destroy objects or set a new hook without pulling away the function being run.
            std::exchange(hook, nullptr)();
        }
    }
    std::function<void()> hook;
};

// --- A condition that stops its own routine ---

enum class When { AtOnce, InALaterFrame };
struct SelfStopCase {
    const char* name;
    // A plain function pointer, so the table's lambdas cannot capture and get all they need from
    // the argument.
    void (*stop)(Stepper&);
};

// Tables print as their case names.
void PrintTo(const SelfStopCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(When when, std::ostream* os) {
    *os << (when == When::AtOnce ? "AtOnce" : "InALaterFrame");
}

class ConditionStopsItsRoutine : public testing::TestWithParam<std::tuple<SelfStopCase, When>> {};

// The condition stops its own routine and then claims to hold. If the engine believed it,
// "self.done" would appear in the journal, or a destroyed routine would be resumed. The second
// routine shows that the pass over the waiting conditions survives one of them vanishing in the
// middle.
TEST_P(ConditionStopsItsRoutine, TheRoutineEndsThereAndTheOtherWaitersGoOn) {
    auto [c, when] = GetParam();
    std::vector<std::string> j;
    TestFrames t;
    auto& self = t.Scene().CreateRoot("self").AddComponent<Stepper>(j);
    auto& other = t.Scene().CreateRoot("other").AddComponent<Stepper>(j);
    // One of the cases destroys the component, after which the plain reference may no longer be
    // used; the weak one can be asked first.
    engine::WeakRef<Stepper> selfRef(self);
    // When armed from the start, the condition stops the routine at its first check; otherwise it
    // answers false until the first frame is over.
    bool armed = when == When::AtOnce;
    self.StartRoutine(self.UntilThen(
        [&] {
            if (!armed) {
                return false;
            }
            c.stop(self);
            return true;  // claims to hold although it stopped its routine
        },
        "self"));
    bool go = false;
    // Started second, so it waits behind the routine that stops itself and would be the one
    // skipped if the pass lost its place.
    other.StartRoutine(other.UntilThen([&] { return go; }, "other"));
    t.StepFrames(1);
    // Both flags change between the same two frames, so in the later-frame case the stop and the
    // other routine's release fall into one pass.
    armed = true;
    go = true;
    t.StepFrames(2);
    EXPECT_THAT(j, ElementsAre("self.start", "other.start", "other.done"));
    if (selfRef) {  // not when it destroyed its object
        EXPECT_EQ(selfRef->RunningRoutineCount(), 0u);
    }
}

// Four ways to stop at two moments make eight tests, with names such as
// DestroysItsObjectAtTheFirstCheck.
INSTANTIATE_TEST_SUITE_P(Stops, ConditionStopsItsRoutine,
                         testing::Combine(testing::Values(SelfStopCase{"StopAllRoutines",
                                                                       [](Stepper& s) {
                                                                           s.StopAllRoutines();
                                                                       }},
                                                          SelfStopCase{"DeactivatesItsObject",
                                                                       [](Stepper& s) {
                                                                           s.Owner().SetActive(false);
                                                                       }},
                                                          SelfStopCase{"DisablesItsComponent",
                                                                       [](Stepper& s) {
                                                                           s.SetEnabled(false);
                                                                       }},
                                                          SelfStopCase{"DestroysItsObject",
                                                                       [](Stepper& s) {
                                                                           Destroy(s.Owner());
                                                                       }}),
                                          testing::Values(When::AtOnce, When::InALaterFrame)),
                         [](const testing::TestParamInfo<std::tuple<SelfStopCase, When>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == When::AtOnce ? "AtTheFirstCheck"
                                                                             : "InALaterFrame");
                         });

// --- Timers ---

TEST(Timers, ADelayedCallThatSwapsTheWaitingRoutineDoesNotFireTheNewWaitEarly) {
    std::vector<std::string> j;
    TestFrames t;
    auto& s = t.Scene().CreateRoot("s").AddComponent<Stepper>(j);
    // Created before the routine's timer and due at the same time, so the call runs first and
    // finds the routine still waiting.
    s.CallLater(&Stepper::Swap, 1.0);
    s.StartRoutine(s.WaitFor(1.0, "short"));  // due with the call, after it; its frame is freed by the swap
    t.RunFor(2);
    EXPECT_THAT(j, ElementsAre("short.start", "swap", "long.start"));
    // The long wait starts at about 1 s and lasts 100 s, so it ends at about 101 s, which is 2 +
    // 99. Had it been taken for the short wait it replaced, "long.done" would already stand in the
    // journal checked above.
    t.RunFor(99);
    EXPECT_THAT(j, ElementsAre("short.start", "swap", "long.start", "long.done"));
    EXPECT_GE(t.GetFrameLoop().TimeSinceStart(), 101 - 1e-6);
}

TEST(Timers, TimersDueInOneFrameFireByDueTimeThenCreationOrder) {
    std::vector<std::string> j;
    TestFrames t;
    auto& s = t.Scene().CreateRoot("s").AddComponent<Stepper>(j);
    t.StepFrames(1);
    // Created in the order c, a, d, b. Due times put a (0.10) and b (0.20) first; c and d tie at
    // 0.30, and c goes first because it was created first.
    for (auto [name, at] : {std::pair{"c", 0.30}, {"a", 0.10}, {"d", 0.30}, {"b", 0.20}}) {
        s.Owner().CreateChild(name).AddComponent<Stepper>(j).StartRoutine(
            s.Owner().FindChild(name)->GetComponent<Stepper>()->WaitFor(at, name));
    }
    // Drops the ".start" notes so that only the order of firing is compared.
    j.clear();
    // With the frame's own length on top, the time passed is more than 0.30 s, enough for the
    // latest timers.
    t.Clock().Advance(std::chrono::milliseconds(300));
    t.StepFrames(1);  // one frame of over 0.3 s: all four are due in the same pass
    EXPECT_THAT(j, ElementsAre("a.done", "b.done", "c.done", "d.done"));
}

// The routine counts one step when it starts and one in each of the three frames, which makes 4.
// If a zero wait begun during the timer pass were due in that same pass, the loop would go round
// without end.
TEST(Timers, AWaitOfNoTimeStartedWhileTimersFireWaitsForTheNextFrame) {
    TestFrames t;
    struct Spinner : engine::Component {
        Routine Spin(int& steps) {
            for (;;) {
                ++steps;
                co_await WaitSeconds(0);
            }
        }
    };
    auto& s = t.Scene().CreateRoot("s").AddComponent<Spinner>();
    int steps = 0;
    s.StartRoutine(s.Spin(steps));
    t.StepFrames(3);
    EXPECT_EQ(steps, 4);
}

// --- Waits of no sensible length ---

enum class TimerKind { WaitSeconds, CallLater };

// One timer on its own object; notes its name when it fires.
class Timed : public engine::Component {
  public:
    Timed(std::vector<std::string>& journal, std::string name) : journal_(&journal), name_(std::move(name)) {}
    // Both kinds of timer end in the same journal entry, so one expected order serves for both.
    void Start(TimerKind kind, double seconds) {
        if (kind == TimerKind::CallLater) {
            CallLater(&Timed::Fire, seconds);
        } else {
            StartRoutine(WaitThenFire(seconds));
        }
    }
    void Fire() { journal_->push_back(name_); }

  private:
    Routine WaitThenFire(double seconds) {
        // If the wait never comes due, the routine stays suspended here and nothing is noted.
        co_await WaitSeconds(seconds);
        Fire();
    }
    std::vector<std::string>* journal_;
    std::string name_;
};

struct OddWait {
    const char* name;
    double seconds;
    // True for NaN and the negative waits, minus infinity included, which count as already due;
    // false for plus infinity.
    bool fires;  // at the next frame; otherwise never
};

void PrintTo(const OddWait& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(TimerKind kind, std::ostream* os) {
    *os << (kind == TimerKind::CallLater ? "CallLater" : "WaitSeconds");
}

class OddWaits : public testing::TestWithParam<std::tuple<TimerKind, OddWait>> {};

// A NaN compares false with every number, so one kept as a due time could spoil the order of the
// whole timer heap. The ordinary timers around the odd one show that their order holds.
TEST_P(OddWaits, ComeDueAtTheNextFrameOrNeverAndLeaveTheOtherTimersInOrder) {
    auto [kind, odd] = GetParam();
    std::vector<std::string> j;
    TestFrames t;
    auto& root = t.Scene().CreateRoot("timers");
    t.StepFrames(1);
    // The odd one second: it sits in the timer heap above the later, earlier-due "b".
    for (auto [name, seconds] :
         {std::pair{"a", 0.10}, {"odd", odd.seconds}, {"c", 0.30}, {"d", 0.40}, {"e", 0.50}, {"b", 0.05}}) {
        root.CreateChild(name).AddComponent<Timed>(j, name).Start(kind, seconds);
    }
    // One frame is too short for any of the ordinary waits, the shortest being 0.05 s, so only the
    // odd one can have fired.
    t.StepFrames(1);
    EXPECT_EQ(j, odd.fires ? std::vector<std::string>{"odd"} : std::vector<std::string>{});
    // Long enough for the last ordinary timer at 0.50 s; an infinite wait must still be missing
    // from the journal afterwards.
    t.RunFor(1);
    std::vector<std::string> expected = {"b", "a", "c", "d", "e"};
    if (odd.fires) {
        // It fired a frame before the others, so it stands in front.
        expected.insert(expected.begin(), "odd");
    }
    EXPECT_EQ(j, expected);
}

// Two kinds of timer with four odd lengths give eight tests, with names such as CallLaterOfNaN.
INSTANTIATE_TEST_SUITE_P(
    Waits, OddWaits,
    testing::Combine(testing::Values(TimerKind::WaitSeconds, TimerKind::CallLater),
                     testing::Values(OddWait{"NaN", std::numeric_limits<double>::quiet_NaN(), true},
                                     OddWait{"Negative", -1, true},
                                     OddWait{"MinusInfinity", -std::numeric_limits<double>::infinity(), true},
                                     OddWait{"Infinity", std::numeric_limits<double>::infinity(), false})),
    [](const testing::TestParamInfo<std::tuple<TimerKind, OddWait>>& info) {
        return std::string(std::get<0>(info.param) == TimerKind::CallLater ? "CallLater" : "WaitSeconds") +
               "Of" + std::get<1>(info.param).name;
    });

// --- Routines of a destroyed object ---

struct DestroyCase {
    const char* name;
    // Starts the victim's routine and arranges its object to be destroyed in frame 2, before the step
    // that would resume it, and notes "destroy" in the journal then.
    void (*arrange)(TestFrames&, Stepper& victim, SceneObject& killer, std::vector<std::string>& j);
};

void PrintTo(const DestroyCase& c, std::ostream* os) {
    *os << c.name;
}

class DestroyedObjectRoutines : public testing::TestWithParam<DestroyCase> {};

// The victim may note steps before it is destroyed but none after, so "destroy" has to be the last
// entry.
TEST_P(DestroyedObjectRoutines, TakeNoStepFromTheDestroyCallOn) {
    std::vector<std::string> j;
    TestFrames t;
    auto& victim = t.Scene().CreateRoot("victim").AddComponent<Stepper>(j);
    auto& killer = t.Scene().CreateRoot("killer");
    t.StepFrames(1);
    GetParam().arrange(t, victim, killer, j);
    t.StepFrames(3);
    // Taking the last entry of an empty journal would be undefined, so the test ends here if
    // nothing was noted.
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back(), "destroy") << testing::PrintToString(j);
    // Only the killer is left, which shows that the victim's object was really removed and not
    // just silent.
    EXPECT_EQ(t.Scene().RootCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    DestroyedFrom, DestroyedObjectRoutines,
    testing::Values(
        DestroyCase{"AnEveryFrameStepBeforeTheNextFrameWaits",
                    [](TestFrames&, Stepper& victim, SceneObject& killer, std::vector<std::string>& j) {
                        victim.StartRoutine(victim.EveryFrame());
                        // Frame steps run before the routines waiting for the next frame go on, so
                        // the victim is destroyed with its resume still to come in the same frame.
                        killer.AddComponent<FrameHook>().hook = [&j, &victim] {
                            j.push_back("destroy");
                            Destroy(victim.Owner());
                        };
                    }},
        DestroyCase{"ADelayedCallDueWithTheRoutinesTimer",
                    [](TestFrames&, Stepper& victim, SceneObject& killer, std::vector<std::string>& j) {
                        struct Killer : engine::Component {
                            void Kill() {
                                // Noted before the destruction, so even a step the victim took
                                // during that call would come after it in the journal.
                                journal->push_back("destroy");
                                Destroy(*target);
                            }
                            std::vector<std::string>* journal;
                            SceneObject* target;
                        };
                        auto& k = killer.AddComponent<Killer>();
                        // The component is created without arguments and its pointers have no
                        // initial value, so both must be set before the call can come due.
                        k.journal = &j;
                        k.target = &victim.Owner();
                        // The call is created before the victim's timer with the same 0.01 s, so
                        // it fires first and destroys a routine whose timer is due in that very
                        // pass.
                        k.CallLater(&Killer::Kill, 0.01);
                        victim.StartRoutine(victim.WaitFor(0.01, "victim"));
                    }},
        DestroyCase{"AnEarlierConditionInTheSamePass",
                    [](TestFrames&, Stepper& victim, SceneObject& killer, std::vector<std::string>& j) {
                        // The killer's routine is started first, so its condition is checked
                        // before the victim's in each pass.
                        auto& k = killer.AddComponent<Stepper>(j);
                        // Each condition is checked once at once, then once per frame.
                        k.StartRoutine(k.UntilThen(
                            [&j, &victim, checks = 0]() mutable {
                                // The first check happens at the start and the second in the next
                                // frame's pass. The victim's condition would hold at its own
                                // second check, in that same pass, had the victim not just been
                                // destroyed.
                                if (++checks == 2) {
                                    j.push_back("destroy");
                                    Destroy(victim.Owner());
                                }
                                return false;
                            },
                            "killer"));
                        victim.StartRoutine(
                            victim.UntilThen([checks = 0]() mutable { return ++checks >= 2; }, "victim"));
                    }}),
    [](const testing::TestParamInfo<DestroyCase>& info) { return std::string(info.param.name); });

}  // namespace
