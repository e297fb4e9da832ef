#include "src/screens/home_screen_manager.h"

#include <stdexcept>

#include "engine/gfx/geometry.h"
#include "engine/ui/text.h"

void HomeScreenManagerVTX9::InitWithJsonsVTX9(const std::string& contentJson, const std::string& guideJson) {
    ParsedContentDataVTX9 = ContentDataVTX9::DeserializeObjectVTX9(contentJson);
    _parsedGuidesModelVTX9 = GuideVTX9::GuidesModelVTX9::DeserializeObjectVTX9(guideJson);
    if (!mainScreenVTX9 || !bottomMenuPanelVTX9) {
        throw std::logic_error(
            DebugName() + ": mainScreenVTX9 or bottomMenuPanelVTX9 is not set; point both at their objects");
    }
    mainScreenVTX9->SetActive(true);
    bottomMenuPanelVTX9->SetActive(true);
}

void HomeScreenManagerVTX9::OnFirstFrame() {
    if (!ParsedContentDataVTX9) {
        return;
    }
    ShowCategoryNamesVTX9();
}

void HomeScreenManagerVTX9::ShowCategoryNamesVTX9() {
    engine::SceneObject* list = categoryListVTX9.Get();
    if (!list) {
        return;
    }
    for (const auto& [name, items] : *ParsedContentDataVTX9->AllDataCategoriesVTX9) {
        engine::Text& label = list->CreateChild(name).AddComponent<engine::Text>();
        label.SetText(name);
        label.SetFontSize(34);
        label.SetColor(engine::Color::FromRgba8(0xf2, 0xf2, 0xe8));
        label.SetTakesPointerInput(false);
    }
}
