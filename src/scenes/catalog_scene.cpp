#include "engine/ui/canvas.h"
#include "src/scenes/catalog_app.h"
#include "src/scenes/guide_view.h"
#include "src/scenes/home_view.h"
#include "src/scenes/item_view.h"
#include "src/scenes/loading_view.h"
#include "src/scenes/popup_view.h"
#include "src/scenes/push_registration.h"
#include "src/scenes/ui_helpers.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/json_drop_box_download.h"
#include "src/startup/main_manager.h"

using namespace ScenesVTX9;

namespace {

engine::SceneObject& BuildCanvas(engine::Scene& scene) {
    engine::SceneObject& canvasObject = scene.CreateRoot("Canvas");
    engine::Canvas& canvas = canvasObject.AddComponent<engine::Canvas>();
    canvas.FitReferenceResolution(kReferenceResolution);
    Panel(canvasObject, "Background", kBackground);
    return canvasObject;
}

LoadingViewVTX9& BuildLoadingView(engine::Scene& scene, engine::SceneObject& canvasObject) {
    // Shown while the documents download; when the start-up fails it says so and why, and offers to try
    // again.
    engine::SceneObject& loadingObject = Stretched(canvasObject, "LoadingView").Owner();
    auto& loading = loadingObject.AddComponent<LoadingViewVTX9>();
    // The text is there from the start: the scene's first frame shows it.
    engine::Text& loadingLabel =
        Label(loadingObject, "Label", loading.textVTX9, 32, {0.05f, 0.47f}, {0.95f, 0.55f}, kDimText);
    engine::Text& causeLabel =
        Label(loadingObject, "Cause", "", 26, {0.08f, 0.33f}, {0.92f, 0.46f}, kDimText);
    causeLabel.SetAlignment(engine::Alignment::UpperCenter);
    causeLabel.Owner().SetActive(false);
    // Of a fixed size under the cause, so that a wide window keeps its proportions.
    LabelledButton tryAgain =
        MakeButton(loadingObject, "TryAgain", "Try again", kAccent, kOnAccent, {0.5f, 0.28f}, {0.5f, 0.28f});
    tryAgain.button.Owner().GetComponent<engine::UiRect>()->SetRelativeSize({288, 80});
    tryAgain.button.Owner().SetActive(false);
    loading.tryAgainButtonVTX9 = &tryAgain.button;
    loading.reloadedSceneNameVTX9 = scene.Name();
    loading.labelVTX9 = &loadingLabel;
    loading.causeLabelVTX9 = &causeLabel;
    loading.failedTitleColourVTX9 = kTextColour;
    return loading;
}

}  // namespace

void BuildCatalogSceneVTX9(engine::Scene& scene, const CatalogSceneSettingsVTX9& settings) {
    engine::SceneObject& canvasObject = BuildCanvas(scene);
    LoadingViewVTX9& loading = BuildLoadingView(scene, canvasObject);

    // Inactive until the start-up task has both documents: the home screen's first step needs them.
    engine::SceneObject& scripts = scene.CreateRoot("Scripts");
    scripts.SetActive(false);
    auto& manager = scripts.AddComponent<MainManagerVTX9>();
    auto& home = scripts.AddComponent<HomeScreenManagerVTX9>();
    manager.homeScreenManagerVTX9 = &home;

    // Later siblings draw on top: the main screen covers the loading view.
    HomeViewVTX9 homeView = BuildHomeViewVTX9(scene, canvasObject, home);
    loading.shownInsteadVTX9 = homeView.mainScreen;

    ItemViewVTX9 itemView = BuildItemViewVTX9(scene, canvasObject, *homeView.mainScreen);
    home.itemScreenAnimVTX9 = &itemView.anim;
    home.itemScreenVTX9 = &itemView.screen;

    // The popup and the guide page draw over every screen and the bottom menu.
    engine::SceneObject& overlay = BuildOverlayCanvasVTX9(scene);
    GuideViewVTX9 guideView = BuildGuideViewVTX9(overlay);
    auto& popup = BuildInstallationPopupViewVTX9(overlay, itemView.screen, guideView.page);
    ShowOnClickVTX9(itemView.howToInstall, popup.Owner());
    ShowOnClickVTX9(*homeView.guideButton, guideView.page);
    itemView.screen.installationPopupVTX9 = &popup;
    AddPushRegistrationVTX9(scene);

    auto& startUp = scene.CreateRoot("StartUp").AddComponent<JsonDropBoxDownloadVTX9>();
    loading.startUpVTX9 = &startUp;
    startUp.scriptsObjVTX9 = &manager;
    startUp.dropboxJsonPathVTX9 = settings.dropboxJsonPathVTX9;
    startUp.guideJsonPathVTX9 = settings.guideJsonPathVTX9;
}

void BuildRefusedCatalogSceneVTX9(engine::Scene& scene, const std::string& refusal) {
    engine::SceneObject& canvasObject = BuildCanvas(scene);
    LoadingViewVTX9& loading = BuildLoadingView(scene, canvasObject);
    loading.refusalVTX9 = refusal;
    loading.tryAgainButtonVTX9 = nullptr;  // trying again reads the same settings
}
