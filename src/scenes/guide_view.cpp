/*
 * Builds the guide page as a hidden tree under the canvas: a top bar, a title strip, a hidden
 * notice and a scrolling column below them. The parts are made first and then handed to the guide
 * component on the page object, along with a template for its paragraphs. Activating the page
 * object shows it, and its Back button deactivates it through a weak reference, so a click after
 * the page is gone does nothing.
 */
#include "src/scenes/guide_view.h"

#include "engine/ui/image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "src/scenes/ui_helpers.h"

namespace ScenesVTX9 {

namespace {

// Layout units of the reference resolution (720 wide): 16 px margins at 540 px are about 21 units.
constexpr float kMargin = 24;

constexpr float kTitleHeight = 132;

engine::Prefab ParagraphTemplate() {
    return {"Paragraph", [](engine::SceneObject& root) {
                root.AddComponent<engine::UiRect>();
                auto& text = root.AddComponent<engine::Text>();
                text.SetFontSize(30);
                text.SetColor(kTextColour);
                text.SetLineSpacing(1.2f);
                text.SetTakesPointerInput(false);
                root.AddComponent<GuideVTX9::GuideParagraphVTX9>().mainTextVTX9 = &text;
            }};
}

}  // namespace

GuideViewVTX9 BuildGuideViewVTX9(engine::SceneObject& canvas) {
    // Opaque and catching presses: nothing under the page reacts while it is shown.
    engine::Image& background = Panel(canvas, "GuidePage", kBackground);
    background.SetTakesPointerInput(true);
    engine::SceneObject& page = background.Owner();
    page.SetActive(false);  // settings first; it is shown by activating it

    LabelledButton back = TopBarWithBack(page);
    engine::WeakRef<engine::SceneObject> pageRef(page);
    back.button.Clicked().AddListener(back.button, [pageRef] {
        if (engine::SceneObject* shown = pageRef.Get()) {
            shown->SetActive(false);
        }
    });

    engine::Text& title = Label(page, "Title", "", 44, {0, 1}, {1, 1});
    // The offset moves the title strip below the back bar. The size set next narrows it by 48
    // units, 24 a side, so a 720 wide page gives a 672 wide title.
    TopStrip(title.GetRect(), kTitleHeight, 0).SetRelativePosition({0, -kBackBarHeight});
    title.GetRect().SetRelativeSize({-2 * kMargin, kTitleHeight});
    title.SetFontStyle(engine::FontStyle::Bold);
    title.SetAlignment(engine::Alignment::MiddleLeft);
    title.SetBestFit(true);
    title.SetBestFitMinSize(24);
    title.SetBestFitMaxSize(44);

    engine::Text& notice =
        Label(page, "Notice", "The guide is not available yet.", 30, {0.1f, 0.45f}, {0.9f, 0.55f}, kDimText);
    notice.Owner().SetActive(false);

    const float top = kBackBarHeight + kTitleHeight;
    engine::UiRect& scrollRect = Stretched(page, "Scroll");
    // Shrinking by `top` takes half from each end, so the rect also moves down by half. Its lower
    // edge is then back on the page's bottom, and the whole gap is left for the bar and the title.
    scrollRect.SetRelativeSize({0, -top});
    scrollRect.SetRelativePosition({0, -top / 2});
    auto& scroll = scrollRect.Owner().AddComponent<engine::ScrollView>();
    engine::UiRect& content = ScrollingColumn(scroll, {kMargin, kMargin, 8, 2 * kMargin}, 24);

    auto& guide = page.AddComponent<GuideVTX9::GuidePageVTX9>();
    guide.scrollRectVTX9 = &scroll;
    guide.textsParentVTX9 = &content;
    guide.titleTextVTX9 = &title;
    guide.regularTextTemplateVTX9 = ParagraphTemplate();
    guide.emptyNoticeVTX9 = &notice;
    return {page, guide, back.button};
}

}  // namespace ScenesVTX9
