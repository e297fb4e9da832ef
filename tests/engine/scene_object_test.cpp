#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    EXPECT_THAT(j, ElementsAre("a.create", "a.enable"));
    t.StepFrames(2);
    EXPECT_THAT(j, ElementsAre("a.create", "a.enable", "a.first", "a.frame", "a.frame"));
}

TEST(Lifecycle, InactiveParentHoldsBackCreationUntilActivatedThenParentFirst) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& parent = t.Scene().CreateRoot("p");
    parent.SetActive(false);
    parent.AddComponent<Recorder>(j, "p");
    auto& child = parent.CreateChild("c");
    child.AddComponent<Recorder>(j, "c");
    auto& off = parent.CreateChild("off");
    off.SetActive(false);
    off.AddComponent<Recorder>(j, "off");
    t.StepFrames(1);
    EXPECT_TRUE(j.empty());
    parent.SetActive(true);
    EXPECT_THAT(j, ElementsAre("p.create", "p.enable", "c.create", "c.enable"));
    j.clear();
    parent.SetActive(false);
    parent.SetActive(true);
    EXPECT_THAT(j, ElementsAre("p.disable", "c.disable", "p.enable", "c.enable"));
    j.clear();
    t.StepFrames(1);
    EXPECT_THAT(j, ElementsAre("p.first", "c.first", "p.frame", "c.frame"));
}

TEST(Lifecycle, InstantiateUnderActiveAndInactiveParents) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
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
    EXPECT_TRUE(made.ActiveSelf());
    EXPECT_FALSE(made.ActiveInHierarchy());
}

TEST(Lifecycle, DestroyIsDeferredToFrameEndAndSkipsFromTheCall) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& parent = t.Scene().CreateRoot("p");
    auto& child = parent.CreateChild("c");
    auto* rec = &child.AddComponent<Recorder>(j, "c");
    WeakRef<SceneObject> childRef(child);
    WeakRef<Recorder> recRef(rec);
    t.StepFrames(1);
    j.clear();
    engine::Destroy(child);
    EXPECT_TRUE(childRef.IsNone());
    EXPECT_TRUE(recRef.IsNone());
    EXPECT_EQ(parent.ChildCount(), 1u) << "still in the tree until the end of the frame";
    t.StepFrames(1);
    EXPECT_THAT(j, ElementsAre("c.disable", "c.destroy")) << "no every-frame step after Destroy";
    EXPECT_EQ(parent.ChildCount(), 0u);
}

TEST(Lifecycle, DestroyBeforeFirstFrameNeverRunsFirstFrame) {
    std::vector<std::string> j;  // outlives the engine, whose shutdown still records
    TestFrames t;
    auto& o = t.Scene().CreateRoot("o");
    o.AddComponent<Recorder>(j, "o");
    engine::Destroy(o);
    t.StepFrames(2);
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
    EXPECT_EQ(leaf.GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(leaf.GetComponentInParent<Recorder>(), &atMid);
    EXPECT_EQ(root.GetComponentInParent<Recorder>(), &atRoot);
    EXPECT_EQ(t.Scene().Find("r/m/l"), &leaf);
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
    ev.AddListener(a, &Listener::Hit);
    ev.AddListener(b, &Listener::Hit);
    ev.Invoke(1);
    engine::Destroy(bObj);
    ev.Invoke(2);
    EXPECT_EQ(a.got, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.got, (std::vector<int>{1}));
    EXPECT_EQ(ev.ListenerCount(), 1u);
}

TEST(Events, DispatchIteratesASnapshot) {
    TestFrames t;
    engine::Event<> ev;
    int calls = 0;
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
    keep.CallLater(&Delayed::Fire, 0.05);
    gone.CallLater(&Delayed::Fire, 0.05);
    t.StepFrames(1);
    engine::Destroy(goneObj);
    t.StepFrames(2);
    EXPECT_TRUE(keep.fired.empty());
    t.StepFrames(2);
    ASSERT_EQ(keep.fired.size(), 1u);
    EXPECT_GE(keep.fired[0], 0.05 - 1e-9);
}

TEST(Scenes, BackgroundLoadHeldBackSwitchesOnceAllowed) {
    struct Case {
        const char* name;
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
        op->SetAllowActivation(true);
        t.StepFrames(1);
        EXPECT_TRUE(op->IsDone());
        EXPECT_FLOAT_EQ(op->Progress(), 1.0f);
        EXPECT_EQ(t.GetScenes().ActiveScene()->Name(), "catalog");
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
    t.SetFrameHooks(nullptr);
    ASSERT_FALSE(renders.seen.empty());
    EXPECT_EQ(renders.seen.front(), "splash");
    EXPECT_EQ(renders.seen.back(), "catalog after its first step");
    EXPECT_THAT(renders.seen, testing::Not(testing::Contains("catalog"))) << "no frame before its first step";
}

}  // namespace
