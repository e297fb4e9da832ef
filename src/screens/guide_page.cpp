/*
 * Fills the guide page from the home screen's parsed guide each time the page is enabled. The
 * texts are looked up afresh through the main manager, old paragraphs are cleared, and the notice
 * and title are set before paragraphs are instantiated from the template. Absent and empty guides
 * take the same early exit, leaving the notice and a blank title.
 */
#include "src/screens/guide_page.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/file_system.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/main_manager.h"

namespace GuideVTX9 {

namespace {

constexpr std::string_view kDownloadsVTX9 = "/Downloads/VTX9";

using GuideTexts = std::vector<std::optional<std::string>>;

// The parsed guide's texts, or null when there is no manager, no home screen or no guide record.
const GuideTexts* FindGuideTexts() {
    // Each link may be missing, so each is checked before the next is followed. The returned
    // pointer refers to the model's own list and is not kept beyond the call.
    MainManagerVTX9* manager = MainManagerVTX9::InstanceVTX9.Get();
    HomeScreenManagerVTX9* home = manager ? manager->HomeManagerVTX9() : nullptr;
    if (!home || !home->ParsedGuidesModelVTX9()) {
        return nullptr;
    }
    const auto& texts = home->ParsedGuidesModelVTX9()->GuidesVTX9();
    return texts ? &*texts : nullptr;
}

}  // namespace

std::string DownloadsFolderVTX9() {
    // The first 11 characters are "/Downloads/", including the closing slash, so a file name can
    // be appended directly.
    return engine::FileSystem::Current().PersistentDataPath() + std::string(kDownloadsVTX9.substr(0, 11));
}

void GuideParagraphVTX9::SetTextVTX9(std::string text) {
    if (engine::Text* mainText = mainTextVTX9.Get()) {
        mainText->SetText(std::move(text));
    }
}

void GuidePageVTX9::OnEnable() {
    if (engine::ScrollView* scroll = scrollRectVTX9.Get()) {
        scroll->SetVerticalNormalizedPosition(1);
    }
    const GuideTexts* texts = FindGuideTexts();
    engine::UiRect* parent = textsParentVTX9.Get();
    if (parent) {
        engine::SceneObject& content = parent->Owner();
        // Destruction takes effect at the end of the frame, so the child count and indexes hold
        // still during this loop. It runs before the check for texts, so old paragraphs go even
        // when there is no guide now.
        for (size_t i = 0; i < content.ChildCount(); ++i) {
            engine::Destroy(content.Child(i));
        }
    }

    bool hasTexts = texts && !texts->empty();
    if (engine::Text* notice = emptyNoticeVTX9.Get()) {
        notice->Owner().SetActive(!hasTexts);
    }
    if (!hasTexts) {
        GetLog().Warning("VTX9: the guide has no texts to show; the guide page shows only its notice",
                         &Owner());
        if (engine::Text* title = titleTextVTX9.Get()) {
            title->SetText("");
        }
        return;
    }

    if (engine::Text* title = titleTextVTX9.Get()) {
        title->SetText((*texts)[0].value_or(""));
    }
    if (!parent) {
        GetLog().Error(DebugName() + ": textsParentVTX9 is not set; point it at the scroll view's content",
                       &Owner());
        return;
    }
    // Starts at 1 because text 0 is the title; a guide with one text gets no paragraphs.
    for (size_t i = 1; i < texts->size(); ++i) {
        engine::SceneObject& copy = engine::Instantiate(regularTextTemplateVTX9, parent->Owner());
        auto* paragraph = copy.GetComponent<GuideParagraphVTX9>();
        if (!paragraph) {
            GetLog().Error(
                DebugName() + ": regularTextTemplateVTX9 builds no GuideParagraphVTX9; add one to its root",
                &Owner());
            return;
        }
        const std::optional<std::string>& text = (*texts)[i];
        paragraph->SetTextVTX9(text && !text->empty() ? *text : DownloadsFolderVTX9());
    }
}

}  // namespace GuideVTX9
