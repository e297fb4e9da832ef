// The home screen: the category bar and the card list of the selected category.
//
// Its catalog intake, InitWithJsonsVTX9, runs once, called by the start-up task right after the scripts
// object (which carries this component) has been activated, so both records are stored before this
// component's first frame. It owns the parsed catalog for the life of the scene; everything it builds
// refers to the items in it. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "src/catalog/content_data.h"
#include "src/catalog/guides_model.h"

class HomeScreenManagerVTX9 : public engine::Component {
  public:
    // Scene settings: the main screen and the bottom menu, inactive until the catalog is in.
    engine::WeakRef<engine::SceneObject> mainScreenVTX9;
    engine::WeakRef<engine::SceneObject> bottomMenuPanelVTX9;
    // Where the category list goes (under the main screen). Scene setting.
    engine::WeakRef<engine::SceneObject> categoryListVTX9;

    // Parses both documents and keeps the records, then shows the main screen and the bottom menu. A
    // CatalogFormatError ends it early; a record stored before that stays stored.
    void InitWithJsonsVTX9(const std::string& contentJson, const std::string& guideJson);

    // None until stored, and for a guide document that is empty or null.
    const std::optional<GuideVTX9::GuidesModelVTX9>& ParsedGuidesModelVTX9() const {
        return _parsedGuidesModelVTX9;
    }

    // Builds the screen from the stored catalog; builds nothing when no catalog was stored.
    void OnFirstFrame() override;

  private:
    friend class HomeScreenManagerVTX9Inspector;  // tests read the stored catalog

    // One label per category, in catalog order. The real category bar and card list replace this.
    void ShowCategoryNamesVTX9();

    std::optional<ContentDataVTX9> ParsedContentDataVTX9;
    std::optional<GuideVTX9::GuidesModelVTX9> _parsedGuidesModelVTX9;
};
