/*
 * Passes a category button's click on to the home screen, which is looked up through the main
 * manager at each click, so it need not exist when the button is created.
 */
#include "src/screens/category_button_obj.h"

#include "engine/core/log.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/main_manager.h"

void CategoryButtonObjVTX9::OnFirstFrame() {
    if (engine::Button* button = _catButtonVTX9.Get()) {
        button->Clicked().AddListener(*this, &CategoryButtonObjVTX9::OnClickVTX9);
    } else {
        GetLog().Error(DebugName() + ": _catButtonVTX9 is not set; point it at the category's button", this);
    }
    // The name is copied to the label once; a name set after the first frame does not change the
    // text shown.
    if (engine::Text* text = textVTX9.Get()) {
        text->SetText(categoryNameVTX9);
    }
}

void CategoryButtonObjVTX9::OnClickVTX9() {
    MainManagerVTX9* manager = MainManagerVTX9::InstanceVTX9.Get();
    HomeScreenManagerVTX9* home = manager ? manager->HomeManagerVTX9() : nullptr;
    if (!home) {
        GetLog().Error(DebugName() + ": no home screen to open \"" + categoryNameVTX9 +
                           "\"; the scene needs a MainManagerVTX9 with its home screen set",
                       this);
        return;
    }
    home->OpenCategoryScrollVTX9(*this);
}
