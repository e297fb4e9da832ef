/*
 * Builds the splash scene as two root objects: a canvas with the title, subtitle and progress bar,
 * and a loader that is given the catalog scene's name. The animation component sits on the canvas
 * and drives the bar, and its finished event is the only link from the canvas to the loader.
 */
#include "engine/ui/canvas.h"
#include "src/scenes/catalog_app.h"
#include "src/scenes/splash_animation.h"
#include "src/scenes/ui_helpers.h"
#include "src/startup/load_scene_manager.h"

using namespace ScenesVTX9;

void BuildSplashSceneVTX9(engine::Scene& scene, const std::string& catalogSceneName) {
    engine::SceneObject& canvasObject = scene.CreateRoot("Canvas");
    engine::Canvas& canvas = canvasObject.AddComponent<engine::Canvas>();
    canvas.FitReferenceResolution(kReferenceResolution);

    Panel(canvasObject, "Background", kBackground);
    engine::Text& title = Label(canvasObject, "Title", "Mod Catalog", 64, {0.05f, 0.52f}, {0.95f, 0.62f});
    title.SetFontStyle(engine::FontStyle::Bold);
    Label(canvasObject, "Subtitle", "Add-ons for your block worlds", 28, {0.05f, 0.46f}, {0.95f, 0.52f},
          kDimText);
    engine::Image& track = Panel(canvasObject, "ProgressTrack", kPanel, {0.2f, 0.30f}, {0.8f, 0.315f});
    // Both anchors start at x = 0, so the bar begins with no width. As a child of the track its
    // right anchor is a fraction of the track.
    engine::Image& bar = Panel(track.Owner(), "ProgressBar", kAccent, {0, 0}, {0, 1});

    auto& animation = canvasObject.AddComponent<SplashAnimationVTX9>();
    animation.barVTX9 = &bar.GetRect();

    auto& loader = scene.CreateRoot("SceneLoader").AddComponent<LoadSceneManagerVTX9>();
    loader.loadedScreenNameVTX9 = catalogSceneName;
    // The splash's own event lets the catalog scene in.
    animation.finishedVTX9.AddListener(loader, &LoadSceneManagerVTX9::AllowLoadTriggerVTX9);
}
