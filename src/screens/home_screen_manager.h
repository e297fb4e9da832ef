// The home screen: the category bar and the card list of the selected category.
//
// Its catalog intake, InitWithJsonsVTX9, runs once, called by the start-up task right after the scripts
// object (which carries this component) has been activated, so both records are stored before this
// component's first frame. It owns the parsed catalog for the life of the scene, and the buttons and
// cards it creates under its two containers; cards and buttons refer to the items in the catalog. Opening
// a category releases the previous cards' pictures, then destroys every child of the card container and
// creates a fresh card per item; 0.05 s later the refresh event tells the cards to load what is on
// screen. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async/task.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/animator.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_rect.h"
#include "src/catalog/content_data.h"
#include "src/catalog/guides_model.h"
#include "src/catalog/main_data.h"

class CardLoaderVTX9;
class CategoryButtonObjVTX9;
class ItemScreenVTX9;

class HomeScreenManagerVTX9 : public engine::Component {
  public:
    // Scene settings, and what the screen builds, in this order.
    // Starts with the scene's names; every category name is appended when its button is created.
    std::vector<std::string> categoreisNamesVTX9;
    // A category button: carries CategoryButtonObjVTX9 and SelectableGraphicVTX9.
    engine::Prefab categoryButtonTemplateVTX9;
    engine::WeakRef<engine::UiRect> categoriesContentVTX9;
    // The selected button; none until the first category opens.
    engine::WeakRef<CategoryButtonObjVTX9> currentCategoryObjVTX9;
    // An item card: carries CardLoaderVTX9.
    engine::Prefab cardButtonTemplateVTX9;
    // The content of the card scroll view.
    engine::WeakRef<engine::UiRect> cardsContentVTX9;
    engine::WeakRef<engine::ScrollView> cardScrollRectVTX9;
    // The open category's cards, in creation order.
    std::vector<engine::WeakRef<CardLoaderVTX9>> instantiatedCardsVTX9;
    engine::WeakRef<engine::Animator> itemScreenAnimVTX9;
    engine::WeakRef<ItemScreenVTX9> itemScreenVTX9;
    engine::WeakRef<engine::SceneObject> mainScreenVTX9;
    engine::WeakRef<engine::SceneObject> bottomMenuPanelVTX9;
    // The refresh event. The scene may supply one with listeners of its own; the first frame makes an
    // empty one otherwise.
    std::unique_ptr<engine::Event<>> openCategoryEventVTX9;

    // Parses both documents and keeps the records, then shows the main screen and the bottom menu. A
    // CatalogFormatError ends it early; a record stored before that stays stored.
    void InitWithJsonsVTX9(const std::string& contentJson, const std::string& guideJson);

    // Replaces the cards with fresh ones for that button's category and selects the button.
    void OpenCategoryScrollVTX9(CategoryButtonObjVTX9& category);
    // Fills and shows the item screen for the item now, and hides the main screen 200 ms later. Returns
    // at once; an error ends the task and reaches the log as unhandled.
    void OpenCategoryCardVTX9(MainDataVTX9* mainData);

    // None until stored, and for a guide document that is empty or null.
    const std::optional<GuideVTX9::GuidesModelVTX9>& ParsedGuidesModelVTX9() const {
        return _parsedGuidesModelVTX9;
    }
    // The item screen's object (that of its animator), or null.
    engine::SceneObject* ItemScreenObjVTX9() const;

    // Fires the refresh event once, then builds the category buttons, which opens the first category.
    // Builds nothing when no catalog was stored.
    void OnFirstFrame() override;

  private:
    friend class HomeScreenManagerVTX9Access;  // tests read the stored catalog and the open category

    void CreatingCategoriesVTX9();
    void CleanAllCardsVTX9();
    void SelectCategoryButtonsVTX9(CategoryButtonObjVTX9& selectedCategoryObj);
    void CreateNewCardVTX9(MainDataVTX9* mainData);
    void TriggerRefreshEventVTX9();
    engine::Task<void> OpenCategoryCardTaskVTX9(MainDataVTX9* mainData);

    std::string CurrentCategoryVTX9;
    std::optional<ContentDataVTX9> ParsedContentDataVTX9;
    std::optional<GuideVTX9::GuidesModelVTX9> _parsedGuidesModelVTX9;
};
