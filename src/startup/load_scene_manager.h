// The splash scene's hand-over to the catalog scene.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/scene.h"

class LoadSceneManagerVTX9 : public engine::Component {
  public:
    // The scene to load: the catalog scene. Scene setting.
    std::string loadedScreenNameVTX9;
    // The background load started before the splash's first frame; none until then.
    std::shared_ptr<engine::SceneLoadOperation> asyncOperationVTX9;

    // Sets 60 frames per second and starts loading the scene with its switch held back.
    void OnFirstFrame() override;

    // Lets the loaded scene replace the splash (at once when it has finished loading). Bound to an event
    // of the splash scene; nothing in the code calls it. Calls after the first change nothing.
    void AllowLoadTriggerVTX9();

  private:
    // Allowed before the load started (an event that fired before the splash's first frame).
    bool allowedEarlyVTX9 = false;
};
