// The client of the platform's push-notification service.
//
// The system configures it (application code, sender id), subscribes to its three events and asks it
// to register; the outcome arrives later through an event, never from inside Register, always on the
// main thread. The device token is a credential: clients never write it to the log. Each platform
// brings its own client; a platform without a push service reports every registration as failed. A
// client must not be destroyed from inside one of its own events. Main thread only.
#pragma once

#include <string>

#include "engine/core/event.h"

namespace engine {

class PushClient {
  public:
    using TextEvent = Event<const std::string&>;

    virtual ~PushClient() = default;
    PushClient(const PushClient&) = delete;
    PushClient& operator=(const PushClient&) = delete;

    // The code under which the service knows this application.
    virtual void SetApplicationCode(std::string code) = 0;
    // The sender id (project number) the service uses on phones.
    virtual void SetSenderId(std::string senderId) = 0;
    // Starts registering; the outcome comes through RegistrationSucceeded or RegistrationFailed.
    virtual void Register() = 0;
    // The payload of the notification that started the application; empty when none did.
    virtual std::string LaunchNotification() const = 0;

    // The three events. Virtual so that a client may watch its listeners come.
    // Gives the device's push token.
    virtual TextEvent& RegistrationSucceeded() { return registrationSucceeded_; }
    // Gives an error text.
    virtual TextEvent& RegistrationFailed() { return registrationFailed_; }
    // Gives the notification's payload as text.
    virtual TextEvent& NotificationReceived() { return notificationReceived_; }

  protected:
    PushClient() = default;
    TextEvent registrationSucceeded_;
    TextEvent registrationFailed_;
    TextEvent notificationReceived_;
};

}  // namespace engine
