// A push client for tests: records what the code under test asks of it and reports what the test
// tells it to, at once, from inside the command. A subscription is seen at the next thing asked of the
// client (an event to listen to, a command) or when Calls() is read, so it stands in the record where
// it was made, as long as each one goes through its own event's accessor. HeardPushEvents records what
// any push client's events deliver.
#pragma once

#include <string>
#include <vector>

#include "engine/host/push_client.h"

namespace testing_support {

class ScriptedPushClient final : public engine::PushClient {
  public:
    void SetApplicationCode(std::string code) override;
    void SetSenderId(std::string senderId) override;
    void Register() override;
    std::string LaunchNotification() const override;
    TextEvent& RegistrationSucceeded() override;
    TextEvent& RegistrationFailed() override;
    TextEvent& NotificationReceived() override;

    void SetLaunchNotification(std::string payload) { launchNotification_ = std::move(payload); }

    // What the service would report. Each throws std::logic_error before Register was called, since a
    // real service reports nothing to an application that never asked.
    void SucceedWithToken(const std::string& token);
    void Fail(const std::string& error);
    void DeliverNotification(const std::string& payload);

    // "setApplicationCode <code>", "setSenderId <id>", "subscribe registrationSucceeded",
    // "subscribe registrationFailed", "subscribe notificationReceived" (one per listener added) and
    // "register", in call order.
    const std::vector<std::string>& Calls() const;
    const std::string& ApplicationCode() const { return applicationCode_; }
    const std::string& SenderId() const { return senderId_; }
    int RegisterCount() const { return registerCount_; }

  private:
    void RequireRegistered(const char* command) const;
    // Records the listeners added since the last look, event by event.
    void NoteSubscriptions() const;

    // Filled in by looks from const accessors too.
    mutable std::vector<std::string> calls_;
    mutable size_t seenSucceeded_ = 0;
    mutable size_t seenFailed_ = 0;
    mutable size_t seenReceived_ = 0;
    std::string applicationCode_;
    std::string senderId_;
    std::string launchNotification_;
    int registerCount_ = 0;
};

// What each of a push client's three events delivered, in order, from construction on. Stays where it
// was made: its listeners hold its address.
struct HeardPushEvents {
    explicit HeardPushEvents(engine::PushClient& client);
    HeardPushEvents(const HeardPushEvents&) = delete;
    HeardPushEvents& operator=(const HeardPushEvents&) = delete;

    std::vector<std::string> succeeded, failed, received;
};

}  // namespace testing_support
