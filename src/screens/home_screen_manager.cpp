/*
 * Turns two JSON documents into stored records, then builds a bar of category buttons and a list
 * of cards for the selected one. Parsing comes first; the first frame then creates the buttons,
 * and the first button opens its category through the same path as any later opening. Each opening
 * clears the old cards, moves the selection, builds new cards from the stored catalog and
 * schedules a refresh event. Cards receive pointers into that catalog, so replacing it while cards
 * exist would leave them dangling. Opening a single card runs as a task that shows the item screen
 * and hides the main screen after a wait.
 */
#include "src/screens/home_screen_manager.h"

#include <chrono>
#include <stdexcept>

#include "engine/async/routine.h"
#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "src/screens/card_loader.h"
#include "src/screens/category_button_obj.h"
#include "src/screens/item_screen.h"
#include "src/screens/selectable_graphic.h"

namespace {
// At the 60 frames per second requested on the first frame, 0.05 s is about three frames.
constexpr double kRefreshDelaySeconds = 0.05;
constexpr std::chrono::milliseconds kHideMainScreenAfter{200};
}  // namespace

void HomeScreenManagerVTX9::InitWithJsonsVTX9(const std::string& contentJson, const std::string& guideJson) {
    ParsedContentDataVTX9 = ContentDataVTX9::DeserializeObjectVTX9(contentJson);
    _parsedGuidesModelVTX9 = GuideVTX9::GuidesModelVTX9::DeserializeObjectVTX9(guideJson);
    // Checked only after both documents are stored, so this throw leaves the records in place and
    // neither object activated.
    if (!mainScreenVTX9 || !bottomMenuPanelVTX9) {
        throw std::logic_error(
            DebugName() + ": mainScreenVTX9 or bottomMenuPanelVTX9 is not set; point both at their objects");
    }
    mainScreenVTX9->SetActive(true);
    bottomMenuPanelVTX9->SetActive(true);
}

engine::SceneObject* HomeScreenManagerVTX9::ItemScreenObjVTX9() const {
    engine::Animator* animator = itemScreenAnimVTX9.Get();
    return animator ? &animator->Owner() : nullptr;
}

void HomeScreenManagerVTX9::OnFirstFrame() {
    GetFrameLoop().SetTargetFrameRate(60);
    if (!openCategoryEventVTX9) {
        openCategoryEventVTX9 = std::make_unique<engine::Event<>>();
    }
    if (!ParsedContentDataVTX9) {
        return;  // the start-up failed: the loading view stays with its message
    }
    // Runs before any card is built here; cards made below depend on the delayed refresh that
    // their category's opening schedules.
    TriggerRefreshEventVTX9();
    CreatingCategoriesVTX9();
}

void HomeScreenManagerVTX9::CreatingCategoriesVTX9() {
    if (!ParsedContentDataVTX9->AllDataCategoriesVTX9) {
        return;
    }
    for (auto& [key, items] : *ParsedContentDataVTX9->AllDataCategoriesVTX9) {
        // The name is added before the container and component checks, so it stays in the list
        // even if the loop stops on this entry.
        categoreisNamesVTX9.push_back(key);
        engine::UiRect* container = categoriesContentVTX9.Get();
        if (!container) {
            GetLog().Error(
                DebugName() + ": categoriesContentVTX9 is not set; point it at the category bar's content",
                this);
            return;
        }
        engine::SceneObject& object = engine::Instantiate(categoryButtonTemplateVTX9, container->Owner());
        auto* button = object.GetComponent<CategoryButtonObjVTX9>();
        if (!button) {
            GetLog().Error(
                DebugName() + ": the category button template has no CategoryButtonObjVTX9; add one", this);
            return;
        }
        button->SetCategoryNameVTX9(key);
        // Opening sets this reference, so later passes find it filled: with categories A, B and C,
        // A opens and B and C only get buttons.
        if (!currentCategoryObjVTX9) {
            OpenCategoryScrollVTX9(*button);
        }
    }
}

void HomeScreenManagerVTX9::OpenCategoryScrollVTX9(CategoryButtonObjVTX9& category) {
    // Must precede card creation, because it destroys every child of the container and would take
    // the new cards too.
    CleanAllCardsVTX9();
    SelectCategoryButtonsVTX9(category);
    if (engine::ScrollView* view = cardScrollRectVTX9.Get()) {
        view->SetVerticalNormalizedPosition(1);
    }
    CurrentCategoryVTX9 = category.CategoryNameVTX9();
    if (ParsedContentDataVTX9 && ParsedContentDataVTX9->AllDataCategoriesVTX9) {
        if (auto* items = ParsedContentDataVTX9->AllDataCategoriesVTX9->FindVTX9(CurrentCategoryVTX9)) {
            instantiatedCardsVTX9.reserve(items->size());
            // Iterates by reference because the card keeps the item's address; a by-value loop
            // variable would leave each card with a dangling pointer.
            for (MainDataVTX9& item : *items) {
                CreateNewCardVTX9(&item);
            }
        }
    }
    // Earlier openings' calls are not cancelled: each one fires.
    CallLater(&HomeScreenManagerVTX9::TriggerRefreshEventVTX9, kRefreshDelaySeconds);
}

void HomeScreenManagerVTX9::CleanAllCardsVTX9() {
    // Pictures are released through the weak references before the objects are destroyed; a card
    // already gone yields null and is skipped.
    for (auto& ref : instantiatedCardsVTX9) {
        if (CardLoaderVTX9* card = ref.Get()) {
            card->UnloadImagesVTX9();
        }
    }
    if (engine::UiRect* container = cardsContentVTX9.Get()) {
        engine::SceneObject& content = container->Owner();
        // Counting upwards works only because destruction is deferred: if children left at once,
        // removing index 0 would shift the next one into its place and the loop would skip it.
        for (size_t i = 0; i < content.ChildCount(); ++i) {
            engine::Destroy(
                content.Child(i));  // deferred: the children stay in the tree until the frame ends
        }
    }
    instantiatedCardsVTX9.clear();
}

void HomeScreenManagerVTX9::SelectCategoryButtonsVTX9(CategoryButtonObjVTX9& selectedCategoryObj) {
    // Deselecting comes before selecting so that reopening the current category ends in the
    // selected colours; the reverse order would leave its button looking unselected.
    if (CategoryButtonObjVTX9* current = currentCategoryObjVTX9.Get()) {
        if (auto* graphic = current->GetComponent<SelectableGraphicVTX9>()) {
            graphic->SelectDeselectVTX9(false);
        }
    }
    currentCategoryObjVTX9 = &selectedCategoryObj;
    if (auto* graphic = selectedCategoryObj.GetComponent<SelectableGraphicVTX9>()) {
        graphic->SelectDeselectVTX9(true);
    }
}

void HomeScreenManagerVTX9::CreateNewCardVTX9(MainDataVTX9* mainData) {
    engine::UiRect* container = cardsContentVTX9.Get();
    if (!container) {
        GetLog().Error(DebugName() + ": cardsContentVTX9 is not set; point it at the card list's content",
                       this);
        return;
    }
    engine::SceneObject& object = engine::Instantiate(cardButtonTemplateVTX9, container->Owner());
    auto* card = object.GetComponent<CardLoaderVTX9>();
    // An object without the component stays in the container but is not listed; the next cleaning
    // still destroys it, since that walks the container's children.
    if (!card) {
        GetLog().Error(DebugName() + ": the card template has no CardLoaderVTX9; add one", this);
        return;
    }
    card->SetMainDataVTX9(mainData);
    instantiatedCardsVTX9.emplace_back(card);
}

void HomeScreenManagerVTX9::TriggerRefreshEventVTX9() {
    // The event may still be null if a category is opened before the first frame creates it.
    if (openCategoryEventVTX9) {
        openCategoryEventVTX9->Invoke();
    }
}

void HomeScreenManagerVTX9::OpenCategoryCardVTX9(MainDataVTX9* mainData) {
    // Bound to this component: never resumed once it is gone.
    OpenCategoryCardTaskVTX9(mainData).OwnedBy(Tasks()).Named("OpenCategoryCardVTX9 of " + DebugName());
}

engine::Task<void> HomeScreenManagerVTX9::OpenCategoryCardTaskVTX9(MainDataVTX9* mainData) {
    ItemScreenVTX9* itemScreen = itemScreenVTX9.Get();
    if (!itemScreen) {
        throw std::logic_error(DebugName() + ": itemScreenVTX9 is not set; point it at the item screen");
    }
    // Runs before the wait, so the main screen stays active while the panel is shown; a null item
    // throws here and the main screen is never hidden.
    itemScreen->OpenCategoryCardVTX9(mainData);
    engine::Task<void> wait = engine::Delay(kHideMainScreenAfter);
    co_await wait;
    // Closed meanwhile: hiding the main screen now would leave nothing shown.
    if (ItemScreenVTX9* screen = itemScreenVTX9.Get(); screen && !screen->IsShownVTX9()) {
        co_return;
    }
    // Looked up after the wait rather than before it, since the object may be destroyed during
    // those 200 ms.
    if (engine::SceneObject* mainScreen = mainScreenVTX9.Get()) {
        mainScreen->SetActive(false);
    }
}
