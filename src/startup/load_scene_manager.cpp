#include "src/startup/load_scene_manager.h"

#include "engine/core/frame_loop.h"

void LoadSceneManagerVTX9::OnFirstFrame() {
    GetFrameLoop().SetTargetFrameRate(60);
    asyncOperationVTX9 = engine::SceneManager::Current().LoadSceneInBackground(loadedScreenNameVTX9);
    asyncOperationVTX9->SetAllowActivation(allowedEarlyVTX9);
}

void LoadSceneManagerVTX9::AllowLoadTriggerVTX9() {
    if (!asyncOperationVTX9) {
        // The event fired before the load started: the load starts allowed.
        allowedEarlyVTX9 = true;
        return;
    }
    asyncOperationVTX9->SetAllowActivation(true);
}
