/*
 * Checks that engine calls reserved for the main thread end the process with a message naming the
 * call when a worker thread makes them. Each case pairs the call's name with a small function that
 * makes it on a ready-made set of engine objects. The test builds those objects inside a death
 * test, runs the function on a new thread and matches the error output against the name. The
 * checks exist in debug builds only, so other builds skip the test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "engine/async/cancellation.h"
#include "engine/core/event.h"
#include "engine/core/scene.h"
#include "tests/support/frame_harness.h"

using engine::SceneObject;
using testing_support::TestFrames;

namespace {

// What a test can reach from another thread.
struct MainThreadThings {
    // Members are initialized in the order they are declared, and later ones use earlier ones:
    // registration needs source, object needs t, and component needs object. Reordering them would
    // use members not yet constructed.
    TestFrames t;
    engine::CancellationSource source;
    engine::CancellationRegistration registration = source.Token().Register([] {});
    engine::Event<> event;
    SceneObject& object = t.Scene().CreateRoot("object");
    engine::Component& component = object.AddComponent<engine::Component>();
};

// The name does three jobs: it is printed for the case, it becomes the test name, and it starts
// the pattern expected in the message.
struct OffThreadCase {
    const char* call;  // as the message names it
    void (*run)(MainThreadThings&);
};

void PrintTo(const OffThreadCase& c, std::ostream* os) {
    *os << c.call;
}

class CalledFromAWorker : public testing::TestWithParam<OffThreadCase> {};

TEST_P(CalledFromAWorker, StopsWithAMessageNamingTheRule) {
#ifdef NDEBUG
    // Returns from the test here, because without the checks the statement below would not die and
    // EXPECT_DEATH would fail.
    GTEST_SKIP() << "the thread checks are compiled into debug builds only";
#endif
    // This style runs the test binary anew for the death test instead of continuing in a plain
    // fork, which suits a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const OffThreadCase& c = GetParam();
    // The objects are built on the thread that runs the statement and only c.run moves to the
    // worker, so setting them up does not trip the checks. The join keeps the process from leaving
    // the block before the call has been made. The name goes into a regular expression, so a new
    // case must spell it just as the message does.
    EXPECT_DEATH(
        {
            MainThreadThings things;
            std::thread worker([&] { c.run(things); });
            worker.join();
        },
        std::string(c.call) + " called off the main thread.*main-thread only");
}

INSTANTIATE_TEST_SUITE_P(Calls, CalledFromAWorker,
                         testing::Values(OffThreadCase{"CancellationSource::Cancel",
                                                       [](MainThreadThings& m) {
                                                           m.source.Cancel();
                                                       }},
                                         OffThreadCase{"CancellationToken::Register",
                                                       [](MainThreadThings& m) {
                                                           // Token() runs on the worker as well, yet the
                                                           // message must name Register, so Token() itself has
                                                           // to get through off the main thread.
                                                           auto r = m.source.Token().Register([] {});
                                                       }},
                                         OffThreadCase{"CancellationRegistration::Dispose",
                                                       [](MainThreadThings& m) {
                                                           m.registration.Dispose();
                                                       }},
                                         OffThreadCase{"Event::AddListener",
                                                       [](MainThreadThings& m) {
                                                           m.event.AddListener([] {});
                                                       }},
                                         OffThreadCase{"Event::Invoke",
                                                       [](MainThreadThings& m) {
                                                           m.event.Invoke();
                                                       }},
                                         OffThreadCase{"Scene::CreateRoot",
                                                       [](MainThreadThings& m) {
                                                           m.t.Scene().CreateRoot("late");
                                                       }},
                                         OffThreadCase{"SceneObject::SetActive",
                                                       [](MainThreadThings& m) {
                                                           m.object.SetActive(false);
                                                       }},
                                         OffThreadCase{"SceneObject::CreateChild",
                                                       [](MainThreadThings& m) {
                                                           m.object.CreateChild("late");
                                                       }},
                                         OffThreadCase{"SceneObject::AddComponent",
                                                       [](MainThreadThings& m) {
                                                           m.object.AddComponent<engine::Component>();
                                                       }},
                                         OffThreadCase{"Destroy",
                                                       [](MainThreadThings& m) {
                                                           // A free function, so its message carries no class
                                                           // name in front.
                                                           engine::Destroy(m.object);
                                                       }},
                                         OffThreadCase{"Component::SetEnabled",
                                                       [](MainThreadThings& m) {
                                                           m.component.SetEnabled(false);
                                                       }}),
                         [](const testing::TestParamInfo<OffThreadCase>& info) {
                             // Test names may not contain colons, so only letters and digits are
                             // kept: "CancellationSource::Cancel" becomes
                             // "CancellationSourceCancel".
                             std::string name;
                             for (const char* p = info.param.call; *p; ++p) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (std::isalnum(static_cast<unsigned char>(*p))) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

}  // namespace
