/*
 * Checks the host objects that the desktop registers on a bridge, where static calls by method
 * name reach a plugin that records, logs or passes them on. The tests register the host on a fresh
 * bridge, drive it mostly through one calling helper, and read the outcome from the plugin, the
 * log or a toast presenter. Registration has to come first and happens once per bridge, since a
 * second one throws.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "platform/desktop/desktop_host.h"
#include "tests/support/frame_harness.h"

using engine::HostBridge;
using engine::HostError;
using engine::HostObject;
using engine::HostValue;
using engine::kCurrentActivityField;
using engine::kPlayerClassName;
using engine::LogLevel;
using platform::DesktopHost;
using platform::kOpenUrlClassName;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;
using testing_support::TestFrames;

namespace {

using Shown = std::vector<std::pair<std::string, double>>;

// Keeps the toasts in itself and is no component, so the test that uses it takes it off the plugin
// again with a null presenter.
class ListPresenter : public engine::ToastPresenter {
  public:
    void ShowToast(const std::string& text, double seconds) override { shown.emplace_back(text, seconds); }
    Shown shown;
};

// A presenter the way the UI layer would write one: a component on an overlay object.
class OverlayPresenter : public engine::Component, public engine::ToastPresenter {
  public:
    explicit OverlayPresenter(Shown& shown) : shown_(&shown) {}
    void ShowToast(const std::string& text, double seconds) override { shown_->emplace_back(text, seconds); }

  private:
    // Points to a list owned by the test, so what was shown can still be read after the component
    // is destroyed.
    Shown* shown_;
};

// The desktop host the way the player registers it, with the log and a data path read at each call that
// refuses while it is not set.
DesktopHost Register(HostBridge& bridge, TestFrames& t, const std::string* dataPath = nullptr) {
    // The lambda copies the pointer and not the string, so a path set after registration is seen
    // by the next call. The string therefore has to outlive those calls. A null pointer counts as
    // unset, just as an empty string does.
    return platform::RegisterDesktopHost(bridge, t.GetLog(), [dataPath] {
        if (!dataPath || dataPath->empty()) {
            throw std::logic_error("no persistent data path for the host's data path");
        }
        return *dataPath;
    });
}

// Methods are looked up by name at run time, so the compiler checks neither the spelling nor the
// arguments.
HostValue Call(HostBridge& bridge, std::string_view method, const std::vector<HostValue>& args = {}) {
    return bridge.CallStatic(kOpenUrlClassName, method, args);
}

TEST(DesktopHost, ThePlayerClassGivesTheActivityAndThePluginRecordsItsActivityAndInstallCalls) {
    TestFrames t;
    HostBridge bridge;
    DesktopHost host = Register(bridge, t);

    HostObject activity = bridge.GetStaticField(kPlayerClassName, kCurrentActivityField).AsObject();
    EXPECT_EQ(activity, host.activity);
    EXPECT_EQ(activity.ClassName(), platform::kDesktopActivityClassName);

    // The system's calls, in the order it makes them.
    EXPECT_TRUE(Call(bridge, "setActivity", {activity}).IsNone());
    EXPECT_TRUE(
        Call(bridge, "installMode", {"com.example.game", "/data/Downloads/a.mcpack", activity}).IsNone());
    Call(bridge, "installMode", {"com.example.game", "/data/Downloads/b.mcaddon", activity});

    // Exactly one entry: the install calls also carry an activity, but they do not add to this
    // list.
    EXPECT_THAT(host.plugin->ActivityCalls(), ElementsAre(activity));
    const auto& installs = host.plugin->InstallCalls();
    // Calls are appended in order, so the second install does not replace the first.
    ASSERT_EQ(installs.size(), 2u);
    EXPECT_EQ(installs[0].packageName, "com.example.game");
    EXPECT_EQ(installs[0].modPath, "/data/Downloads/a.mcpack");
    EXPECT_EQ(installs[0].activity, activity);
    EXPECT_EQ(installs[1].modPath, "/data/Downloads/b.mcaddon");
    EXPECT_EQ(t.Logs().Count(LogLevel::Info, "/data/Downloads/a.mcpack"), 1u);
}

// Another edition's install action (the web's hands the file to the browser) takes the call in place of
// the desktop's log line; the call is recorded as ever.
TEST(DesktopHost, AnInstallActionGetsEachInstallCallInsteadOfTheDesktopsLogLine) {
    TestFrames t;
    HostBridge bridge;
    std::vector<std::string> acted;
    // The fourth argument is the install action. It writes to the test's list by reference, so
    // that list is declared first.
    DesktopHost host = platform::RegisterDesktopHost(
        bridge, t.GetLog(), [] { return std::string("/data"); },
        [&acted](const platform::DesktopPlugin::InstallCall& call) {
            acted.push_back(call.packageName + " " + call.modPath);
        });
    Call(bridge, "installMode", {"com.example.game", "/data/Downloads/a.mcpack", host.activity});
    EXPECT_THAT(acted, ElementsAre("com.example.game /data/Downloads/a.mcpack"));
    ASSERT_EQ(host.plugin->InstallCalls().size(), 1u);
    // The action replaces the log line rather than adding to it.
    EXPECT_EQ(t.Logs().Count(LogLevel::Info, "/data/Downloads/a.mcpack"), 0u);
}

TEST(DesktopHost, ShowToastLogsAtInfoAndHandsTheTextToThePresenterForTwoSeconds) {
    TestFrames t;
    HostBridge bridge;
    DesktopHost host = Register(bridge, t);

    // With no presenter set, a toast is still logged and the call does not fail.
    Call(bridge, "showToast", {"before any presenter"});
    ListPresenter presenter;
    host.plugin->SetToastPresenter(&presenter);
    EXPECT_TRUE(Call(bridge, "showToast", {"Mod download started"}).IsNone());
    // Null takes the presenter off, so the next toast reaches only the log.
    host.plugin->SetToastPresenter(nullptr);
    Call(bridge, "showToast", {"after"});

    EXPECT_THAT(presenter.shown, ElementsAre(Pair("Mod download started", engine::kShortToastSeconds)));
    // Pins the number itself, because the comparison above uses the same constant and would hold
    // for any duration.
    EXPECT_DOUBLE_EQ(engine::kShortToastSeconds, 2.0);
    for (const char* text : {"toast: before any presenter", "toast: Mod download started", "toast: after"}) {
        EXPECT_EQ(t.Logs().Count(LogLevel::Info, text), 1u) << text;
    }
}

TEST(DesktopHost, APresenterComponentThatWasDestroyedIsNoLongerCalled) {
    // Declared before the frame harness so that it outlives the scene, whose component holds a
    // pointer to it.
    Shown shown;
    TestFrames t;
    HostBridge bridge;
    DesktopHost host = Register(bridge, t);
    auto& overlay = t.Scene().CreateRoot("toast overlay");
    host.plugin->SetToastPresenter(&overlay.AddComponent<OverlayPresenter>(shown));

    Call(bridge, "showToast", {"one"});
    // The presenter is deliberately not taken off the plugin first: the plugin has to notice by
    // itself that the component is gone.
    engine::Destroy(overlay);
    t.StepFrames(1);  // the component's memory is gone now
    Call(bridge, "showToast", {"two"});

    EXPECT_THAT(shown, ElementsAre(Pair("one", engine::kShortToastSeconds)));
    // Losing the presenter costs only the display; the toast is still logged.
    EXPECT_TRUE(t.Logs().Contains("toast: two"));
}

TEST(DesktopHost, TheBridgeKeepsThePluginAliveAfterTheCallerLetsGoOfIt) {
    TestFrames t;
    HostBridge bridge;
    Register(bridge, t);  // the returned plugin is dropped at once
    // The call can reach the plugin only through the bridge, so an answer shows that the bridge
    // holds it.
    Call(bridge, "showToast", {"still shown"});
    EXPECT_TRUE(t.Logs().Contains("toast: still shown"));
}

TEST(DesktopHost, GetDataPathReturnsThePersistentDataPathAndRefusesWhenItIsUnset) {
    TestFrames t;
    HostBridge bridge;
    std::string dataPath;
    // The path is still empty here, so the first call below is refused.
    Register(bridge, t, &dataPath);

    // Caught by hand because both the member name and the message are checked.
    try {
        Call(bridge, "getDataPath");
        ADD_FAILURE() << "no HostError";
    } catch (const HostError& e) {
        // The path callback throws a logic error, which reaches the caller as a host error that
        // names the called method and keeps the original message.
        EXPECT_EQ(e.Member(), "getDataPath");
        EXPECT_THAT(e.what(), HasSubstr("no persistent data path"));
    }

    // Setting the string is enough; the host is not registered again.
    dataPath = "/home/player/.local/share/mod-catalog";
    EXPECT_EQ(Call(bridge, "getDataPath"), HostValue("/home/player/.local/share/mod-catalog"));
}

TEST(DesktopHost, RegisteringTheDesktopHostTwiceOnOneBridgeIsRefused) {
    TestFrames t;
    HostBridge bridge;
    // Stands outside the expectation, so a throw from the first registration fails the test
    // instead of satisfying it.
    Register(bridge, t);
    EXPECT_THROW(Register(bridge, t), std::logic_error);
}

}  // namespace
