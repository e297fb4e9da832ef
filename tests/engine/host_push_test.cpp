/*
 * Exercises a scripted push client, which reports only what a test commands, and the slot in
 * HostServices that holds a push client. Commands throw std::logic_error until Register has been
 * called; after that they reach listeners through the matching event. The client also keeps a text
 * record of configuration calls, registration and subscriptions, in the order they were made.
 * HostServices throws from Push() until SetPushClient has handed it a client.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/host/host_services.h"
#include "engine/host/push_client.h"
#include "tests/support/scripted_push_client.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::HeardPushEvents;
using testing_support::ScriptedPushClient;

namespace {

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
        HeardPushEvents heard(client);
        EXPECT_THROW(c.command(client), std::logic_error);  // nothing is reported before Register
        client.Register();
        // The lists are compared whole, so if the refused call above had still reached a listener,
        // its text would appear twice.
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
    // SetLaunchNotification is missing from the list on purpose: it scripts the client's state and
    // is not a recorded call.
    EXPECT_THAT(client.Calls(),
                ElementsAre("setApplicationCode APP-CODE", "setSenderId 123456789", "register"));
    EXPECT_EQ(client.ApplicationCode(), "APP-CODE");
    EXPECT_EQ(client.SenderId(), "123456789");
    EXPECT_EQ(client.RegisterCount(), 1);
    EXPECT_EQ(client.LaunchNotification(), "opened from a notification");
}

TEST(HostScriptedPush, RecordsEachSubscriptionWhereItFallsAmongTheCalls) {
    ScriptedPushClient client;
    // The listeners are empty because only the act of subscribing matters. Two come before
    // Register and one after, so a record that grouped the subscriptions would fail.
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
        // The message has to name the setter, so that whoever hits the error learns which call was
        // left out.
        EXPECT_THAT(e.what(), HasSubstr("HostServices::SetPushClient"));
    }
    auto scripted = std::make_unique<ScriptedPushClient>();
    // The pointer is read before the move, which leaves `scripted` null; the host owns the object
    // from then on.
    ScriptedPushClient* raw = scripted.get();
    host.SetPushClient(std::move(scripted));
    EXPECT_EQ(&host.Push(), raw);
}

}  // namespace
