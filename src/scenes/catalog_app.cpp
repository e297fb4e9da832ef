#include "src/scenes/catalog_app.h"

#include "src/dropbox/dropbox_helper.h"

void ConfigureCatalogApp(engine::Engine& engine, const AppSettings& settings) {
    Plugins::Scripts::Dropbox::DropboxHelper::Configure(settings.dropbox);
    engine.GetScenes().Register(kSplashSceneNameVTX9, [](engine::Scene& scene) {
        BuildSplashSceneVTX9(scene, kCatalogSceneNameVTX9);
    });
    CatalogSceneSettingsVTX9 catalog{settings.ContentJsonPath, settings.GuideJsonPath};
    engine.GetScenes().Register(kCatalogSceneNameVTX9,
                                [catalog](engine::Scene& scene) { BuildCatalogSceneVTX9(scene, catalog); });
}
