/*
 * Checks that DesktopPushClient answers Register with a failure sent through RegistrationFailed at
 * the next frame, and not inside the call. The tests subscribe first, call Register, and then step
 * frames by hand through TestFrames to see when the report lands. HeardPushEvents collects what
 * the client sends, while Registrar does the same from inside a scene component. One test destroys
 * the client between Register and the next frame and expects silence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "platform/desktop/desktop_push_client.h"
#include "tests/support/frame_harness.h"
#include "tests/support/scripted_push_client.h"

using engine::PushClient;
using platform::DesktopPushClient;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::HeardPushEvents;
using testing_support::TestFrames;

namespace {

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

// Turned into a std::string once so that the matchers compare it with the collected strings.
const std::string kUnavailable(platform::DesktopPushClient::kUnavailable);

TEST(DesktopPushClient, TheDesktopClientReportsAFailedRegistrationAtTheNextFrameNeverInsideRegister) {
    TestFrames t;
    DesktopPushClient client;
    HeardPushEvents heard(client);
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

TEST(DesktopPushClient, TheDesktopClientReachesAComponentThatRegistersBeforeItsFirstFrame) {
    // Declared before the frames so that it is destroyed after them: the component in the scene
    // keeps a pointer to it.
    std::vector<std::string> failures;
    TestFrames t;
    DesktopPushClient client;
    t.Scene().CreateRoot("push").AddComponent<Registrar>(client, failures);
    // Two frames leave room for OnFirstFrame, which calls Register, and for the report that
    // follows it.
    t.StepFrames(2);
    EXPECT_THAT(failures, ElementsAre(kUnavailable));
}

TEST(DesktopPushClient, ADesktopClientDestroyedBeforeTheNextFrameReportsNothing) {
    TestFrames t;
    int calls = 0;
    auto client = std::make_unique<DesktopPushClient>();
    client->RegistrationFailed().AddListener([&](const std::string&) { ++calls; });
    client->Register();
    // The report is still pending here, and the frames stepped afterwards must not deliver it.
    client.reset();
    t.StepFrames(2);
    EXPECT_EQ(calls, 0);
}

}  // namespace
