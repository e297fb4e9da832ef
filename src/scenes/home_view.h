// The home screen's look in the catalog scene: a top bar with the title, a horizontal bar of category
// chips that scrolls when it overflows, a vertical list of item cards (a 16:9 picture with its turning
// indicator while it loads, a "NEW" badge on its corner, the title under it) and a bottom menu with
// "Home" and "Guide". Also the templates of a category chip (built in the unselected colours, since a
// chip never selected keeps them) and of a card, the main camera, and every scene setting of the home
// screen that these make. Laid out for a portrait phone at the canvas's reference size. Main thread only.
#pragma once

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_rect.h"
#include "src/screens/home_screen_manager.h"

struct HomeViewVTX9 {
    // Both inactive until the home screen's intake shows them.
    engine::SceneObject* mainScreen = nullptr;
    engine::SceneObject* bottomMenu = nullptr;
    engine::UiRect* categoriesContent = nullptr;
    engine::ScrollView* cardList = nullptr;
    engine::UiRect* cardsContent = nullptr;
    // Shows the main screen again and hides the item screen.
    engine::Button* homeButton = nullptr;
    // Does nothing of its own: the guide page adds its listener here.
    engine::Button* guideButton = nullptr;
};

// Builds the home screen's objects under `canvas` and the main camera as a root of `scene`, and points
// the home screen's settings at them. The item screen settings are left to the item screen's builder.
HomeViewVTX9 BuildHomeViewVTX9(engine::Scene& scene, engine::SceneObject& canvas,
                               HomeScreenManagerVTX9& home);
