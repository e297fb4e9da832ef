// A push client for tests: records what the code under test asks of it and reports what the test
// tells it to, at once, from inside the command.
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
    std::string LaunchNotification() const override { return launchNotification_; }

    void SetLaunchNotification(std::string payload) { launchNotification_ = std::move(payload); }

    // What the service would report. Each throws std::logic_error before Register was called, since a
    // real service reports nothing to an application that never asked.
    void SucceedWithToken(const std::string& token);
    void Fail(const std::string& error);
    void DeliverNotification(const std::string& payload);

    // "setApplicationCode <code>", "setSenderId <id>", "register", in call order.
    const std::vector<std::string>& Calls() const { return calls_; }
    const std::string& ApplicationCode() const { return applicationCode_; }
    const std::string& SenderId() const { return senderId_; }
    int RegisterCount() const { return registerCount_; }

  private:
    void RequireRegistered(const char* command) const;

    std::vector<std::string> calls_;
    std::string applicationCode_;
    std::string senderId_;
    std::string launchNotification_;
    int registerCount_ = 0;
};

}  // namespace testing_support
