// The catalog scene's push registration: one object with PushNotifHelper, registering at the scene's
// start.
#pragma once

#include "engine/core/scene.h"

namespace ScenesVTX9 {

void AddPushRegistrationVTX9(engine::Scene& scene);

}  // namespace ScenesVTX9
