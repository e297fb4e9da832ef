/*
 * Checks that an event's dispatch copes with listeners that change the listener list, or the event
 * itself, while it runs. The parameterized test registers three listeners, and the first one acts
 * on the shared Dispatch before the second has had its turn. The calls vector and the remaining
 * listener count then show who was skipped and who was dropped. Two further tests let a listener
 * destroy the event's holder and let a listener remove itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/scene.h"
#include "tests/support/frame_harness.h"

using engine::SceneObject;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::TestFrames;

namespace {

class Owned : public engine::Component {};

// Three listeners; the first one does something to the second (bound to its own object) mid-dispatch.
struct Dispatch {
    TestFrames t;
    engine::Event<int> ev;
    SceneObject* secondOwner = nullptr;
    // Filled in after the first listener is registered but before Invoke, so the case's action,
    // which reads it through Dispatch, finds the real id.
    uint64_t secondId = 0;
    std::vector<std::string> calls;
};

struct FirstListenerCase {
    const char* name;
    void (*act)(Dispatch&);
    std::vector<std::string> calls;
    // Counted after the dispatch: a listener whose owner was destroyed must be gone from the list
    // too, just like one removed by its id.
    size_t listenersLeft;
};

void PrintTo(const FirstListenerCase& c, std::ostream* os) {
    *os << c.name;
}

class EventDispatch : public testing::TestWithParam<FirstListenerCase> {};

TEST_P(EventDispatch, ListenersTakenAwayByAnEarlierOneAreSkipped) {
    const FirstListenerCase& c = GetParam();
    Dispatch d;
    d.secondOwner = &d.t.Scene().CreateRoot("second");
    auto& owner = d.secondOwner->AddComponent<Owned>();
    d.ev.AddListener([&](int) {
        d.calls.push_back("first");
        c.act(d);
    });
    d.secondId = d.ev.AddListener(owner, [&](int) { d.calls.push_back("second"); });
    d.ev.AddListener([&](int) { d.calls.push_back("third"); });
    d.ev.Invoke(1);
    EXPECT_THAT(d.calls, ElementsAreArray(c.calls));
    EXPECT_EQ(d.ev.ListenerCount(), c.listenersLeft);
}

INSTANTIATE_TEST_SUITE_P(
    FirstListener, EventDispatch,
    testing::Values(FirstListenerCase{"RemovesTheSecond",
                                      [](Dispatch& d) { d.ev.RemoveListener(d.secondId); },
                                      {"first", "third"},
                                      2},
                    FirstListenerCase{
                        "RemovesEveryListener", [](Dispatch& d) { d.ev.RemoveAllListeners(); }, {"first"}, 0},
                    FirstListenerCase{"DestroysTheSecondsOwner",
                                      [](Dispatch& d) { engine::Destroy(*d.secondOwner); },
                                      {"first", "third"},
                                      2}),
    [](const testing::TestParamInfo<FirstListenerCase>& info) { return std::string(info.param.name); });

TEST(Events, AListenerMayDestroyTheObjectThatHoldsTheEvent) {
    TestFrames t;
    struct Holder {
        engine::Event<> ev;
    };
    // Held by pointer so that a listener can delete the event in the middle of its own Invoke.
    auto holder = std::make_unique<Holder>();
    std::vector<std::string> calls;
    // A listener whose owner is gone makes the dispatch tidy up the list after its loop.
    auto& gone = t.Scene().CreateRoot("gone").AddComponent<Owned>();
    holder->ev.AddListener(gone, [&] { calls.push_back("bound"); });
    engine::Destroy(gone.Owner());
    holder->ev.AddListener([&] {
        calls.push_back("destroyer");
        // The last statement of the listener, since the event that holds this listener goes away
        // with the holder.
        holder.reset();
    });
    holder->ev.AddListener([&] { calls.push_back("after"); });
    holder->ev.Invoke();
    EXPECT_EQ(holder, nullptr);
    EXPECT_THAT(calls, ElementsAre("destroyer")) << "the event went with its holder, and its listeners";
}

TEST(Events, AListenerThatRemovesItselfFinishesItsCall) {
    TestFrames t;
    engine::Event<> ev;
    std::string seen;
    uint64_t self = 0;
    auto text = std::make_shared<std::string>("still here");
    // self is captured by reference because its value is known only once AddListener has returned;
    // text is captured by value so that the listener shares ownership of the string.
    self = ev.AddListener([&, text] {
        ev.RemoveListener(self);
        seen = *text;  // the capture must outlive the removal
    });
    // Leaves the listener's capture as the owner of the string. If the removal destroyed the
    // running listener at once, the read of *text would touch freed memory.
    text.reset();
    ev.Invoke();
    ev.Invoke();
    EXPECT_EQ(seen, "still here");
    EXPECT_EQ(ev.ListenerCount(), 0u);
}

}  // namespace
