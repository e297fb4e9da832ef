/*
 * Builds the item screen's panel and its frame-by-frame helpers. BuildItemViewVTX9 assembles the
 * top bar, the scrolling column and the bottom bar, then puts the screen's component on a separate
 * root and points it at the parts it fills. Two small components poll on each frame:
 * PictureAspectVTX9 fits the picture to its texture and the viewport, and DimLabelWithButtonVTX9
 * copies the download button's state to its label. Both remember what they last applied and write
 * only on a change. The click handlers hold weak references, so a target that is gone is skipped.
 */
#include "src/scenes/item_view.h"

#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/size_to_content.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "src/pictures/detailed_screen_image.h"
#include "src/pictures/preloader.h"
#include "src/scenes/ui_helpers.h"

namespace ScenesVTX9 {

namespace {

// Layout units of the reference resolution (720 wide): 16 px margins at 540 px are about 21 units.
constexpr float kMargin = 24;
// The scroll view below is placed with this height, so it has to match the bar that TopBarWithBack
// makes; that is why it comes from the shared constant.
constexpr float kTopBarHeight = kBackBarHeight;
constexpr float kBottomBarHeight = 136;
constexpr float kButtonHeight = 96;
constexpr float kPictureAspect = 16.0f / 9.0f;
// The most of the scroll view's height a picture takes.
constexpr float kPictureShareOfView = 0.6f;

// The alpha of 0x90 is 144 of 255, so about 56 percent of the text colour shows over the button.
constexpr engine::Color kOnAccentDimmed = engine::Color::FromRgba8(0x16, 0x20, 0x12, 0x90);
}  // namespace

void PictureAspectVTX9::OnFrame() {
    engine::RawImage* image = imageVTX9.Get();
    engine::SizeHints* hints = rowHintsVTX9.Get();
    engine::UiRect* viewport = viewportVTX9.Get();
    if (!image || !hints || !viewport) {
        return;
    }
    float aspect = kPictureAspect;
    // A texture without a width or height would give a ratio of zero or a division by zero, so
    // 16:9 stays in force for it.
    if (engine::Texture* texture = image->GetTexture();
        texture && texture->Width() > 0 && texture->Height() > 0) {
        aspect = static_cast<float>(texture->Width()) / static_cast<float>(texture->Height());
    }
    // Sizes read before this frame's layout would be those of the last time the screen was shown (or of
    // its creation): lay out what is due first, so the first frame after an opening is already right.
    if (engine::Canvas* canvas = viewport->RootCanvas()) {
        canvas->UpdateLayout();
    }
    // The width comes from the row, which the column lays out, and not from the image, whose size
    // is the result of this calculation.
    engine::UiRect* row = image->GetRect().ParentRect();
    const float rowWidth = row ? row->Size().x : 0;
    if (rowWidth <= 0) {
        return;  // not laid out yet
    }
    // The smaller limit wins. In a row 672 wide with a viewport 1000 tall, a 4:3 picture gets
    // min(504, 600) = 504 and fills the width, while a square one gets min(672, 600) = 600 and
    // becomes 600 x 600.
    const float height = std::round(std::min(rowWidth / aspect, viewport->Size().y * kPictureShareOfView));
    const engine::Vec2 size{std::round(height * aspect), height};
    // The initial -1 x -1 matches no real size, so the first pass applies. After that an unchanged
    // size leaves the layout alone instead of setting it again on each frame.
    if (size.x != appliedVTX9.x || size.y != appliedVTX9.y) {
        appliedVTX9 = size;
        hints->SetPreferredHeight(height);
        image->GetRect().SetSize(size);
    }
}

void DimLabelWithButtonVTX9::OnFrame() {
    engine::Button* button = buttonVTX9.Get();
    engine::Text* label = labelVTX9.Get();
    if (!button || !label) {
        return;
    }
    // The remembered value starts at -1, which is neither state, so the label gets its colour on
    // the first frame even if the button never changes.
    const int state = button->Interactable() ? 1 : 0;
    if (state != appliedVTX9) {
        appliedVTX9 = state;
        label->SetColor(state ? normalVTX9 : dimmedVTX9);
    }
}

void ShowOnClickVTX9(engine::Button& button, engine::SceneObject& shown) {
    // The shown object may be destroyed before the button, so the handler keeps a weak reference
    // and does nothing once it is gone.
    engine::WeakRef<engine::SceneObject> shownRef(shown);
    button.Clicked().AddListener(button, [shownRef] {
        if (engine::SceneObject* object = shownRef.Get()) {
            object->SetActive(true);
        }
    });
}

ItemViewVTX9 BuildItemViewVTX9(engine::Scene& scene, engine::SceneObject& canvas,
                               engine::SceneObject& mainScreen) {
    // The panel covers the screen; it catches presses so that nothing under it reacts.
    engine::Image& panelImage = Panel(canvas, "ItemScreen", kBackground);
    panelImage.SetTakesPointerInput(true);
    engine::SceneObject& panel = panelImage.Owner();
    auto& anim = panel.AddComponent<engine::Animator>();

    LabelledButton back = TopBarWithBack(panel);
    engine::WeakRef<engine::SceneObject> panelRef(panel);
    engine::WeakRef<engine::SceneObject> mainRef(mainScreen);
    // The main screen comes back before the panel goes, so the handler does not pass through a
    // moment with both hidden.
    back.button.Clicked().AddListener(back.button, [panelRef, mainRef] {
        if (engine::SceneObject* main = mainRef.Get()) {
            main->SetActive(true);
        }
        if (engine::SceneObject* shown = panelRef.Get()) {
            shown->SetActive(false);
        }
    });

    // Picture, title and description scroll together between the bars.
    engine::UiRect& scrollRect = Stretched(panel, "Scroll");
    // Shortened by both bars and moved by half their difference. With a top bar of 96, for
    // example, the view loses 232 units and moves up 20, so on a height of 1280 it runs from 136
    // to 1184.
    scrollRect.SetRelativeSize({0, -(kTopBarHeight + kBottomBarHeight)});
    scrollRect.SetRelativePosition({0, (kBottomBarHeight - kTopBarHeight) / 2});
    auto& scroll = scrollRect.Owner().AddComponent<engine::ScrollView>();
    engine::UiRect& content = ScrollingColumn(scroll, {kMargin, kMargin, kMargin, kMargin}, 16);

    engine::SceneObject& pictureRow = content.Owner().CreateChild("Picture");
    pictureRow.AddComponent<engine::UiRect>();
    auto& rowHints = pictureRow.AddComponent<engine::SizeHints>();
    // A first estimate for the time before PictureAspectVTX9 has run: 672 / (16 / 9) = 378 units,
    // the same height the image starts with.
    rowHints.SetPreferredHeight(std::round((kReferenceResolution.x - 2 * kMargin) / kPictureAspect));
    engine::SceneObject& pictureObject = pictureRow.CreateChild("Image");
    pictureObject.AddComponent<engine::UiRect>().SetSize(
        {kReferenceResolution.x - 2 * kMargin, rowHints.PreferredHeight()});
    auto& picture = pictureObject.AddComponent<engine::RawImage>();
    picture.SetTakesPointerInput(false);
    // The component sits on the row and sizes the image inside it. The column is free to set the
    // row's width, while the image can be narrower than the row.
    auto& aspect = pictureRow.AddComponent<PictureAspectVTX9>();
    aspect.imageVTX9 = &picture;
    aspect.rowHintsVTX9 = &rowHints;
    aspect.viewportVTX9 = &scrollRect;
    // Created after the image, so it draws over it, and inactive until the picture view needs it.
    engine::SceneObject& preloader = pictureRow.CreateChild("Preloader");
    preloader.AddComponent<engine::UiRect>().SetSize({56, 56});
    preloader.AddComponent<engine::Image>().SetColor(kAccent);
    preloader.AddComponent<DetailedScreenVTX9::PreloaderVTX9>();
    preloader.SetActive(false);
    auto& pictureView = pictureRow.AddComponent<DetailedScreenVTX9::DetailedScreenImageVTX9>();
    pictureView.imageVTX9 = &picture;
    pictureView.preloaderVTX9 = &preloader;

    // The title and the description start empty; the screen's component receives both labels at
    // the end of this function.
    engine::Text& title = Label(content.Owner(), "Title", "", 40, {0, 1}, {1, 1});
    title.SetFontStyle(engine::FontStyle::Bold);
    title.SetAlignment(engine::Alignment::UpperLeft);
    // The title record's rating image: kept in the scene, always hidden.
    engine::Image& rating = Panel(content.Owner(), "Rating", kAccent, {0, 1}, {0, 1});
    // Kept out of the column's layout, so it leaves no gap between the title and the description.
    rating.Owner().AddComponent<engine::SizeHints>().SetIgnoreLayout(true);

    engine::Text& description = Label(content.Owner(), "Description", "", 28, {0, 1}, {1, 1}, kDimText);
    description.SetAlignment(engine::Alignment::UpperLeft);
    description.SetLineSpacing(1.15f);

    // Bottom bar: "How to install" and the download button.
    engine::SceneObject& bottomBar = Panel(panel, "BottomBar", kPanel, {0, 0}, {1, 0}).Owner();
    engine::UiRect& bottomRect = *bottomBar.GetComponent<engine::UiRect>();
    bottomRect.SetPivot({0.5f, 0});
    bottomRect.SetRelativeSize({0, kBottomBarHeight});
    // (136 - 96) / 2 = 20 units above and below each button.
    const float inset = (kBottomBarHeight - kButtonHeight) / 2;
    LabelledButton howTo =
        MakeButton(bottomBar, "HowToInstall", "How to install", kBackground, kTextColour, {0, 0}, {0.42f, 1});
    LabelledButton download =
        MakeButton(bottomBar, "DownloadButton", "Download", kAccent, kOnAccent, {0.42f, 0}, {1, 1});
    // Each button gives up 36 units of width, 18 per side. The shifts of 6 units after the loop
    // then move both towards the outer edges, which makes 24 units at each edge and 12 + 12 = 24
    // between the two.
    for (LabelledButton* b : {&howTo, &download}) {
        engine::UiRect& rect = *b->button.Owner().GetComponent<engine::UiRect>();
        rect.SetRelativeSize({-(kMargin + kMargin / 2), -2 * inset});
    }
    howTo.button.Owner().GetComponent<engine::UiRect>()->SetRelativePosition({kMargin / 4, 0});
    download.button.Owner().GetComponent<engine::UiRect>()->SetRelativePosition({-kMargin / 4, 0});
    download.button.SetTints(engine::Color::White(), {0.8f, 0.8f, 0.8f, 1}, {0.55f, 0.6f, 0.55f, 0.45f});
    auto& dim = download.button.Owner().AddComponent<DimLabelWithButtonVTX9>();
    dim.buttonVTX9 = &download.button;
    dim.labelVTX9 = &download.label;
    dim.normalVTX9 = kOnAccent;
    dim.dimmedVTX9 = kOnAccentDimmed;

    // Hidden once its parts are built; the handlers and references above stay valid while it is
    // inactive.
    panel.SetActive(false);

    // The screen's component, on an object that stays active while the panel comes and goes.
    auto& screen = scene.CreateRoot("ItemScreenScripts").AddComponent<ItemScreenVTX9>();
    screen.itemScreenAnimVTX9 = &anim;
    screen.itemScreenDescriptionVTX9 = &description;
    screen.textAndRatingVTX9.cardTextVTX9 = &title;
    screen.textAndRatingVTX9.ratingImageVTX9 = &rating;
    screen.detailedScreenImageVTX9 = &pictureView;
    screen.downloadButtonVTX9 = &download.button;
    screen.downloadButtonTextVTX9 = &download.label;
    // The result holds references, so it may be used only as long as the scene keeps these
    // objects.
    return {screen, anim, panel, howTo.button};
}
}  // namespace ScenesVTX9
