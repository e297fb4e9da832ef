/*
 * Checks that an exception thrown in one step of a frame is logged with the component it came
 * from, while the rest of the frame still runs. A Thrower breaks in a chosen step once armed; a
 * Witness and a doomed object, created after it, record whether their own steps were reached. The
 * parameterized test lets one clean frame pass, arms the thrower, queues the doomed object for
 * destruction and steps again. The last test checks the same separation between two tasks, where
 * the error ends up in the failed task.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "tests/support/frame_harness.h"

using engine::LogLevel;
using engine::Routine;
using engine::SceneObject;
using engine::Task;
using engine::WaitUntil;
using engine::WeakRef;
using testing::Contains;
using testing_support::Recorder;
using testing_support::TestFrames;

namespace {

// Throws from the step its test arms.
class Thrower : public engine::Component {
  public:
    enum class Kind { Condition, FirstFrame, Frame, Destroy, DelayedCall };
    explicit Thrower(Kind kind) : kind_(kind) {}

    // Looks at armed alone and not at kind_, so this condition can throw in the other cases too.
    // That is why the test counts the case's own text rather than all errors.
    Routine WaitOnABrokenCondition() {
        co_await WaitUntil([this]() -> bool {
            if (armed) {
                throw std::runtime_error("condition broke");
            }
            return false;
        });
    }
    void OnFirstFrame() override { Throw(Kind::FirstFrame, "first frame broke"); }
    void OnFrame() override { Throw(Kind::Frame, "frame broke"); }
    void OnDestroy() override { Throw(Kind::Destroy, "destroy broke"); }
    void Call() { Throw(Kind::DelayedCall, "call broke"); }

    bool armed = false;

  private:
    // Each step passes its own kind, so a component breaks only in the step it was built for, and
    // only once armed.
    void Throw(Kind kind, const char* message) {
        if (armed && kind == kind_) {
            throw std::runtime_error(message);
        }
    }
    Kind kind_;
};

// Made after the thrower: comes after it in every step, so it shows whether the frame went on.
class Witness : public engine::Component {
  public:
    explicit Witness(std::vector<std::string>& journal) : journal_(&journal) {}
    void OnFrame() override { journal_->push_back("witness.frame"); }
    // Takes go by reference so that the condition sees the test's later change; a copy would stay
    // false and the wait would never end.
    Routine Wait(const bool& go) {
        co_await WaitUntil([&go] { return go; });
        journal_->push_back("waiter.done");
    }

  private:
    std::vector<std::string>* journal_;
};

struct Scenery {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    Thrower* thrower = nullptr;
    SceneObject* doomed = nullptr;
    bool go = false;
};

struct ThrowCase {
    const char* name;
    Thrower::Kind kind;
    // Arranges whatever the step needs in order to happen in the next frame; steps that come every
    // frame need nothing.
    void (*arm)(Scenery&);
    const char* logged;
};

void PrintTo(const ThrowCase& c, std::ostream* os) {
    *os << c.name;
}

class AnErrorInOneStep : public testing::TestWithParam<ThrowCase> {};

TEST_P(AnErrorInOneStep, IsLoggedWithItsComponentAndTheFrameGoesOn) {
    const ThrowCase& c = GetParam();
    Scenery s;
    SceneObject& thrower = s.t.Scene().CreateRoot("thrower");
    s.thrower = &thrower.AddComponent<Thrower>(c.kind);
    s.thrower->StartRoutine(s.thrower->WaitOnABrokenCondition());
    s.doomed = &s.t.Scene().CreateRoot("doomed");
    s.doomed->AddComponent<Recorder>(s.j, "doomed");
    auto& witness = s.t.Scene().CreateRoot("witness").AddComponent<Witness>(s.j);
    witness.StartRoutine(witness.Wait(s.go));
    // An unarmed frame first: it uses up the first-frame steps and leaves both conditions waiting.
    s.t.StepFrames(1);
    // From here on an entry can only come from the frame with the error.
    s.j.clear();

    WeakRef<SceneObject> doomedRef(s.doomed);
    s.thrower->armed = true;
    // Runs before the doomed object is destroyed below, so in the destroy case the thrower's
    // object is queued first and its OnDestroy throws ahead of the doomed one's.
    c.arm(s);
    s.go = true;
    engine::Destroy(*s.doomed);
    s.t.StepFrames(1);

    EXPECT_EQ(s.t.Logs().Count(LogLevel::Error, c.logged), 1u) << c.logged;
    EXPECT_THAT(s.j, Contains("witness.frame"));
    EXPECT_THAT(s.j, Contains("waiter.done"));
    EXPECT_THAT(s.j, Contains("doomed.destroy"));
    // Nothing pending, no object by that name and an empty weak reference together show that the
    // batch of destructions was carried through to its end.
    EXPECT_EQ(s.t.GetFrameLoop().PendingDestroyCount(), 0u);
    EXPECT_EQ(s.t.Scene().Find("doomed"), nullptr);
    EXPECT_TRUE(doomedRef.IsNone());
    s.j.clear();
    // One more frame, to show that the error did not stop the loop for good.
    s.t.StepFrames(1);
    EXPECT_THAT(s.j, Contains("witness.frame"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AnErrorInOneStep,
    testing::Values(
        ThrowCase{"AWaitCondition", Thrower::Kind::Condition, [](Scenery&) {},
                  "Unhandled error in a routine of thrower.Thrower: std::runtime_error: condition broke"},
        ThrowCase{"AFirstFrameStep", Thrower::Kind::FirstFrame,
                  [](Scenery& s) {
                      // The original thrower had its first frame unarmed, so a fresh one is added,
                      // and armed at once, to have a first frame still ahead of it.
                      s.thrower->Owner().AddComponent<Thrower>(Thrower::Kind::FirstFrame).armed = true;
                  },
                  "Unhandled error in thrower.Thrower.OnFirstFrame: std::runtime_error: first frame broke"},
        ThrowCase{"AnEveryFrameStep", Thrower::Kind::Frame, [](Scenery&) {},
                  "Unhandled error in thrower.Thrower.OnFrame: std::runtime_error: frame broke"},
        ThrowCase{"ADestroyStepEarlierInTheBatch", Thrower::Kind::Destroy,
                  [](Scenery& s) { engine::Destroy(s.thrower->Owner()); },
                  "Unhandled error in thrower.Thrower.OnDestroy: std::runtime_error: destroy broke"},
        ThrowCase{"ADelayedCall", Thrower::Kind::DelayedCall,
                  [](Scenery& s) { s.thrower->CallLater(&Thrower::Call, 0); },
                  "Unhandled error in a delayed call of thrower.Thrower: std::runtime_error: call broke"}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

TEST(AThrowingCondition, FailsOnlyItsOwnTaskWithTheError) {
    TestFrames t;
    bool armed = false;
    // The captures live in the lambda object and not in the coroutine frame, so the lambda is kept
    // in a named variable that outlives the task.
    auto broken = [&]() -> Task<void> {
        co_await WaitUntil([&]() -> bool {
            if (armed) {
                throw std::invalid_argument("no such state");
            }
            return false;
        });
    };
    auto fine = [&]() -> Task<int> {
        // Waits on the same flag, so this task becomes ready in the very frame in which the other
        // condition throws.
        co_await WaitUntil([&] { return armed; });
        co_return 7;
    };
    Task<void> a = broken();
    Task<int> b = fine();
    t.StepFrames(1);
    armed = true;
    t.StepFrames(1);
    ASSERT_TRUE(a.IsFailed());
    // The description is the exception's type name followed by its message.
    EXPECT_EQ(engine::DescribeError(a.Error()), "std::invalid_argument: no such state");
    EXPECT_EQ(b.Result(), 7);
}

}  // namespace
