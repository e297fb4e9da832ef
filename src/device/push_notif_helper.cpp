#include "src/device/push_notif_helper.h"

#include "engine/core/log.h"
#include "engine/host/host_services.h"
#include "engine/host/push_client.h"

void PushNotifHelper::OnFirstFrame() {
    engine::Log& log = GetLog();
    log.Info("PUSH REGISTRATION STARTED +++++++++");
    engine::HostServices& host = engine::HostServices::Current();
    if (!host.HasPushClient()) {
        // The application works without push notifications: registration is skipped.
        log.Warning(DebugName() +
                    ": no push service client to register with; the player sets one with "
                    "HostServices::SetPushClient before the scene starts");
        return;
    }
    engine::PushClient& push = host.Push();
    push.SetApplicationCode(PushCode);
    push.SetSenderId(FbSenderId);
    push.RegistrationSucceeded().AddListener(*this, &PushNotifHelper::OnRegisteredForPushNotifications);
    push.RegistrationFailed().AddListener(*this, &PushNotifHelper::OnFailedToRegisteredForPushNotifications);
    push.NotificationReceived().AddListener(*this, &PushNotifHelper::OnPushNotificationsReceived);
    push.Register();
    log.Info("PUSH REGISTRATION COMPLETED");
    log.Info("PUSH launchNotification => " + push.LaunchNotification());
}

void PushNotifHelper::OnRegisteredForPushNotifications(const std::string& token) {
    (void)token;  // a credential: neither logged nor kept
    GetLog().Info("Received token: \n");
}

void PushNotifHelper::OnFailedToRegisteredForPushNotifications(const std::string& error) {
    GetLog().Info("Error ocurred while registering to push notifications: \n" + error);
}

void PushNotifHelper::OnPushNotificationsReceived(const std::string& payload) {
    GetLog().Info("Received push notificaiton: \n" + payload);
}
