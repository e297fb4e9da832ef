/*
 * Connects a list card to its item, the scroll view above it and the home screen. OnCreate finds
 * the scroll view, and OnFirstFrame subscribes to it, to the home screen's event and to the card's
 * button. Scroll events pass a distance check before they reach RefreshVisiblesVTX9, while the
 * home screen's event calls it directly. SetMainDataVTX9 only binds the item; the picture's load
 * starts from RefreshVisiblesVTX9.
 */
#include "src/screens/card_loader.h"

#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/ui/camera.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui_rect.h"
#include "src/screens/home_screen_manager.h"
#include "src/screens/rect_transform_ext.h"
#include "src/startup/main_manager.h"

namespace {

// Null while there is no main manager or it has no home screen; each caller checks.
HomeScreenManagerVTX9* HomeVTX9() {
    MainManagerVTX9* manager = MainManagerVTX9::InstanceVTX9.Get();
    return manager ? manager->HomeManagerVTX9() : nullptr;
}

}  // namespace

void CardLoaderVTX9::OnCreate() {
    scrollRectRefVTX9 = GetComponentInParent<engine::ScrollView>();
}

void CardLoaderVTX9::OnFirstFrame() {
    if (engine::ScrollView* view = scrollRectRefVTX9.Get()) {
        view->ValueChanged().AddListener(*this, &CardLoaderVTX9::RefreshCardsOnScrollVTX9);
    } else {
        GetLog().Error(DebugName() + ": no scroll view above this card; create cards under the list content",
                       this);
    }
    if (HomeScreenManagerVTX9* home = HomeVTX9()) {
        home->openCategoryEventVTX9->AddListener(*this, &CardLoaderVTX9::RefreshVisiblesVTX9);
    }
    if (engine::Button* button = cardLoaderButtonVTX9.Get()) {
        button->Clicked().AddListener(*this, &CardLoaderVTX9::OpenCardButtonVTX9);
    }
}

// Null is accepted: the title becomes empty and the badge is hidden.
void CardLoaderVTX9::SetMainDataVTX9(MainDataVTX9* inMainDataVTX9) {
    mainDataVTX9 = inMainDataVTX9;
    if (auto* view = screenImageVTX9.Get()) {
        view->InitVTX9(mainDataVTX9, 0);
    }
    textAndRatingVTX9.SetTextAndRatingVTX9(mainDataVTX9 && mainDataVTX9->NameVTX9
                                               ? std::string_view(*mainDataVTX9->NameVTX9)
                                               : std::string_view());
    if (engine::SceneObject* badge = isNewGoVTX9.Get()) {
        badge->SetActive(mainDataVTX9 && mainDataVTX9->IsNewVTX9);
    }
}

void CardLoaderVTX9::UnloadImagesVTX9() {
    if (mainDataVTX9) {
        mainDataVTX9->UnloadAllImagesVTX9();
    }
}

void CardLoaderVTX9::RefreshCardsOnScrollVTX9(engine::Vec2 /*diff*/) {
    if (IsScrollRefreshTimeVTX9()) {
        RefreshVisiblesVTX9();
    }
}

bool CardLoaderVTX9::IsScrollRefreshTimeVTX9() {
    engine::ScrollView* view = scrollRectRefVTX9.Get();
    engine::UiRect* content = view ? view->Content() : nullptr;
    if (!content) {
        return false;
    }
    const float y = content->LocalPosition().y;
    // The stored height changes only when the check passes, so small moves add up. From 0, a move
    // to 6 is ignored, 12 passes and is stored, and 20 is then ignored because it is only 8
    // further.
    if (std::fabs(y - lastYHeightVTX9) > MinRefreshYDiffVTX9) {
        lastYHeightVTX9 = y;
        return true;
    }
    return false;
}

void CardLoaderVTX9::RefreshVisiblesVTX9() {
    // Comes before every early return, so the card's object is made active even when no picture is
    // loaded.
    Owner().SetActive(true);
    HomeScreenManagerVTX9* home = HomeVTX9();
    if (home) {
        // While the item screen is showing, no card starts a load.
        if (engine::SceneObject* itemScreen = home->ItemScreenObjVTX9();
            itemScreen && itemScreen->ActiveInHierarchy()) {
            return;
        }
    }
    auto* view = screenImageVTX9.Get();
    engine::RawImage* image = view ? view->ImageVTX9() : nullptr;
    if (!image) {
        return;
    }
    // The texture test keeps a picture that is already loaded from being requested again at each
    // refresh.
    if (RectTransformExtVTX9::IsAnyCornerVisibleVTX9(image->GetRect(), MainCameraVTX9()) &&
        !image->HasTexture()) {
        view->StartLoadImageVTX9();
    }
}

engine::Camera* CardLoaderVTX9::MainCameraVTX9() {
    engine::Camera* camera = mainCameraVTX9.Get();
    if (!camera || !camera->IsMain() || !camera->IsEnabledInActiveObject()) {
        camera = engine::Camera::Main();
        mainCameraVTX9 = camera;
    }
    return camera;
}

void CardLoaderVTX9::OpenCardButtonVTX9() {
    if (HomeScreenManagerVTX9* home = HomeVTX9()) {
        home->OpenCategoryCardVTX9(mainDataVTX9);
    }
}
