// The catalog scene's loading view: an animated label until the main screen is shown.
#pragma once

#include <string>

#include "engine/async/routine.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/text.h"

class LoadingViewVTX9 : public engine::Component {
  public:
    // The label whose trailing dots count up. Scene setting.
    engine::WeakRef<engine::Text> labelVTX9;
    // Once this object is active the view hides itself. Scene setting: the main screen.
    engine::WeakRef<engine::SceneObject> shownInsteadVTX9;
    std::string textVTX9 = "Loading the catalog";

    void OnFirstFrame() override;

  private:
    engine::Routine AnimateVTX9();
};
