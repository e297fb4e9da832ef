// The desktop player's push client: the desktop has no push service, so every registration fails, at
// the next frame's wait step (as a NextFrame wait would resume), never from inside Register. Main
// thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/async/task.h"
#include "engine/host/push_client.h"

namespace platform {

class DesktopPushClient final : public engine::PushClient {
  public:
    static constexpr std::string_view kUnavailable =
        "push notifications are not available on the desktop player: no push service is configured";

    // `unavailable`: the failure every registration reports (the web edition's words differ).
    explicit DesktopPushClient(std::string unavailable = std::string(kUnavailable))
        : unavailable_(std::move(unavailable)) {}

    // Nothing to configure without a service.
    void SetApplicationCode(std::string) override {}
    void SetSenderId(std::string) override {}
    // Needs a running engine; each call reports one failure.
    void Register() override;
    std::string LaunchNotification() const override { return {}; }

  private:
    engine::Task<void> FailAtNextFrame(std::weak_ptr<int> life);
    // Outlived by the pending reports only weakly: a client destroyed first is never called back.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::string unavailable_;
};

}  // namespace platform
