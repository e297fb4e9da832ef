// The scenes of the catalog application and the one call that sets them up.
//
// The splash scene shows the title and a progress bar that fills in about a second; the end of that
// animation is the splash's own event that allows the switch to the catalog scene, which has been loading
// in the background since the splash's first frame. The catalog scene shows a loading view while the
// start-up task fetches the token and both documents; it holds the scripts object (main manager and home
// screen) inactive until the task activates it, and the main screen and bottom menu inactive until the
// home screen's intake shows them. When the start-up fails the view says why and offers "Try again",
// which loads the catalog scene anew (ReloadCatalogSceneVTX9). The builders are the scene settings: names,
// document paths, the references between components, layout and colours. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "engine/app/engine.h"
#include "engine/core/scene.h"
#include "src/startup/app_settings.h"

inline constexpr const char* kSplashSceneNameVTX9 = "Splash";
inline constexpr const char* kCatalogSceneNameVTX9 = "Catalog";

struct CatalogSceneSettingsVTX9 {
    // The documents' paths relative to the app folder, without a leading "/".
    std::string dropboxJsonPathVTX9 = "content.json";
    std::string guideJsonPathVTX9 = "guide.json";
};

void BuildSplashSceneVTX9(engine::Scene& scene, const std::string& catalogSceneName);
void BuildCatalogSceneVTX9(engine::Scene& scene, const CatalogSceneSettingsVTX9& settings);
// The catalog scene of an app whose settings were refused: its loading view shows the failure and
// `refusal` as its cause from the start, without "Try again".
void BuildRefusedCatalogSceneVTX9(engine::Scene& scene, const std::string& refusal);

// Configures DropboxHelper with the settings and registers both scenes. Set the persistent data path
// (engine.GetFiles().SetPersistentDataPath) before the catalog scene starts, then load kSplashSceneNameVTX9.
// Throws std::invalid_argument for settings DropboxHelper refuses, std::runtime_error for a CaFile that
// cannot be read.
void ConfigureCatalogApp(engine::Engine& engine, const AppSettings& settings);

// Registers both scenes for settings that were refused before the app could start (the web edition reads
// its settings at run time, so a refusal has to be shown, not printed): the catalog scene only says why.
void ConfigureRefusedCatalogApp(engine::Engine& engine, const std::string& refusal);

// Loads the catalog scene named `sceneName` anew, in the background as the splash does and allowed to
// replace the live scene at once; the new load runs the start-up once. For a start-up that failed:
// first it forgets what a fresh start of the app has not set yet, the access token and the picture
// cache's folder. (The main manager's instance needs nothing: it reads as none once the old scene's
// objects are destroyed, at the end of the frame that switches, long before the new one registers.)
void ReloadCatalogSceneVTX9(engine::Engine& engine, const std::string& sceneName);

// The line of cause the loading view shows when the live catalog scene's start-up task has ended with an
// error, or its settings were refused; none otherwise (still running, done, or another scene is live).
std::optional<std::string> CatalogStartUpFailureVTX9(engine::Engine& engine);
