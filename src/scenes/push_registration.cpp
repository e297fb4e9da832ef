#include "src/scenes/push_registration.h"

#include "engine/core/scene_object.h"
#include "src/device/push_notif_helper.h"

namespace ScenesVTX9 {

void AddPushRegistrationVTX9(engine::Scene& scene) {
    auto& push = scene.CreateRoot("PushNotifications").AddComponent<PushNotifHelper>();
    // The application's code at the push service and its messaging project number: identifiers, not
    // secrets.
    push.PushCode = "MODCAT-7F3A2";
    push.FbSenderId = "912345678901";
}

}  // namespace ScenesVTX9
