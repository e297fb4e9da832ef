// The guide page: a vertical scroll view listing the texts of the downloaded guide. Text 0 is the page
// title and every further text one paragraph; an empty or null paragraph shows the folder the mods are
// downloaded to. The page keeps no state: each time it is enabled it scrolls to the top, destroys the
// old paragraphs (gone at the end of the frame) and builds new ones from the home screen's parsed
// guide, so showing the page means activating its object. Without a guide, or with no texts, the page
// is empty apart from its notice. Main thread only.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"

namespace GuideVTX9 {

class GuideParagraphVTX9 : public engine::Component {
  public:
    // Scene setting.
    engine::WeakRef<engine::Text> mainTextVTX9;

    void SetTextVTX9(std::string text);
};

class GuidePageVTX9 : public engine::Component {
  public:
    // Scene settings.
    engine::WeakRef<engine::ScrollView> scrollRectVTX9;
    engine::WeakRef<engine::UiRect> textsParentVTX9;
    engine::WeakRef<engine::Text> titleTextVTX9;
    // Builds one paragraph: an object that carries a GuideParagraphVTX9.
    engine::Prefab regularTextTemplateVTX9;
    // Shown, by activating its object, only when there is no guide text to list.
    engine::WeakRef<engine::Text> emptyNoticeVTX9;

    void OnEnable() override;
};

// The persistent data path followed by "/Downloads/": where mod files are downloaded to, the one rule
// for that folder (the item screen's local paths are in it).
std::string DownloadsFolderVTX9();

}  // namespace GuideVTX9
