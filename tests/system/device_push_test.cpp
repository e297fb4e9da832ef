// Push registration through the engine's push client: the order of the calls, the log lines, and the
// token kept out of the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/host/host_services.h"
#include "src/device/push_notif_helper.h"
#include "tests/support/harness.h"
#include "tests/support/scripted_push_client.h"

namespace {

using testing::ElementsAre;
using testing_support::ScriptedPushClient;
using testing_support::TestEngine;

class PushRegistration : public testing::Test {
  protected:
    PushRegistration() {
        auto client = std::make_unique<ScriptedPushClient>();
        push = client.get();
        push->SetLaunchNotification(R"({"title":"New mods"})");
        t->GetHost().SetPushClient(std::move(client));
        helper = &t.Scene().CreateRoot("Push").AddComponent<PushNotifHelper>();
        helper->PushCode = "MODCAT-7F3A2";
        helper->FbSenderId = "912345678901";
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& r : t.Logs().records) {
            EXPECT_EQ(r.level, engine::LogLevel::Info) << r.message;
            out.push_back(r.message);
        }
        return out;
    }

    TestEngine t;
    ScriptedPushClient* push;
    PushNotifHelper* helper;
};

TEST_F(PushRegistration, ConfiguresRegistersAndLogsBeforeTheFirstFrame) {
    EXPECT_TRUE(push->Calls().empty());
    t.StepFrames(1);
    EXPECT_THAT(push->Calls(), ElementsAre("setApplicationCode MODCAT-7F3A2", "setSenderId 912345678901",
                                           "subscribe registrationSucceeded", "subscribe registrationFailed",
                                           "subscribe notificationReceived", "register"))
        << "every handler listens before the registration is asked for";
    EXPECT_THAT(Messages(), ElementsAre("PUSH REGISTRATION STARTED +++++++++", "PUSH REGISTRATION COMPLETED",
                                        R"(PUSH launchNotification => {"title":"New mods"})"));
    t.StepFrames(3);
    EXPECT_EQ(push->RegisterCount(), 1) << "once in the component's life";
}

TEST_F(PushRegistration, LogsWhatTheServiceReportsButNeverTheToken) {
    t.StepFrames(1);
    t.Logs().records.clear();
    const std::string token = "fcm-dV7xQ2:APA91bH-3kLmN8pQ_token_value";
    push->SucceedWithToken(token);
    push->Fail("SERVICE_NOT_AVAILABLE");
    push->DeliverNotification(R"({"title":"Weekly pack"})");
    EXPECT_THAT(Messages(), ElementsAre("Received token: \n",
                                        "Error ocurred while registering to push notifications: \n"
                                        "SERVICE_NOT_AVAILABLE",
                                        "Received push notificaiton: \n{\"title\":\"Weekly pack\"}"));
    EXPECT_FALSE(t.Logs().Contains("APA91bH")) << "the token is a credential";
}

TEST_F(PushRegistration, AHelperThatIsGoneHearsNothing) {
    t.StepFrames(1);
    engine::Destroy(helper->Owner());
    t.StepFrames(1);
    t.Logs().records.clear();
    push->Fail("late");
    EXPECT_TRUE(t.Logs().records.empty());
}

TEST(PushRegistrationAlone, WithoutAPushClientItSaysHowToSetOne) {
    TestEngine t;
    t.Scene().CreateRoot("Push").AddComponent<PushNotifHelper>();
    t.StepFrames(1);
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Warning, "HostServices::SetPushClient"), 1u);
}

}  // namespace
