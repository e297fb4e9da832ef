/*
 * Builds the home screen as a tree of objects and hands its parts to the screen's component.
 * BuildHomeViewVTX9 makes the camera, the main screen with its bars and card list, and the bottom
 * menu, then stores pointers to the parts both in the returned view and in `home`. The two
 * scrolling contents start empty: `home` receives prefabs whose builders, BuildCategoryChip and
 * BuildCard, make one entry and connect its components to each other. Siblings created later draw
 * over earlier ones, so the order of the calls matters wherever parts overlap.
 */
#include "src/scenes/home_view.h"

#include "engine/ui/camera.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/size_hints.h"
#include "engine/ui/size_to_content.h"
#include "engine/ui/text.h"
#include "src/pictures/detailed_screen_image.h"
#include "src/pictures/preloader.h"
#include "src/scenes/ui_helpers.h"
#include "src/screens/card_loader.h"
#include "src/screens/category_button_obj.h"
#include "src/screens/selectable_graphic.h"

using namespace ScenesVTX9;

namespace {

// Layout units at the 720 x 1280 reference size; one unit is 0.75 px on a 540 x 960 phone.
constexpr float kMargin = 24;
// The three bars take 96 + 88 + 112 = 296 units, which leaves 984 of 1280 for the card list. Two
// cards with their margins need 24 + 474 + 24 + 474 = 996, so the second one is nearly whole when
// the list opens.
constexpr float kTopBarHeight = 96;
constexpr float kCategoryBarHeight = 88;
constexpr float kChipHeight = 60;
constexpr float kBottomMenuHeight = 112;
// 720 - 48 = 672 units, one margin on each side at the reference width. The width is fixed, so a
// wider canvas leaves more room beside the cards instead of stretching them.
constexpr float kCardWidth = 720 - 2 * kMargin;
// 672 * 9 / 16 = 378 units; with the title strip below it a card is 474 units tall.
constexpr float kPictureHeight = kCardWidth * 9 / 16;
constexpr float kTitleHeight = 96;

constexpr engine::Color kCardColour = engine::Color::FromRgba8(0x2a, 0x38, 0x25);

// A rectangle anchored to its parent's top edge (pivot at its top), `fromTop` units down.
engine::UiRect& TopStrip(engine::SceneObject& parent, std::string name, float height, float fromTop) {
    // The anchors span the parent's width, so the zero width set below means "as wide as the
    // parent", while the height is absolute because both anchors lie on the top edge.
    engine::UiRect& rect = Stretched(parent, std::move(name), {0, 1}, {1, 1});
    rect.SetPivot({0.5f, 1});
    rect.SetRelativeSize({0, height});
    // y grows upwards, so a distance down from the top edge is negative.
    rect.SetRelativePosition({0, -fromTop});
    return rect;
}

// A rectangle of a fixed size: both anchors are the same point, so `size` does not depend on the
// parent's size, and `position` is the offset of the pivot from that point.
engine::UiRect& Box(engine::SceneObject& parent, std::string name, engine::Vec2 anchor, engine::Vec2 pivot,
                    engine::Vec2 size, engine::Vec2 position) {
    engine::UiRect& rect = parent.CreateChild(std::move(name)).AddComponent<engine::UiRect>();
    rect.SetAnchors(anchor, anchor);
    rect.SetPivot(pivot);
    rect.SetRelativeSize(size);
    rect.SetRelativePosition(position);
    return rect;
}

// A chip: its background takes the main colour, its label the secondary one.
void BuildCategoryChip(engine::SceneObject& chip) {
    auto& background = chip.AddComponent<engine::Image>();
    background.SetColor(SelectableGraphicVTX9::unselectColorMainVTX9.ToColorVTX9());
    auto& button = chip.AddComponent<engine::Button>();
    auto& group = chip.AddComponent<engine::HorizontalLayoutGroup>();
    // The chip's width follows its text: a label 100 units wide makes a chip of 28 + 100 + 28 =
    // 156. This needs the label kept on one line, which is why wrapping is turned off below.
    group.SetPadding({28, 28, 0, 0});
    group.SetChildAlignment(engine::Alignment::MiddleCenter);
    group.SetControlChildWidth(true);
    group.SetControlChildHeight(true);
    group.SetChildForceExpandHeight(true);
    auto& hints = chip.AddComponent<engine::SizeHints>();
    // Asks for 60 of the bar's 88 units. The row that holds the chips controls its children's
    // height, so it is the row that reads this hint.
    hints.SetPreferredHeight(kChipHeight);

    engine::UiRect& labelRect = chip.CreateChild("Label").AddComponent<engine::UiRect>();
    auto& label = labelRect.Owner().AddComponent<engine::Text>();
    label.SetFontSize(28);
    label.SetFontStyle(engine::FontStyle::Bold);
    label.SetWraps(false);
    label.SetAlignment(engine::Alignment::MiddleCenter);
    label.SetColor(SelectableGraphicVTX9::unselectColorSecondaryVTX9.ToColorVTX9());

    auto& category = chip.AddComponent<CategoryButtonObjVTX9>();
    category._catButtonVTX9 = &button;
    category.textVTX9 = &label;
    auto& selectable = chip.AddComponent<SelectableGraphicVTX9>();
    // Both lists refer to graphics of this same chip, so recolouring one chip leaves the others as
    // they are.
    selectable.mainColorGraphicsVTX9 = {engine::WeakRef<engine::Graphic>(&background)};
    selectable.secondaryColorGraphicsVTX9 = {engine::WeakRef<engine::Graphic>(&label)};
}

// The turning indicator: a square, turned by the preloader while the picture loads.
engine::SceneObject& BuildIndicator(engine::SceneObject& parent) {
    engine::UiRect& rect = Box(parent, "Preloader", {0.5f, 0.5f}, {0.5f, 0.5f}, {56, 56}, {0, 0});
    engine::SceneObject& indicator = rect.Owner();
    auto& image = indicator.AddComponent<engine::Image>();
    image.SetColor(kAccent);
    // The square lies over the picture in the middle of the card, so presses have to pass through
    // it.
    image.SetTakesPointerInput(false);
    indicator.AddComponent<DetailedScreenVTX9::PreloaderVTX9>();
    // Starts hidden. The picture view is given this object as its preloader, so a card without a
    // picture under way shows no turning square.
    indicator.SetActive(false);
    return indicator;
}

// Lean on purpose, since a category may hold thousands: the card's own colour is the backdrop of the
// picture while it loads, and the picture, its indicator, the badge and the title stand right under it.
void BuildCard(engine::SceneObject& card) {
    engine::UiRect& rect = card.AddComponent<engine::UiRect>();
    // The card brings its own size, 672 x 474; the column in BuildHomeViewVTX9 is not told to size
    // its children.
    rect.SetSize({kCardWidth, kPictureHeight + kTitleHeight});
    auto& background = card.AddComponent<engine::Image>();
    background.SetColor(kCardColour);
    auto& button = card.AddComponent<engine::Button>();

    engine::UiRect& pictureRect = TopStrip(card, "Picture", kPictureHeight, 0);
    auto& picture = pictureRect.Owner().AddComponent<engine::RawImage>();
    engine::SceneObject& indicator = BuildIndicator(card);
    // The indicator is a child of the card, not of the picture, and so is centred on the whole
    // card. Half the title's height moves it to the picture's middle: the card's centre is 237
    // units above its bottom edge, the picture's is 96 + 189 = 285, and 285 - 237 = 48.
    indicator.GetComponent<engine::UiRect>()->SetRelativePosition({0, kTitleHeight / 2});
    auto& view = pictureRect.Owner().AddComponent<DetailedScreenVTX9::DetailedScreenImageVTX9>();
    view.imageVTX9 = &picture;
    view.preloaderVTX9 = &indicator;

    // The badge is its label on its own fill: one object, not a tag with a label under it.
    engine::UiRect& badgeRect = Box(card, "NewBadge", {0, 1}, {0, 1}, {96, 44}, {16, -16});
    // Created after the picture, so it draws over the picture's top left corner, 16 units in from
    // both edges.
    auto& badge = badgeRect.Owner().AddComponent<engine::Text>();
    badge.SetBackground(SelectableGraphicVTX9::selectColorMainVTX9.ToColorVTX9());
    badge.SetText("NEW");
    badge.SetFontSize(24);
    badge.SetFontStyle(engine::FontStyle::Bold);
    badge.SetColor(SelectableGraphicVTX9::selectColorSecondaryVTX9.ToColorVTX9());
    badge.SetAlignment(engine::Alignment::MiddleCenter);
    badge.SetTakesPointerInput(false);

    // Anchored to the card's bottom edge and 20 units short of it on each side: 672 - 40 = 632
    // units of text width.
    engine::UiRect& titleRect = Stretched(card, "Title", {0, 0}, {1, 0});
    titleRect.SetPivot({0.5f, 0});
    titleRect.SetRelativeSize({-2 * 20, kTitleHeight});
    auto& title = titleRect.Owner().AddComponent<engine::Text>();
    title.SetFontSize(30);
    title.SetBestFit(true);
    title.SetBestFitMinSize(22);
    title.SetBestFitMaxSize(30);
    // A title too long even at the smallest size is cut at its rectangle, never over the picture.
    title.SetOverflow(engine::TextOverflow::Ellipsis);
    title.SetAlignment(engine::Alignment::MiddleLeft);
    title.SetColor(kTextColour);
    title.SetTakesPointerInput(false);

    // The loader reaches the parts of its card through these references and not by name, so a part
    // that is replaced or moved must be assigned here again.
    auto& loader = card.AddComponent<CardLoaderVTX9>();
    loader.screenImageVTX9 = &view;
    loader.textAndRatingVTX9.cardTextVTX9 = &title;
    loader.cardLoaderButtonVTX9 = &button;
    loader.isNewGoVTX9 = &badgeRect.Owner();
}

// One entry of the bottom menu: an icon over its label, the whole entry pressable.
engine::Button& MenuEntry(engine::SceneObject& menu, std::string name, bool current,
                          void (*icon)(engine::SceneObject&, engine::Color)) {
    // `name` serves twice, as the object's name and as the visible label, so it is copied here and
    // not moved.
    engine::SceneObject& entry = menu.CreateChild(name);
    entry.AddComponent<engine::UiRect>();
    // The transparent image gives the entry a surface across its whole area, so a press between
    // the icon and the label counts too.
    entry.AddComponent<engine::Image>().SetColor(engine::Color::Clear());
    auto& button = entry.AddComponent<engine::Button>();
    // The highlight is chosen once, at build time; nothing in this builder changes it when another
    // page opens.
    engine::Color colour = current ? kAccent : kDimText;
    engine::UiRect& iconRect = Box(entry, "Icon", {0.5f, 1}, {0.5f, 1}, {40, 40}, {0, -16});
    icon(iconRect.Owner(), colour);
    Label(entry, "Label", name, 24, {0, 0}, {1, 0.45f}, colour);
    return button;
}

void HomeIcon(engine::SceneObject& icon, engine::Color colour) {
    // A square turned by 45 degrees stands on its corner. Its upper half makes the gable, and its
    // lower half merges with the walls, which have the same colour.
    engine::UiRect& roof = Box(icon, "Roof", {0.5f, 0.5f}, {0.5f, 0.5f}, {28, 28}, {0, 6});
    roof.SetRotation(45);
    roof.Owner().AddComponent<engine::Image>().SetColor(colour);
    engine::UiRect& walls = Box(icon, "Walls", {0.5f, 0}, {0.5f, 0}, {28, 22}, {0, 0});
    walls.Owner().AddComponent<engine::Image>().SetColor(colour);
    for (auto* image : icon.GetComponentsInChildren<engine::Image>()) {
        image->SetTakesPointerInput(false);
    }
}

void GuideIcon(engine::SceneObject& icon, engine::Color colour) {
    for (int i = 0; i < 3; ++i) {
        // Three bars 13 units apart, at -6, -19 and -32 from the top. The last is 24 wide instead
        // of 36 and moves 6 to the left, so the left edges line up: -18 for the wide bars and -6 -
        // 12 = -18 for the short one.
        engine::UiRect& line = Box(icon, "Line", {0.5f, 1}, {0.5f, 1}, {i == 2 ? 24.0f : 36.0f, 6},
                                   {i == 2 ? -6.0f : 0.0f, -6 - i * 13.0f});
        auto& image = line.Owner().AddComponent<engine::Image>();
        image.SetColor(colour);
        image.SetTakesPointerInput(false);
    }
}

}  // namespace

HomeViewVTX9 BuildHomeViewVTX9(engine::Scene& scene, engine::SceneObject& canvas,
                               HomeScreenManagerVTX9& home) {
    HomeViewVTX9 view;
    scene.CreateRoot("MainCamera").AddComponent<engine::Camera>();

    engine::SceneObject& mainScreen = Panel(canvas, "MainScreen", kBackground).Owner();
    // Turned off before its children are added, so the whole tree is built while inactive.
    mainScreen.SetActive(false);
    view.mainScreen = &mainScreen;

    engine::UiRect& topBar = TopStrip(mainScreen, "TopBar", kTopBarHeight, 0);
    topBar.Owner().AddComponent<engine::Image>().SetColor(kPanel);
    Label(topBar.Owner(), "Title", "Mod Catalog", 40, {0, 0}, {1, 1}).SetFontStyle(engine::FontStyle::Bold);

    // The chips stand in a row that scrolls sideways once it is wider than the screen.
    engine::UiRect& categoryBar = TopStrip(mainScreen, "CategoryBar", kCategoryBarHeight, kTopBarHeight);
    auto& categoryScroll = categoryBar.Owner().AddComponent<engine::ScrollView>();
    categoryScroll.SetVertical(false);
    categoryScroll.SetHorizontal(true);
    // Anchored and pivoted at the left edge with the bar's full height, so the row grows to the
    // right as chips are added.
    engine::UiRect& chips = Stretched(categoryBar.Owner(), "Content", {0, 0}, {0, 1});
    chips.SetPivot({0, 0.5f});
    auto& chipRow = chips.Owner().AddComponent<engine::HorizontalLayoutGroup>();
    chipRow.SetPadding({kMargin, kMargin, 0, 0});
    chipRow.SetSpacing(16);
    chipRow.SetChildAlignment(engine::Alignment::MiddleLeft);
    chipRow.SetControlChildWidth(true);
    chipRow.SetControlChildHeight(true);
    // Without this fit the content would keep its width whatever it holds, and the scroll view
    // could not tell that the chips overflow.
    chips.Owner().AddComponent<engine::SizeToContent>().SetHorizontalFit(
        engine::SizeToContent::FitMode::PreferredSize);
    categoryScroll.SetContent(&chips);
    view.categoriesContent = &chips;

    // The card list fills what the bars leave, down to the bottom menu.
    const float top = kTopBarHeight + kCategoryBarHeight;
    engine::UiRect& list = Stretched(mainScreen, "CardList");
    // The list is stretched over the screen, then shortened by all the bars and moved by half the
    // difference between top and bottom: 112 - 184 = -72, so 36 units down. On a height of 1280 it
    // runs from 112 to 1096, exactly between the menu and the category bar.
    list.SetRelativeSize({0, -(top + kBottomMenuHeight)});
    list.SetRelativePosition({0, (kBottomMenuHeight - top) / 2});
    auto& cardScroll = list.Owner().AddComponent<engine::ScrollView>();
    // The height of 0 is a starting value: the vertical fit below sets it from the cards, and the
    // pivot at the top makes the content grow downwards.
    engine::UiRect& cards = TopStrip(list.Owner(), "Content", 0, 0);
    auto& cardColumn = cards.Owner().AddComponent<engine::VerticalLayoutGroup>();
    cardColumn.SetPadding({kMargin, kMargin, kMargin, kMargin});
    cardColumn.SetSpacing(kMargin);
    cardColumn.SetChildAlignment(engine::Alignment::UpperCenter);
    cards.Owner().AddComponent<engine::SizeToContent>().SetVerticalFit(
        engine::SizeToContent::FitMode::PreferredSize);
    cardScroll.SetContent(&cards);
    view.cardList = &cardScroll;
    view.cardsContent = &cards;

    // A sibling of the main screen and not its child, so hiding the main screen does not hide the
    // menu.
    engine::SceneObject& bottomMenu = Panel(canvas, "BottomMenu", kPanel, {0, 0}, {1, 0}).Owner();
    engine::UiRect& menuRect = *bottomMenu.GetComponent<engine::UiRect>();
    menuRect.SetPivot({0.5f, 0});
    menuRect.SetRelativeSize({0, kBottomMenuHeight});
    auto& entries = bottomMenu.AddComponent<engine::HorizontalLayoutGroup>();
    entries.SetControlChildWidth(true);
    entries.SetControlChildHeight(true);
    entries.SetChildForceExpandWidth(true);
    entries.SetChildForceExpandHeight(true);
    bottomMenu.SetActive(false);
    view.bottomMenu = &bottomMenu;
    view.homeButton = &MenuEntry(bottomMenu, "Home", true, HomeIcon);
    view.guideButton = &MenuEntry(bottomMenu, "Guide", false, GuideIcon);
    // The item screen is looked up at the click and not captured, because its settings are filled
    // in by another builder. Either object may be absent, and the other is still switched.
    view.homeButton->Clicked().AddListener(home, [&home] {
        if (engine::SceneObject* itemScreen = home.ItemScreenObjVTX9()) {
            itemScreen->SetActive(false);
        }
        if (engine::SceneObject* main = home.mainScreenVTX9.Get()) {
            main->SetActive(true);
        }
    });

    // The prefabs carry the builder functions, so a change to BuildCategoryChip or BuildCard is
    // all it takes to change the entries made from them.
    home.categoryButtonTemplateVTX9 = engine::Prefab{"CategoryButton", BuildCategoryChip};
    home.categoriesContentVTX9 = &chips;
    home.cardButtonTemplateVTX9 = engine::Prefab{"Card", BuildCard};
    home.cardsContentVTX9 = &cards;
    home.cardScrollRectVTX9 = &cardScroll;
    home.mainScreenVTX9 = &mainScreen;
    home.bottomMenuPanelVTX9 = &bottomMenu;
    return view;
}
