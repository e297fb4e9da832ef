// The host bridge facade against the desktop host plugin: the calls it makes, in their shapes, and the
// errors it lets through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/host/host_services.h"
#include "engine/io/file_system.h"
#include "platform/desktop/desktop_host.h"
#include "src/device/android_host_bridge.h"
#include "src/device/ios_host_bridge.h"
#include "src/device/native_bridge_proxy.h"
#include "tests/support/harness.h"

namespace {

using engine::HostError;
using engine::HostValue;
using engine::HostValueKind;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::TempDir;
using testing_support::TestEngine;

// Keeps the text and the duration of each toast at the same index in two lists, in call order, so
// a case can compare either one as a sequence.
class ToastRecorder final : public engine::ToastPresenter {
  public:
    void ShowToast(const std::string& text, double seconds) override {
        texts.push_back(text);
        durations.push_back(seconds);
    }
    std::vector<std::string> texts;
    std::vector<double> durations;
};

class NativeBridge : public testing::Test {
  protected:
    NativeBridge()
        : host_(platform::RegisterDesktopHost(t_->GetHost().Bridge(), t_->GetLog(),
                                              [this] { return t_->GetFiles().PersistentDataPath(); })) {
        t_->GetFiles().SetPersistentDataPath(data_.Path().string());
        host_.plugin->SetToastPresenter(&toasts_);
    }
    ~NativeBridge() override { host_.plugin->SetToastPresenter(nullptr); }

    TestEngine t_;
    TempDir data_;
    platform::DesktopHost host_;
    ToastRecorder toasts_;
};

TEST_F(NativeBridge, AlertsShowTheTitleAloneAsShortToastsAndIntroduceTheActivityOnce) {
    NativeBridgeProxyVTX9::ShowAlertVTX9("First", "a message that is not shown");
    NativeBridgeProxyVTX9::ShowAlertVTX9("Second", "");
    EXPECT_THAT(toasts_.texts, ElementsAre("First", "Second"));
    EXPECT_THAT(toasts_.durations, ElementsAre(engine::kShortToastSeconds, engine::kShortToastSeconds));
    EXPECT_THAT(host_.plugin->ActivityCalls(), ElementsAre(host_.activity));
    // Two calls give the same address: within one engine the instance is shared, which is why the
    // two alerts above led to a single introduction of the activity.
    EXPECT_EQ(&AndroidHostBridge::InsBridge(), &AndroidHostBridge::InsBridge());
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Info, "toast: First"), 1u) << "the toast is also in the log";
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Info, "toast: a message"), 0u);
}

TEST_F(NativeBridge, InstallModeHandsThePackageThePathAndTheActivityInThatOrder) {
    // No alert comes first here, so this call has to make the instance itself before the install
    // can go through.
    AndroidHostBridge::InsBridge().InstallMode("/data/Downloads/stone.mcaddon");
    ASSERT_EQ(host_.plugin->InstallCalls().size(), 1u);
    const auto& call = host_.plugin->InstallCalls()[0];
    EXPECT_EQ(call.packageName, "com.mojang.minecraftpe");
    EXPECT_EQ(call.modPath, "/data/Downloads/stone.mcaddon");
    EXPECT_EQ(call.activity, host_.activity);
    EXPECT_EQ(AndroidHostBridge::InsBridge().GetDataPath(), data_.Path().string());
    // InstallMode and GetDataPath each went through InsBridge, yet the activity was introduced
    // once: the second call reused the instance.
    EXPECT_EQ(host_.plugin->ActivityCalls().size(), 1u);
}

TEST_F(NativeBridge, ShareIsNotImplementedAndTouchesNoHost) {
    EXPECT_THROW(NativeBridgeProxyVTX9::ShareVTX9("/data/Downloads/stone.mcaddon"), NotImplementedErrorVTX9);
    // Making the Android instance would have recorded an activity call, so the empty list shows
    // that the exception comes before the bridge is reached.
    EXPECT_THAT(host_.plugin->ActivityCalls(), IsEmpty());
}

TEST_F(NativeBridge, TheOtherPlatformsOperationsReturnAtOnceWithoutEffect) {
    IOSHostBridge::InitWithActivity("p");
    IOSHostBridge::ShowAlert("t", "m");
    IOSHostBridge::SaveImageToAlbum("p");
    IOSHostBridge::ShowActionSheet("o", "m");
    IOSHostBridge::SetNewFileName("o", "m", "f");
    IOSHostBridge::ShowAlertWithCallBack("t", "m", "o", "a");
    IOSHostBridge::CopyText("c");
    EXPECT_THAT(toasts_.texts, IsEmpty());
    EXPECT_THAT(host_.plugin->ActivityCalls(), IsEmpty());
    // No record of any level is allowed, so these calls may not even log that they were ignored.
    EXPECT_EQ(t_.Logs().records.size(), 0u);
}

TEST(NativeBridgeEngines, EachEngineGetsAnInstanceOfItsOwn) {
    // The player makes one engine per process; a test process makes one after another.
    for (const char* title : {"Here", "There"}) {
        TestEngine t;
        platform::DesktopHost host = platform::RegisterDesktopHost(
            t->GetHost().Bridge(), t->GetLog(), [&t] { return t->GetFiles().PersistentDataPath(); });
        NativeBridgeProxyVTX9::ShowAlertVTX9(title, "");
        NativeBridgeProxyVTX9::ShowAlertVTX9(title, "");
        EXPECT_THAT(host.plugin->ActivityCalls(), ElementsAre(host.activity));
        EXPECT_EQ(t.Logs().Count(engine::LogLevel::Info, std::string("toast: ") + title), 2u);
    }
}

// Host classes that fail in the ways a host application can.
struct BrokenHostCase {
    const char* name;
    // Whether the player class and its activity field exist before the first alert.
    bool playerClass;
    // Whether showToast throws on the first alert; the test turns this off before the second.
    bool toastThrows;
    // Text that must occur somewhere in the message of the HostError.
    const char* messagePart;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing case by its
// name instead of as raw bytes.
void PrintTo(const BrokenHostCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeBridgeErrors : public testing::TestWithParam<BrokenHostCase> {};

TEST_P(NativeBridgeErrors, ReachTheCallerAndLeaveNoHalfMadeInstance) {
    TestEngine t;
    engine::HostBridge& bridge = t->GetHost().Bridge();
    int activityCalls = 0;
    // A local copy, because the parameter is const and the toast callback, which captures this
    // variable by reference, must see it change later.
    bool throwToast = GetParam().toastThrows;
    if (GetParam().playerClass) {
        bridge.Register(std::string(engine::kPlayerClassName))
            .AddStaticField(std::string(engine::kCurrentActivityField), bridge.NewObject("Activity"));
    }
    auto& plugin = bridge.Register(AndroidHostBridge::kModClassNameVTX9);
    plugin.AddStaticMethod("setActivity", {HostValueKind::Object}, [&](auto) {
        ++activityCalls;
        return HostValue();
    });
    plugin.AddStaticMethod("showToast", {HostValueKind::String}, [&](auto) -> HostValue {
        if (throwToast) {
            // Thrown as a plain runtime_error but caught below as a HostError: the bridge converts
            // what a host method throws and keeps its text in the message.
            throw std::runtime_error("the host cannot show toasts now");
        }
        return HostValue();
    });

    try {
        NativeBridgeProxyVTX9::ShowAlertVTX9("Title", "");
        // FAIL returns from the test body and throws nothing, so the handler below cannot swallow
        // it.
        FAIL() << "the alert should have failed";
    } catch (const HostError& e) {
        EXPECT_THAT(e.what(), HasSubstr(GetParam().messagePart));
    }
    // Without the activity field the first attempt fails before setActivity is called, so the
    // count is still 0. Registering the field now repairs the host for the second attempt.
    if (!GetParam().playerClass) {
        EXPECT_EQ(activityCalls, 0);
        bridge.Register(std::string(engine::kPlayerClassName))
            .AddStaticField(std::string(engine::kCurrentActivityField), bridge.NewObject("Activity"));
    }
    throwToast = false;
    NativeBridgeProxyVTX9::ShowAlertVTX9("Title", "");
    // With NoActivityField the count goes from 0 to 1 on the second alert. With
    // ToastFailsOnTheHost the first alert already brought it to 1, and the second must reuse that
    // instance instead of introducing the activity again.
    EXPECT_EQ(activityCalls, 1) << "the activity is introduced once, by the instance that was made";
    EXPECT_THROW(AndroidHostBridge::InsBridge().InstallMode("x"), HostError) << "installMode is missing";
    EXPECT_THROW(AndroidHostBridge::InsBridge().GetDataPath(), HostError) << "getDataPath is missing";
}

// The empty first argument means the suite has no prefix. The names from the lambda become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , NativeBridgeErrors,
    testing::Values(BrokenHostCase{"NoActivityField", false, false, "com.example.engine.Player"},
                    BrokenHostCase{"ToastFailsOnTheHost", true, true, "the host cannot show toasts now"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativeBridgeWithoutPlugin, AnAlertFailsNamingTheMissingPluginClass) {
    // RegisterDesktopHost is not called for this engine, so the alert has no plugin class to find.
    TestEngine t;
    try {
        NativeBridgeProxyVTX9::ShowAlertVTX9("Title", "message");
        FAIL() << "the alert should have failed";
    } catch (const HostError& e) {
        EXPECT_EQ(e.ClassName(), "com.example.open.OpenUrl");
    }
}

}  // namespace
