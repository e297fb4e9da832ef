/*
 * Drives scene objects, components, events and scene switches through a stepped frame loop and
 * compares what ran with an expected journal. Components append entries such as "c.disable" to a
 * vector the test owns, and most assertions compare the whole vector, so a missing, repeated or
 * misplaced step fails alike. Activation steps show up within the call that causes them, while
 * first-frame, per-frame and destroy steps wait for StepFrames. Many tests clear the journal
 * between phases so that each assertion covers one phase. The small components defined here call
 * back into the engine from their own lifecycle steps, to check that such re-entrant changes leave
 * it consistent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/scene.h"
#include "tests/support/frame_harness.h"

using engine::SceneObject;
using engine::WeakRef;
using testing::ElementsAre;
using testing_support::Recorder;
using testing_support::TestFrames;

namespace {

TEST(Lifecycle, AddingToAnActiveObjectCreatesAndEnablesAtOnceAndRunsFirstFrameBeforeEveryFrame) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& obj = t.Scene().CreateRoot("a");
    obj.AddComponent<Recorder>(j, "a");
    // No frame has been stepped yet, so both entries must come from inside AddComponent.
    EXPECT_THAT(j, ElementsAre("a.create", "a.enable"));
    t.StepFrames(2);
    // Two frames give two "a.frame" entries but a single "a.first", which precedes them both.
    EXPECT_THAT(j, ElementsAre("a.create", "a.enable", "a.first", "a.frame", "a.frame"));
}

TEST(Lifecycle, InactiveParentHoldsBackCreationUntilActivatedThenParentFirst) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& parent = t.Scene().CreateRoot("p");
    // Must come before the components are added: on an active object AddComponent would run create
    // and enable at once, and there would be nothing held back to observe.
    parent.SetActive(false);
    parent.AddComponent<Recorder>(j, "p");
    auto& child = parent.CreateChild("c");
    child.AddComponent<Recorder>(j, "c");
    auto& off = parent.CreateChild("off");
    off.SetActive(false);
    off.AddComponent<Recorder>(j, "off");
    t.StepFrames(1);
    // Even a stepped frame runs nothing for an inactive tree, so neither creation nor first-frame
    // steps happen late by way of the frame loop.
    EXPECT_TRUE(j.empty());
    parent.SetActive(true);
    // The steps run inside SetActive, with the parent finished before its child starts. "off" is
    // missing because its own flag is still false, whatever its parent's is.
    EXPECT_THAT(j, ElementsAre("p.create", "p.enable", "c.create", "c.enable"));
    j.clear();
    // A second round trip shows that creation happens once: this time there are disable and enable
    // entries but no "create". Disabling goes parent first too.
    parent.SetActive(false);
    parent.SetActive(true);
    EXPECT_THAT(j, ElementsAre("p.disable", "c.disable", "p.enable", "c.enable"));
    j.clear();
    t.StepFrames(1);
    // The first-frame steps of both objects come before either per-frame step, so an object's
    // first per-frame step can rely on the others activated with it having had their first. Being
    // switched off and on before that frame neither loses nor doubles the first-frame step.
    EXPECT_THAT(j, ElementsAre("p.first", "c.first", "p.frame", "c.frame"));
}

TEST(Lifecycle, InstantiateUnderActiveAndInactiveParents) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    // The builder holds the journal by reference and runs for both Instantiate calls below, so the
    // two copies write to the same vector.
    engine::Prefab prefab{"card", [&](SceneObject& root) {
                              root.AddComponent<Recorder>(j, "root");
                              root.CreateChild("inner").AddComponent<Recorder>(j, "inner");
                          }};
    auto& active = t.Scene().CreateRoot("list");
    engine::Instantiate(prefab, active);
    EXPECT_THAT(j, ElementsAre("root.create", "root.enable", "inner.create", "inner.enable"));
    j.clear();
    auto& hidden = t.Scene().CreateRoot("hidden");
    hidden.SetActive(false);
    auto& made = engine::Instantiate(prefab, hidden);
    EXPECT_TRUE(j.empty());
    // The copy's own flag is true; it is inactive just because "hidden" above it is. Activating
    // "hidden" is therefore what it waits for, not a call on the copy itself.
    EXPECT_TRUE(made.ActiveSelf());
    EXPECT_FALSE(made.ActiveInHierarchy());
}

TEST(Lifecycle, DestroyIsDeferredToFrameEndAndSkipsFromTheCall) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& parent = t.Scene().CreateRoot("p");
    auto& child = parent.CreateChild("c");
    // Kept as a pointer because the weak references below are made both ways, from a reference and
    // from a pointer.
    auto* rec = &child.AddComponent<Recorder>(j, "c");
    WeakRef<SceneObject> childRef(child);
    WeakRef<Recorder> recRef(rec);
    t.StepFrames(1);
    // Drops the create, enable, first and frame entries, so what is compared later stems from the
    // destroy alone.
    j.clear();
    engine::Destroy(child);
    // Weak references read as none from the Destroy call on, although the object stays in memory
    // and in its parent's list until the frame ends. Code holding one can thus not pick up an
    // object that is about to go.
    EXPECT_TRUE(childRef.IsNone());
    EXPECT_TRUE(recRef.IsNone());
    EXPECT_EQ(parent.ChildCount(), 1u) << "still in the tree until the end of the frame";
    t.StepFrames(1);
    EXPECT_THAT(j, ElementsAre("c.disable", "c.destroy")) << "no every-frame step after Destroy";
    EXPECT_EQ(parent.ChildCount(), 0u);
}

// Notes its object's name when freed; optionally destroys another object from its destroy step.
class FreedNote final : public engine::Component {
  public:
    // Keeps a reference to the vector and writes to it from the destructor, so the vector must be
    // declared before the engine that owns the component.
    FreedNote(std::vector<std::string>& freed, std::string name) : freed_(freed), name_(std::move(name)) {}
    ~FreedNote() override { freed_.push_back(name_); }
    void OnDestroy() override {
        if (alsoDestroy) {
            // Runs while destroyed objects are being flushed, so this request arrives too late for
            // the batch in progress.
            engine::Destroy(*alsoDestroy);
        }
    }
    // Null means no further destroy. The pointer is raw, so the object it names must still exist
    // when this component's destroy step runs.
    SceneObject* alsoDestroy = nullptr;

  private:
    std::vector<std::string>& freed_;
    std::string name_;
};

TEST(Lifecycle, ManySiblingsDestroyedInOneFrameLeaveTheRestInOrderAndAreFreedInTheOrderDestroyed) {
    std::vector<std::string> freed;  // outlives the engine
    TestFrames t;
    auto& list = t.Scene().CreateRoot("list");
    std::vector<SceneObject*> rows;
    for (int i = 0; i < 30; ++i) {
        rows.push_back(&list.CreateChild("c" + std::to_string(i)));
        // Each row's note carries the row's own name, so the freed list can be compared with the
        // names of the rows passed to Destroy.
        rows.back()->AddComponent<FreedNote>(freed, rows.back()->Name());
    }
    auto& root = t.Scene().CreateRoot("r");
    root.AddComponent<FreedNote>(freed, "r");
    rows[5]->GetComponent<FreedNote>()->alsoDestroy = rows[6];  // a sibling, in the next batch
    t.StepFrames(1);

    // Ten of the thirty rows and the root, deliberately out of index order and with both ends (0
    // and 29) included. Removal that relied on ascending positions, or that swapped the last row
    // into a gap, would show up in the two lists compared below.
    const std::vector<int> order = {20, 3, -1, 7, 11, 0, 29, 15, 5, 17, 9};  // -1: the root
    std::vector<std::string> expected;
    for (int i : order) {
        engine::Destroy(i < 0 ? root : *rows[static_cast<size_t>(i)]);
        expected.push_back(i < 0 ? "r" : "c" + std::to_string(i));
    }
    // c5's destroy step asks for c6 while the first batch is being flushed. It is freed after all
    // eleven objects of that batch, not right after c5, yet still within the single frame stepped
    // next.
    expected.push_back("c6");
    t.StepFrames(1);
    EXPECT_EQ(freed, expected);
    std::vector<std::string> left;
    for (size_t i = 0; i < list.ChildCount(); ++i) {
        left.push_back(list.Child(i).Name());
    }
    // Thirty rows less the ten destroyed directly and c6 leave nineteen, in the order they were
    // created.
    EXPECT_THAT(left, ElementsAre("c1", "c2", "c4", "c8", "c10", "c12", "c13", "c14", "c16", "c18", "c19",
                                  "c21", "c22", "c23", "c24", "c25", "c26", "c27", "c28"));
}

TEST(Lifecycle, DestroyBeforeFirstFrameNeverRunsFirstFrame) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& o = t.Scene().CreateRoot("o");
    o.AddComponent<Recorder>(j, "o");
    // No frame has run since the component was added, so its first-frame step is still pending
    // here.
    engine::Destroy(o);
    t.StepFrames(2);
    // Disable and destroy still run, pairing with the enable and create that already did. The
    // second frame stepped shows that the pending first-frame step is dropped rather than delayed.
    EXPECT_THAT(j, ElementsAre("o.create", "o.enable", "o.disable", "o.destroy"));
}

TEST(Lifecycle, FindsComponentsOnSelfAndNearestAncestor) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& root = t.Scene().CreateRoot("r");
    auto& mid = root.CreateChild("m");
    auto& leaf = mid.CreateChild("l");
    auto& atRoot = root.AddComponent<Recorder>(j, "r");
    auto& atMid = mid.AddComponent<Recorder>(j, "m");
    // GetComponent looks at the object itself and not at its ancestors, so the leaf finds nothing.
    EXPECT_EQ(leaf.GetComponent<Recorder>(), nullptr);
    // Both "m" and "r" have a Recorder; the nearer one wins.
    EXPECT_EQ(leaf.GetComponentInParent<Recorder>(), &atMid);
    // The root has no parent, so finding its own component shows that the search starts at the
    // object it is called on.
    EXPECT_EQ(root.GetComponentInParent<Recorder>(), &atRoot);
    EXPECT_EQ(t.Scene().Find("r/m/l"), &leaf);
}

// --- Activation changed from inside a disable or enable step ---

// Sets its object's (or its parent's) activation from its own enable or disable step, once.
class Flipper : public engine::Component {
  public:
    // Which of the two steps triggers the flip; the other one leaves the activation alone.
    enum class Hook { OnDisable, OnEnable };
    // With `parent` true the owner must have a parent, because Flip dereferences it without a
    // check.
    Flipper(Hook hook, bool parent, bool value) : hook_(hook), parent_(parent), value_(value) {}
    void OnDisable() override { Flip(Hook::OnDisable); }
    void OnEnable() override { Flip(Hook::OnEnable); }

  private:
    void Flip(Hook hook) {
        if (hook == hook_ && !done_) {
            // Set before SetActive, which can run this component's enable and disable steps again
            // from inside the call. Setting it afterwards would leave those nested steps free to
            // flip once more.
            done_ = true;
            (parent_ ? *Owner().Parent() : Owner()).SetActive(value_);
        }
    }
    Hook hook_;
    bool parent_;
    bool value_;
    bool done_ = false;
};

// Whether the journal's last enable or disable step of `name` was an enable.
bool EnabledPerJournal(const std::vector<std::string>& j, const std::string& name) {
    // Walks back from the newest entry, so the first match is the latest state. With "p.enable",
    // "c.enable", "p.disable" the answer is false for p and true for c.
    for (auto it = j.rbegin(); it != j.rend(); ++it) {
        if (*it == name + ".enable") {
            return true;
        }
        if (*it == name + ".disable") {
            return false;
        }
    }
    // A component with neither entry was not enabled. This matters where activation is undone so
    // early that a descendant's steps may not have run at all.
    return false;
}

// In each row below wantActive equals start: the test changes the parent's activation, the flipper
// changes it back from inside that change, and the flipper's call must win.
struct FlipCase {
    const char* name;
    Flipper::Hook hook;
    bool onChild;     // the flipper sits on the child and flips the parent
    bool start;       // the parent's activation before the test flips it
    bool wantActive;  // the final state
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the bytes of the struct.
void PrintTo(const FlipCase& c, std::ostream* os) {
    *os << c.name;
}

class ActivationFromALifecycleStep : public testing::TestWithParam<FlipCase> {};

TEST_P(ActivationFromALifecycleStep, LeavesEveryComponentAgreeingWithItsObject) {
    const FlipCase& c = GetParam();
    std::vector<std::string> j;
    TestFrames t;
    auto& parent = t.Scene().CreateRoot("p");
    // Set before any component is added. If true, the components are created and enabled as they
    // are added; if false, they wait for the SetActive call that the test is about.
    parent.SetActive(c.start);
    auto& child = parent.CreateChild("c");
    (c.onChild ? child : parent).AddComponent<Flipper>(c.hook, c.onChild, c.start);
    parent.AddComponent<Recorder>(j, "p");
    child.AddComponent<Recorder>(j, "c");
    child.CreateChild("g").AddComponent<Recorder>(j, "g");
    // The change under test. With start true this disables the tree, the flipper's OnDisable calls
    // SetActive(true) before this call has returned, and the parent must end up active.
    parent.SetActive(!c.start);
    EXPECT_EQ(parent.ActiveInHierarchy(), c.wantActive);
    for (const char* name : {"p", "c", "g"}) {
        // Compares the last step each component saw with the object's final state, for the parent,
        // the child and the grandchild. An outer call that carried on with its old value after the
        // nested one would leave some of them disagreeing.
        EXPECT_EQ(EnabledPerJournal(j, name), c.wantActive) << name << ": " << testing::PrintToString(j);
    }
    j.clear();
    t.StepFrames(1);
    // Checks the frame loop as well as the journal: an active grandchild must step exactly once,
    // so one registered twice by the nested enable would fail with a count of 2.
    EXPECT_EQ(std::count(j.begin(), j.end(), "g.frame"), c.wantActive ? 1 : 0);
}

// The lambda turns each case name into the test's suffix. GoogleTest requires these to be unique
// and made of letters, digits and underscores, so names containing spaces would not do.
INSTANTIATE_TEST_SUITE_P(
    Flips, ActivationFromALifecycleStep,
    testing::Values(
        FlipCase{"OnDisableReactivatesItsObject", Flipper::Hook::OnDisable, false, true, true},
        FlipCase{"OnDisableOfAChildReactivatesItsParent", Flipper::Hook::OnDisable, true, true, true},
        FlipCase{"OnEnableDeactivatesItsObject", Flipper::Hook::OnEnable, false, false, false},
        FlipCase{"OnEnableOfAChildDeactivatesItsParent", Flipper::Hook::OnEnable, true, false, false}),
    [](const testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

// --- Objects made after destruction ---

struct LateObjectCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each tries to
    // put something under `destroyed`; `live` is there for the case that moves an existing object.
    void (*place)(SceneObject& destroyed, SceneObject& live);
};

void PrintTo(const LateObjectCase& c, std::ostream* os) {
    *os << c.name;
}

class UnderADestroyedParent : public testing::TestWithParam<LateObjectCase> {};

TEST_P(UnderADestroyedParent, IsRefusedWithAnErrorNamingTheParent) {
    std::vector<std::string> j;
    TestFrames t;
    auto& doomed = t.Scene().CreateRoot("doomed");
    auto& live = t.Scene().CreateRoot("live");
    live.AddComponent<Recorder>(j, "live");
    // Marks the object but frees it at the end of the frame, so the reference can still be passed
    // on below.
    engine::Destroy(doomed);
    try {
        GetParam().place(doomed, live);
        // Reached when nothing was thrown. The handler takes std::logic_error, so an exception of
        // an unrelated type would escape it and fail the test as well.
        ADD_FAILURE() << "placed under a destroyed parent";
    } catch (const std::logic_error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("doomed, which has been destroyed"));
    }
    t.StepFrames(2);
    // Only "live" is left: the doomed root is gone after the frames, and the refused calls left no
    // stray root behind.
    EXPECT_EQ(t.Scene().RootCount(), 1u);
    EXPECT_TRUE(live.ActiveInHierarchy());
    // In the SetParent case the refusal must come before any change to the tree, so "live" is
    // still a root.
    EXPECT_EQ(live.Parent(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Late, UnderADestroyedParent,
    testing::Values(LateObjectCase{"CreateChild",
                                   [](SceneObject& d, SceneObject&) {
                                       d.CreateChild("late");
                                   }},
                    LateObjectCase{"Instantiate",
                                   [](SceneObject& d, SceneObject&) {
                                       engine::Instantiate(engine::Prefab{"late", nullptr}, d);
                                   }},
                    LateObjectCase{"SetParent",
                                   [](SceneObject& d, SceneObject& live) {
                                       live.SetParent(&d);
                                   }}),
    [](const testing::TestParamInfo<LateObjectCase>& info) { return std::string(info.param.name); });

// --- Objects of a destroyed subtree moved before or during the flush ---

// Notes its destroy step and its freeing, and runs an action from its destroy step.
class DestroyNote final : public engine::Component {
  public:
    DestroyNote(std::vector<std::string>& journal, std::string name)
        : journal_(journal), name_(std::move(name)) {}
    // Freeing is noted apart from the destroy step, so the journal can show an object that ran its
    // step but was not released, or the reverse.
    ~DestroyNote() override { journal_.push_back(name_ + ".freed"); }
    void OnDestroy() override {
        journal_.push_back(name_ + ".destroy");
        if (action) {
            action();
        }
    }
    // Assigned after all the objects exist, because it refers to others in the tree. An empty
    // function tests false and is skipped.
    std::function<void()> action;

  private:
    std::vector<std::string>& journal_;
    std::string name_;
};

// Moves one object of a destroyed subtree: before the end of the frame, or from the destroy step of `by`.
// The tree: a live root "live", and two destroyed roots, "p" with the children "a", "b" and "c", and "q".
struct MoveCase {
    const char* name;
    const char* by;     // whose destroy step moves it; null: the test, before the end of the frame
    const char* moved;  // the object moved
    const char* to;     // its new parent; null: a root
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class MovingADestroyedObject : public testing::TestWithParam<MoveCase> {};

TEST_P(MovingADestroyedObject, NeitherSavesItNorDisturbsTheDestroy) {
    const MoveCase& c = GetParam();
    std::vector<std::string> j;  // outlives the engine
    TestFrames t;
    // Raw pointers by name. Those to the destroyed objects are used up to the flush; after it the
    // test looks up just "live" here.
    std::map<std::string, SceneObject*> tree;
    std::map<std::string, DestroyNote*> notes;
    tree["live"] = &t.Scene().CreateRoot("live");
    tree["p"] = &t.Scene().CreateRoot("p");
    for (const char* name : {"a", "b", "c"}) {
        tree[name] = &tree["p"]->CreateChild(name);
    }
    tree["q"] = &t.Scene().CreateRoot("q");
    const std::vector<std::string> doomed = {"p", "a", "b", "c", "q"};
    for (const std::string& name : doomed) {
        notes[name] = &tree[name]->AddComponent<DestroyNote>(j, name);
    }
    t.StepFrames(1);
    // Two separate requests for two roots; "a", "b" and "c" go as part of "p" without a call of
    // their own.
    engine::Destroy(*tree["p"]);
    engine::Destroy(*tree["q"]);
    SceneObject* moved = tree[c.moved];
    // A null parent makes the object a root, which is how the cases without a target try to escape
    // from "p".
    SceneObject* to = c.to ? tree[c.to] : nullptr;
    if (c.by) {
        // Copies the two pointers, since it runs later, inside the StepFrames call below, while
        // the destroyed objects are being flushed.
        notes[c.by]->action = [moved, to] {
            moved->SetParent(to);
        };
    } else {
        moved->SetParent(to);
    }
    t.StepFrames(1);

    for (const std::string& name : doomed) {
        // Exactly one of each per object. A count of 0 would mean that the move saved it from the
        // flush, 2 that it was reached through both its old and its new place.
        EXPECT_EQ(std::count(j.begin(), j.end(), name + ".destroy"), 1) << name;
        EXPECT_EQ(std::count(j.begin(), j.end(), name + ".freed"), 1) << name;
    }
    // A move that took effect would show here or in the next check: "b" made a root would give 2
    // roots, and "a" put under "live" would give it a child.
    EXPECT_EQ(t.Scene().RootCount(), 1u);
    EXPECT_EQ(tree["live"]->ChildCount(), 0u);
    // Moving a destroyed object is ignored with one warning, whereas a live object placed under a
    // destroyed parent gets an exception. When both are destroyed, as with "c" moved under "q",
    // the warning applies and nothing is thrown.
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Warning, "SetParent of " + std::string(c.moved) +
                                                            ", which has been destroyed, is ignored"),
              1u);
}

// The first four rows move the object while both destroys are still pending; the other six do it
// from a destroy step, in the middle of the flush.
INSTANTIATE_TEST_SUITE_P(
    Moves, MovingADestroyedObject,
    testing::Values(MoveCase{"ChildUnderALiveObject", nullptr, "a", "live"},
                    MoveCase{"ChildToARoot", nullptr, "b", nullptr},
                    MoveCase{"ChildUnderAnotherDestroyedObject", nullptr, "c", "q"},
                    MoveCase{"DestroyedRootUnderALiveObject", nullptr, "q", "live"},
                    MoveCase{"ChildMovesItselfToARootInItsDestroyStep", "a", "a", nullptr},
                    MoveCase{"ChildMovesItselfUnderALiveObjectInItsDestroyStep", "b", "b", "live"},
                    MoveCase{"ChildMovesASiblingNotYetRunUnderALiveObject", "a", "b", "live"},
                    MoveCase{"ChildMovesASiblingThatRanUnderOneNotYetRun", "b", "a", "c"},
                    MoveCase{"ParentMovesAChildThatRanUnderALiveObject", "p", "c", "live"},
                    MoveCase{"OneDestroyedRootMovesTheOtherUnderALiveObject", "p", "q", "live"}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Tries to make a new root in its own scene from its destroy step.
class Spawner : public engine::Component {
  public:
    Spawner(std::vector<std::string>& journal, std::string& refusal)
        : journal_(&journal), refusal_(&refusal) {}
    void OnDestroy() override {
        try {
            // If the root were allowed, its Recorder would write to the journal, so an empty
            // journal later confirms that nothing was made.
            Owner().GetScene().CreateRoot("late").AddComponent<Recorder>(*journal_, "late");
        } catch (const std::logic_error& e) {
            *refusal_ = e.what();
        }
    }

  private:
    std::vector<std::string>* journal_;
    std::string* refusal_;
};

TEST(Lifecycle, AnObjectMadeFromOnDestroyInAGoingSceneIsRefused) {
    for (bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "engine shut down" : "scene replaced");
        std::vector<std::string> j;
        std::string refusal;
        // Held by pointer so that the shutdown case can destroy the whole engine and still look at
        // the journal and the refusal, which are declared outside it.
        auto t = std::make_unique<TestFrames>();
        t->GetScenes().Register(
            "old", [&](engine::Scene& s) { s.CreateRoot("o").AddComponent<Spawner>(j, refusal); });
        t->GetScenes().Register("new", [](engine::Scene& s) { s.CreateRoot("n"); });
        t->GetScenes().LoadScene("old");
        // Gives the loaded scene a frame before it is replaced or shut down.
        t->StepFrames(1);
        if (shutdown) {
            t.reset();
        } else {
            t->GetScenes().LoadScene("new");
            t->StepFrames(3);
            EXPECT_EQ(t->GetScenes().ActiveScene()->RootCount(), 1u);
        }
        // Both ways of ending a scene must give the same message. An empty text here would mean
        // that the destroy step did not run or that CreateRoot did not throw.
        EXPECT_THAT(refusal, testing::HasSubstr("scene \"old\", which is being replaced or shut down"));
        EXPECT_TRUE(j.empty()) << testing::PrintToString(j);
    }
}

class Listener : public engine::Component {
  public:
    void Hit(int v) { got.push_back(v); }
    std::vector<int> got;
};

TEST(Events, SkipAndDropListenersWhoseOwnerWasDestroyed) {
    TestFrames t;
    engine::Event<int> ev;
    auto& a = t.Scene().CreateRoot("a").AddComponent<Listener>();
    auto& bObj = t.Scene().CreateRoot("b");
    auto& b = bObj.AddComponent<Listener>();
    // The component is passed along with the method, which lets the event tell when that
    // listener's owner has been destroyed.
    ev.AddListener(a, &Listener::Hit);
    ev.AddListener(b, &Listener::Hit);
    ev.Invoke(1);
    engine::Destroy(bObj);
    // No frame has passed since Destroy, so "b" is still in memory. It is skipped because it is
    // marked as destroyed, and that is also why b.got can still be read below.
    ev.Invoke(2);
    EXPECT_EQ(a.got, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.got, (std::vector<int>{1}));
    EXPECT_EQ(ev.ListenerCount(), 1u);
}

TEST(Events, DispatchIteratesASnapshot) {
    TestFrames t;
    engine::Event<> ev;
    int calls = 0;
    // Adds another listener on each dispatch. If the running dispatch picked it up, calls would be
    // 2 after the single Invoke.
    ev.AddListener([&] {
        ++calls;
        ev.AddListener([&] { ++calls; });
    });
    ev.Invoke();
    EXPECT_EQ(calls, 1) << "a listener added during dispatch waits for the next one";
}

class Delayed : public engine::Component {
  public:
    void Fire() { fired.push_back(GetFrameLoop().TimeSinceStart()); }
    std::vector<double> fired;
};

TEST(DelayedCall, RunsAfterTheDelayUnlessTheComponentIsDestroyed) {
    TestFrames t;
    auto& keep = t.Scene().CreateRoot("keep").AddComponent<Delayed>();
    auto& goneObj = t.Scene().CreateRoot("gone");
    auto& gone = goneObj.AddComponent<Delayed>();
    // With frames of 1/60 s the delay amounts to three frames, and both calls are scheduled before
    // the first one.
    keep.CallLater(&Delayed::Fire, 0.05);
    gone.CallLater(&Delayed::Fire, 0.05);
    t.StepFrames(1);
    engine::Destroy(goneObj);
    t.StepFrames(2);
    // Three frames in, the call has not run yet; the next two give it time to.
    EXPECT_TRUE(keep.fired.empty());
    t.StepFrames(2);
    // The exact count also shows that the call does not repeat. "gone" is not read, because its
    // object was freed with the frame after Destroy.
    ASSERT_EQ(keep.fired.size(), 1u);
    // The small allowance is for rounding in frame times that are added up.
    EXPECT_GE(keep.fired[0], 0.05 - 1e-9);
}

TEST(Scenes, BackgroundLoadHeldBackSwitchesOnceAllowed) {
    struct Case {
        const char* name;
        // With 0 the permission comes before any frame has been stepped, with 3 after the load has
        // had frames to finish while held back.
        int allowAfterFrames;
    };
    for (Case c : {Case{"allowed before it finished loading", 0}, Case{"allowed after it finished", 3}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> j;
        int built = 0;
        TestFrames t;
        t.GetScenes().Register("splash", [](engine::Scene& s) { s.CreateRoot("logo"); });
        t.GetScenes().Register("catalog", [&](engine::Scene& s) {
            ++built;
            s.CreateRoot("root").AddComponent<Recorder>(j, "root");
        });
        t.GetScenes().LoadScene("splash");
        auto op = t.GetScenes().LoadSceneInBackground("catalog");
        op->SetAllowActivation(false);
        t.StepFrames(c.allowAfterFrames);
        EXPECT_EQ(t.GetScenes().ActiveScene()->Name(), "splash");
        EXPECT_FALSE(op->IsDone());
        EXPECT_TRUE(j.empty()) << "a held-back scene runs no lifecycle step";
        op->SetAllowActivation(true);
        // Repeated on purpose: a second permission must not start another switch, which the build
        // count at the end would reveal.
        op->SetAllowActivation(true);
        t.StepFrames(1);
        EXPECT_TRUE(op->IsDone());
        EXPECT_FLOAT_EQ(op->Progress(), 1.0f);
        EXPECT_EQ(t.GetScenes().ActiveScene()->Name(), "catalog");
        // The switch frame creates and enables the new scene's objects but does not run their
        // first-frame step yet.
        EXPECT_THAT(j, ElementsAre("root.create", "root.enable"));
        t.StepFrames(3);
        EXPECT_EQ(built, 1);
    }
}

TEST(Scenes, TheFirstFrameDrawnOfASwitchedSceneComesAfterItsFirstFrameSteps) {
    // Records, at every layout-and-render step, which scene is live and whether its first-frame step has run.
    struct Renders : engine::FrameHooks {
        engine::SceneManager* scenes = nullptr;
        std::vector<std::string>* journal = nullptr;
        std::vector<std::string> seen;
        void LayoutAndRender() override {
            // The journal is the evidence that the first-frame step has run. The entries seen are
            // therefore "splash", then either a bare "catalog" (drawn too early) or the name with
            // the suffix.
            bool first = std::find(journal->begin(), journal->end(), "root.first") != journal->end();
            seen.push_back(scenes->ActiveScene()->Name() + (first ? " after its first step" : ""));
        }
    };
    std::vector<std::string> j;
    TestFrames t;
    Renders renders;
    renders.scenes = &t.GetScenes();
    renders.journal = &j;
    t.SetFrameHooks(&renders);
    t.GetScenes().Register("splash", [](engine::Scene& s) { s.CreateRoot("logo"); });
    t.GetScenes().Register("catalog",
                           [&](engine::Scene& s) { s.CreateRoot("root").AddComponent<Recorder>(j, "root"); });
    t.GetScenes().LoadScene("splash");
    auto op = t.GetScenes().LoadSceneInBackground("catalog");
    op->SetAllowActivation(false);
    t.StepFrames(2);
    op->SetAllowActivation(true);
    t.StepFrames(2);
    // The hooks object is declared after the engine and so is destroyed before it; the engine must
    // not keep the pointer.
    t.SetFrameHooks(nullptr);
    ASSERT_FALSE(renders.seen.empty());
    EXPECT_EQ(renders.seen.front(), "splash");
    EXPECT_EQ(renders.seen.back(), "catalog after its first step");
    // Contains compares whole entries, so "catalog after its first step" does not match and just a
    // bare "catalog" fails.
    EXPECT_THAT(renders.seen, testing::Not(testing::Contains("catalog"))) << "no frame before its first step";
}

}  // namespace
