#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/host/host_services.h"
#include "engine/host/push_client.h"
#include "tests/support/frame_harness.h"
#include "tests/support/scripted_push_client.h"

using engine::DesktopPushClient;
using engine::PushClient;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::ScriptedPushClient;
using testing_support::TestFrames;

namespace {

// What each of the three events delivered, in order.
struct Heard {
    explicit Heard(PushClient& client) {
        client.RegistrationSucceeded().AddListener([this](const std::string& s) { succeeded.push_back(s); });
        client.RegistrationFailed().AddListener([this](const std::string& s) { failed.push_back(s); });
        client.NotificationReceived().AddListener([this](const std::string& s) { received.push_back(s); });
    }
    std::vector<std::string> succeeded, failed, received;
};

// Registers the way a scene's component does: subscribed and registered before its first frame.
class Registrar : public engine::Component {
  public:
    Registrar(PushClient& client, std::vector<std::string>& failures)
        : client_(&client), failures_(&failures) {}
    void OnFirstFrame() override {
        client_->RegistrationFailed().AddListener(*this, &Registrar::OnFailed);
        client_->Register();
    }

  private:
    void OnFailed(const std::string& error) { failures_->push_back(error); }
    PushClient* client_;
    std::vector<std::string>* failures_;
};

const std::string kUnavailable(DesktopPushClient::kUnavailable);

TEST(HostPush, TheDesktopClientReportsAFailedRegistrationAtTheNextFrameNeverInsideRegister) {
    TestFrames t;
    DesktopPushClient client;
    Heard heard(client);
    client.SetApplicationCode("APP-CODE");
    client.SetSenderId("123456789");

    client.Register();
    EXPECT_THAT(heard.failed, IsEmpty());
    t.StepFrames(1);
    EXPECT_THAT(heard.failed, ElementsAre(kUnavailable));
    t.StepFrames(3);
    EXPECT_THAT(heard.failed, ElementsAre(kUnavailable));  // once per Register

    EXPECT_THAT(heard.succeeded, IsEmpty());
    EXPECT_THAT(heard.received, IsEmpty());
    EXPECT_EQ(client.LaunchNotification(), "");
    EXPECT_THAT(kUnavailable, HasSubstr("no push service is configured"));
}

TEST(HostPush, TheDesktopClientReachesAComponentThatRegistersBeforeItsFirstFrame) {
    std::vector<std::string> failures;
    TestFrames t;
    DesktopPushClient client;
    t.Scene().CreateRoot("push").AddComponent<Registrar>(client, failures);
    t.StepFrames(2);
    EXPECT_THAT(failures, ElementsAre(kUnavailable));
}

TEST(HostPush, ADesktopClientDestroyedBeforeTheNextFrameReportsNothing) {
    TestFrames t;
    int calls = 0;
    auto client = std::make_unique<DesktopPushClient>();
    client->RegistrationFailed().AddListener([&](const std::string&) { ++calls; });
    client->Register();
    client.reset();
    t.StepFrames(2);
    EXPECT_EQ(calls, 0);
}

TEST(HostScriptedPush, ReportsWhatTheTestCommandsThroughTheMatchingEventOnly) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPushClient&)> command;
        std::vector<std::string> succeeded, failed, received;
    };
    const std::vector<Case> cases = {
        {"token", [](auto& c) { c.SucceedWithToken("tok-1"); }, {"tok-1"}, {}, {}},
        {"failure", [](auto& c) { c.Fail("SERVICE_NOT_AVAILABLE"); }, {}, {"SERVICE_NOT_AVAILABLE"}, {}},
        {"notification",
         [](auto& c) { c.DeliverNotification("{\"title\":\"New mods\"}"); },
         {},
         {},
         {"{\"title\":\"New mods\"}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPushClient client;
        Heard heard(client);
        EXPECT_THROW(c.command(client), std::logic_error);  // nothing is reported before Register
        client.Register();
        c.command(client);
        EXPECT_EQ(heard.succeeded, c.succeeded);
        EXPECT_EQ(heard.failed, c.failed);
        EXPECT_EQ(heard.received, c.received);
    }
}

TEST(HostScriptedPush, RecordsTheConfigurationAndRegistrationInCallOrder) {
    ScriptedPushClient client;
    EXPECT_EQ(client.LaunchNotification(), "");
    client.SetLaunchNotification("opened from a notification");
    client.SetApplicationCode("APP-CODE");
    client.SetSenderId("123456789");
    client.Register();
    EXPECT_THAT(client.Calls(),
                ElementsAre("setApplicationCode APP-CODE", "setSenderId 123456789", "register"));
    EXPECT_EQ(client.ApplicationCode(), "APP-CODE");
    EXPECT_EQ(client.SenderId(), "123456789");
    EXPECT_EQ(client.RegisterCount(), 1);
    EXPECT_EQ(client.LaunchNotification(), "opened from a notification");
}

TEST(HostScriptedPush, RecordsEachSubscriptionWhereItFallsAmongTheCalls) {
    ScriptedPushClient client;
    client.NotificationReceived().AddListener([](const std::string&) {});
    client.RegistrationFailed().AddListener([](const std::string&) {});
    client.Register();
    client.RegistrationSucceeded().AddListener([](const std::string&) {});
    EXPECT_THAT(client.Calls(), ElementsAre("subscribe notificationReceived", "subscribe registrationFailed",
                                            "register", "subscribe registrationSucceeded"))
        << "one made after the last call is seen when the record is read";
}

TEST(HostServices, ThePushClientMustBeSetBeforeUseAndIsTheOneThatWasSet) {
    engine::HostServices host;
    EXPECT_FALSE(host.HasPushClient());
    try {
        host.Push();
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("HostServices::SetPushClient"));
    }
    auto scripted = std::make_unique<ScriptedPushClient>();
    ScriptedPushClient* raw = scripted.get();
    host.SetPushClient(std::move(scripted));
    EXPECT_EQ(&host.Push(), raw);
}

}  // namespace
