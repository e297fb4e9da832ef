// The catalog scene's loading view: an animated label until the main screen is shown, or, when the
// start-up task ends with an error, "The catalog could not be loaded", one line of cause under it and a
// "Try again" button. Nothing is retried on its own: the view stays until the button loads the catalog
// scene anew (ReloadCatalogSceneVTX9), whose own start-up then runs.
#pragma once

#include <optional>
#include <string>

#include "engine/async/routine.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"

class JsonDropBoxDownloadVTX9;

class LoadingViewVTX9 : public engine::Component {
  public:
    static constexpr const char* kFailedTitleVTX9 = "The catalog could not be loaded";

    // The label whose trailing dots count up; it reads kFailedTitleVTX9 after a failure. Scene setting.
    engine::WeakRef<engine::Text> labelVTX9;
    // The line of cause; its object is inactive until a failure. Scene setting.
    engine::WeakRef<engine::Text> causeLabelVTX9;
    // "Try again"; its object is inactive until a failure. Scene setting.
    engine::WeakRef<engine::Button> tryAgainButtonVTX9;
    // The scene "Try again" loads: the catalog scene. Scene setting.
    std::string reloadedSceneNameVTX9;
    // Once this object is active the view hides itself. Scene setting: the main screen.
    engine::WeakRef<engine::SceneObject> shownInsteadVTX9;
    // The start-up task's component, whose failure the view shows. Scene setting.
    engine::WeakRef<JsonDropBoxDownloadVTX9> startUpVTX9;
    std::string textVTX9 = "Loading the catalog";
    // A cause known before any start-up (settings refused at run time): shown at once. Scene setting.
    std::optional<std::string> refusalVTX9;
    // The title's colour once the start-up failed: brighter than the waiting text. Scene setting.
    engine::Color failedTitleColourVTX9 = engine::Color::White();

    void OnFirstFrame() override;

  private:
    void TryAgainVTX9();
    engine::Routine AnimateVTX9();
    void ShowFailureVTX9(const std::string& cause);
};
