// Registers the device for push notifications once, before its first frame, through the engine's push
// service client, and writes what the service reports to the log. The device token is a credential:
// it is never logged nor kept. Nothing else reacts to notifications. Main thread only.
#pragma once

#include <string>

#include "engine/core/component.h"

class PushNotifHelper : public engine::Component {
  public:
    // Scene settings, read once before the first frame: the code under which the push service knows
    // this application, and the messaging sender id (project number).
    std::string PushCode;
    std::string FbSenderId;

    void OnFirstFrame() override;

  private:
    void OnRegisteredForPushNotifications(const std::string& token);
    void OnFailedToRegisteredForPushNotifications(const std::string& error);
    void OnPushNotificationsReceived(const std::string& payload);
};
