/*
 * Ties the splash and catalog scenes to the engine: it registers a builder under each scene's
 * name, loads the catalog anew after a failure, and reads from the live scene why its start-up
 * failed. The two configure functions register the same names, so the splash leads to whichever
 * catalog was set up.
 */
#include "src/scenes/catalog_app.h"

#include "engine/core/scene_object.h"
#include "engine/net/http_client.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/pictures/image_loader.h"
#include "src/scenes/loading_view.h"
#include "src/startup/json_drop_box_download.h"

void ConfigureCatalogApp(engine::Engine& engine, const AppSettings& settings) {
    // The two calls that can throw come before the registrations, so refused settings leave
    // neither scene registered by this call.
    Plugins::Scripts::Dropbox::DropboxHelper::Configure(settings.dropbox);
    if (!settings.CaFile.empty()) {
        engine.GetHttp().TrustAuthoritiesFromFile(settings.CaFile);
    }
    engine.GetScenes().Register(kSplashSceneNameVTX9, [](engine::Scene& scene) {
        BuildSplashSceneVTX9(scene, kCatalogSceneNameVTX9);
    });
    // Captured by value below, so that the builder does not depend on the caller's settings when
    // it runs later.
    CatalogSceneSettingsVTX9 catalog{settings.ContentJsonPath, settings.GuideJsonPath};
    engine.GetScenes().Register(kCatalogSceneNameVTX9,
                                [catalog](engine::Scene& scene) { BuildCatalogSceneVTX9(scene, catalog); });
}

void ConfigureRefusedCatalogApp(engine::Engine& engine, const std::string& refusal) {
    engine.GetScenes().Register(kSplashSceneNameVTX9, [](engine::Scene& scene) {
        BuildSplashSceneVTX9(scene, kCatalogSceneNameVTX9);
    });
    engine.GetScenes().Register(kCatalogSceneNameVTX9, [refusal](engine::Scene& scene) {
        BuildRefusedCatalogSceneVTX9(scene, refusal);
    });
}

void ReloadCatalogSceneVTX9(engine::Engine& engine, const std::string& sceneName) {
    Plugins::Scripts::Dropbox::DropboxHelper::ForgetAccessToken();
    DetailedScreenVTX9::ImageLoaderVTX9::ForgetPersistentDataPathVTX9();
    engine.GetScenes().LoadSceneInBackground(sceneName)->SetAllowActivation(true);
}

std::optional<std::string> CatalogStartUpFailureVTX9(engine::Engine& engine) {
    engine::Scene* scene = engine.GetScenes().ActiveScene();
    if (!scene || scene->Name() != kCatalogSceneNameVTX9) {
        return std::nullopt;
    }
    // A refused catalog scene is built without a StartUp object, so its cause is looked for here,
    // before the start-up task is asked.
    if (engine::SceneObject* view = scene->Find("Canvas/LoadingView")) {
        if (auto* loading = view->GetComponent<LoadingViewVTX9>(); loading && loading->refusalVTX9) {
            return loading->refusalVTX9;
        }
    }
    engine::SceneObject* object = scene->Find("StartUp");
    auto* startUp = object ? object->GetComponent<JsonDropBoxDownloadVTX9>() : nullptr;
    return startUp ? startUp->StartUpFailureVTX9() : std::nullopt;
}
