// An item card of the home screen's list: the item's first picture, its title and a "new" badge; a press
// opens the item screen.
//
// A card loads its picture only while a corner of the picture is on screen. It checks on the home
// screen's refresh event and on scroll events once the list content has moved more than 10 layout units
// since this card's previous scroll check; there is no per-frame work. A card refers to its item; the
// catalog owns it and outlives every card. Created only under the list content of the home screen, so a
// scroll view stands above it. Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/gfx/geometry.h"
#include "engine/ui/button.h"
#include "engine/ui/camera.h"
#include "engine/ui/scroll_view.h"
#include "src/catalog/main_data.h"
#include "src/pictures/detailed_screen_image.h"
#include "src/screens/text_and_rating.h"

class CardLoaderVTX9 final : public engine::Component {
    // First: what every scroll event reads on every card, next to the component's own fields (the
    // picture view follows).
    engine::WeakRef<engine::ScrollView> scrollRectRefVTX9;
    float lastYHeightVTX9 = 0;
    engine::WeakRef<engine::Camera> mainCameraVTX9;

  public:
    // Scene settings (references inside the card template).
    engine::WeakRef<DetailedScreenVTX9::DetailedScreenImageVTX9> screenImageVTX9;
    TextAndRatingVTX9 textAndRatingVTX9;
    engine::WeakRef<engine::Button> cardLoaderButtonVTX9;
    engine::WeakRef<engine::SceneObject> isNewGoVTX9;

    // How far the list content must move before a scroll check, in layout units.
    static constexpr float MinRefreshYDiffVTX9 = 10.0f;

    // Binds the card to an item: its first picture (not loaded yet), title and badge.
    void SetMainDataVTX9(MainDataVTX9* inMainDataVTX9);
    // Releases every picture of the item and cancels its pending loads.
    void UnloadImagesVTX9();

    // Value-changed listener of the scroll view; the position is not used.
    void RefreshCardsOnScrollVTX9(engine::Vec2 diff);
    // Refresh-event listener: starts the picture's load when it is on screen and not loaded.
    void RefreshVisiblesVTX9();
    // Click listener: opens the item screen for this card's item.
    void OpenCardButtonVTX9();

    MainDataVTX9* MainDataVTX9Ref() const { return mainDataVTX9; }
    engine::ScrollView* ScrollRectRefVTX9() const { return scrollRectRefVTX9.Get(); }
    float LastYHeightVTX9() const { return lastYHeightVTX9; }

    // Finds the scroll view on this object or above it.
    void OnCreate() override;
    // Subscribes, in order: scrolling, the refresh event, the click. Never unsubscribed: the events
    // drop these listeners with the card.
    void OnFirstFrame() override;

  private:
    bool IsScrollRefreshTimeVTX9();
    // The main camera, looked up again only once the one found stops being an enabled main camera:
    // a scroll event runs every card's visibility test.
    engine::Camera* MainCameraVTX9();

    MainDataVTX9* mainDataVTX9 = nullptr;
};
