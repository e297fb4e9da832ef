// The home screen in the real catalog scene on the offscreen renderer, against the content server: the
// category chips, the card list, which pictures load, the item screen opening, and flings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "content_server_fixture.h"
#include "engine/core/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "home_access.h"
#include "src/pictures/image_loader.h"
#include "src/scenes/catalog_app.h"
#include "src/screens/card_loader.h"
#include "src/screens/category_button_obj.h"
#include "src/screens/item_screen.h"
#include "src/screens/selectable_graphic.h"
#include "tests/support/image_encode.h"

namespace systemtest {
namespace {

using engine::SceneObject;
using engine::Texture;
using engine::Vec2;
using engine::WeakRef;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Drives the home screen with presses and drags, then checks what it shows, which pictures it
// requests and what it releases. Start puts a generated catalog and one small PNG per item on the
// server, loads the scene and steps frames until the main screen is active. Tests then act through
// the UI system or the scripts, let time pass, and compare scene objects, download counts and
// captured pixels. Start also sets the raw scene and script pointers, so the helpers that read
// them work only after it. Weak references reveal when a card or texture has been destroyed.
struct CategorySpec {
    std::string name;
    int items;
};

// Has no leading slash, since the same text is served as a file name and written into the catalog;
// PictureRequests adds the slash to match a request path.
std::string PicturePath(const std::string& category, int i) {
    return "images/" + category + std::to_string(i) + ".png";
}
std::string Title(const std::string& category, int i) {
    return category + " item " + std::to_string(i);
}

// Every odd item is new.
std::string Catalog(const std::vector<CategorySpec>& categories) {
    // The ordered type keeps keys as inserted. The plain json type would sort them, and the chips
    // could no longer be checked against the order of the specs.
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    nlohmann::ordered_json& map = root["fgly23hy"] = nlohmann::ordered_json::object();
    for (const auto& c : categories) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (int i = 0; i < c.items; ++i) {
            // A list of pairs that each start with a string becomes a JSON object, so this adds
            // one object with four keys per item.
            items.push_back({{"x98alg1_", Title(c.name, i)},
                             {"r5h7l79mhj", PicturePath(c.name, i)},
                             {"7rg89xwj7", "mods/" + c.name + std::to_string(i) + ".mcaddon"},
                             {"new", i % 2 == 1}});
        }
        // Runs for a category without items too, which then appears as an empty array rather than
        // being left out. With no categories the map itself stays an empty object.
        map[c.name] = items;
    }
    return root.dump();
}

// Builds one opaque, single-coloured picture of 32 x 18 pixels, 2304 bytes before encoding. Its
// content doesn't matter to the tests, only that it decodes.
std::string SmallPng() {
    std::vector<uint8_t> rgba(32 * 18 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 120;
        rgba[i + 2] = 40;
        rgba[i + 3] = 255;
    }
    std::vector<uint8_t> png = testing_support::EncodePng(32, 18, rgba);
    return std::string(png.begin(), png.end());
}

// Packs red, green and blue as 0xRRGGBB and drops alpha, so bytes 183, 223 and 78 give 0xB7DF4E.
// CountColour unpacks the same layout.
uint32_t Rgb(engine::Color c) {
    return engine::Color::ToByte(c.r) << 16 | engine::Color::ToByte(c.g) << 8 | engine::Color::ToByte(c.b);
}

class HomeScreen : public ContentServerTest {
  protected:
    // The loader's remembered path is cleared through a static call, because such state outlives a
    // fixture and could otherwise carry one test's directory into the next.
    void SetUp() override { DetailedScreenVTX9::ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9(); }

    // Serves the catalog with a picture per item, loads the catalog scene and lets `beforeStart` set
    // scene settings while the scripts are still inactive; returns once the home screen's first frame ran.
    void Start(const std::vector<CategorySpec>& categories,
               const std::function<void(HomeScreenManagerVTX9&)>& beforeStart = {}) {
        Serve("content.json", Catalog(categories));
        Serve("guide.json", R"({"texts_list": []})");
        const std::string png = SmallPng();
        for (const auto& c : categories) {
            for (int i = 0; i < c.items; ++i) {
                Serve(PicturePath(c.name, i), png);
            }
        }
        StartServer();
        ui_ = std::make_unique<engine::UiSystem>(t_.Get(), engine::UiSystemOptions{});
        AppSettings settings = ServerSettings();
        ConfigureCatalogApp(t_.Get(), settings);
        scene_ = &t_->GetScenes().LoadScene(kCatalogSceneNameVTX9);
        home_ = scene_->Find("Scripts")->GetComponent<HomeScreenManagerVTX9>();
        if (beforeStart) {
            beforeStart(*home_);
        }
        // Callers wrap Start in ASSERT_NO_FATAL_FAILURE: a start that fails ends the test there.
        ASSERT_TRUE(t_.RunUntil([&] { return home_->mainScreenVTX9->ActiveSelf(); }))
            << "the main screen never came up";
        t_.StepFrames(1);  // the home screen's first frame
    }

    SceneObject& Chips() { return *scene_->Find("Canvas/MainScreen/CategoryBar/Content"); }
    SceneObject& CardsContent() { return *scene_->Find("Canvas/MainScreen/CardList/Content"); }
    engine::ScrollView& CardList() { return *home_->cardScrollRectVTX9; }

    std::vector<std::string> ChipLabels() {
        std::vector<std::string> out;
        for (size_t i = 0; i < Chips().ChildCount(); ++i) {
            out.push_back(Chips().Child(i).FindChild("Label")->GetComponent<engine::Text>()->GetText());
        }
        return out;
    }
    // Chips stand in catalog order, so index 0 is the first category passed to Start.
    CategoryButtonObjVTX9& Chip(size_t i) { return *Chips().Child(i).GetComponent<CategoryButtonObjVTX9>(); }

    // Takes a fresh snapshot of raw pointers on each call. Opening a category destroys the old
    // cards, so call this again afterwards, or hold a WeakRef, instead of keeping the result.
    std::vector<CardLoaderVTX9*> Cards() {
        std::vector<CardLoaderVTX9*> out;
        for (auto& ref : home_->instantiatedCardsVTX9) {
            out.push_back(ref.Get());
        }
        return out;
    }
    std::vector<std::string> CardTitles() {
        std::vector<std::string> out;
        for (CardLoaderVTX9* card : Cards()) {
            out.push_back(card->textAndRatingVTX9.cardTextVTX9->GetText());
        }
        return out;
    }
    static engine::RawImage& Picture(CardLoaderVTX9& card) { return *card.screenImageVTX9->ImageVTX9(); }

    // Whether a corner of the card's picture is on the 540 x 960 screen now.
    static bool OnScreen(CardLoaderVTX9& card) {
        // One corner inside is enough, so a picture scrolled partly out still counts. The upper
        // bounds are exclusive: x = 540 or y = 960 is already outside.
        for (Vec2 c : Picture(card).GetRect().WorldCorners()) {
            if (c.x >= 0 && c.x < 540 && c.y >= 0 && c.y < 960) {
                return true;
            }
        }
        return false;
    }

    // Waits (bounded by real time) until every card whose picture is on screen shows it.
    bool OnScreenPicturesShown() {
        // The cards are read anew on each check, so the wait follows cards that are rebuilt or
        // scrolled meanwhile. With no cards it succeeds at once.
        return t_.RunUntil([&] {
            for (CardLoaderVTX9* card : Cards()) {
                if (OnScreen(*card) && !Picture(*card).HasTexture()) {
                    return false;
                }
            }
            return true;
        });
    }

    // Waits (bounded by real time) until no card's loading indicator shows: every load started is done.
    bool LoadsSettled() {
        return t_.RunUntil([&] {
            for (CardLoaderVTX9* card : Cards()) {
                if (card->screenImageVTX9->preloaderVTX9->ActiveSelf()) {
                    return false;
                }
            }
            return true;
        });
    }

    // Presses and releases at the centre of a rectangle through the UI system's input path.
    void Tap(engine::UiRect& rect) {
        // Corners 0 and 2 lie diagonally opposite, lower left and upper right, so their mean is
        // the centre: (20, 100) and (120, 140) give (70, 120).
        auto c = rect.WorldCorners();
        Vec2 centre = (c[0] + c[2]) * 0.5f;
        // Press and release share one point with no move between, which makes this a click and not
        // a drag. The frame that follows lets the scripts react.
        ui_->PointerDown(centre.x, centre.y);
        ui_->PointerUp(centre.x, centre.y);
        t_.StepFrames(1);
    }

    // One pointer move a frame, then the release.
    void Flick(Vec2 from, Vec2 step, int frames) {
        // The step is in pixels per frame, and positive y drags the content up towards later
        // cards: from y = 300, a step of 30 over 5 frames ends at 450. Stepping a frame after each
        // move spreads the drag over time, so the list has a speed to coast with after the
        // release.
        ui_->PointerDown(from.x, from.y);
        t_.StepFrames(1);
        for (int i = 1; i <= frames; ++i) {
            ui_->PointerMove(from.x + step.x * i, from.y + step.y * i);
            t_.StepFrames(1);
        }
        ui_->PointerUp(from.x + step.x * frames, from.y + step.y * frames);
        t_.StepFrames(1);
    }

    std::vector<uint8_t> Capture() {
        std::vector<uint8_t> pixels;
        // A function that returns a value can't use ASSERT_TRUE, so a failed capture is recorded
        // and the test carries on.
        EXPECT_TRUE(ui_->Capture(pixels));
        return pixels;
    }
    // Pixels of a colour (within 2 per channel) inside a rectangle of the frame.
    static size_t CountColour(const std::vector<uint8_t>& rgba, engine::UiRect& rect, uint32_t rgb) {
        auto c = rect.WorldCorners();
        size_t n = 0;
        // The area is drawn in by a pixel on each side, which keeps blended edge pixels out of the
        // count.
        for (int y = static_cast<int>(c[0].y) + 1; y < static_cast<int>(c[2].y) - 1; ++y) {
            for (int x = static_cast<int>(c[0].x) + 1; x < static_cast<int>(c[2].x) - 1; ++x) {
                // A chip or card may reach past the frame; skipping those positions keeps the
                // index below inside the buffer.
                if (x < 0 || x >= 540 || y < 0 || y >= 960) {
                    continue;
                }
                // World y grows upwards while the captured rows run from the top, so y = 0 is row
                // 959. For x = 10, y = 0 the offset is (959 * 540 + 10) * 4 = 2071480.
                const uint8_t* p = &rgba[((959 - y) * 540 + x) * 4];
                // The comparison yields 0 or 1, so a matching pixel adds one. Shifts bind tighter
                // than the mask, so each channel is moved down first and then cut to a byte.
                n += std::abs(p[0] - static_cast<int>(rgb >> 16 & 0xff)) <= 2 &&
                     std::abs(p[1] - static_cast<int>(rgb >> 8 & 0xff)) <= 2 &&
                     std::abs(p[2] - static_cast<int>(rgb & 0xff)) <= 2;
            }
        }
        return n;
    }

    size_t PictureRequests(const std::string& category, int i) const {
        return server_->DownloadsSeen("/" + PicturePath(category, i));
    }

    std::unique_ptr<engine::UiSystem> ui_;  // goes before the engine
    engine::Scene* scene_ = nullptr;
    HomeScreenManagerVTX9* home_ = nullptr;
};

const uint32_t kSelectMain = Rgb(SelectableGraphicVTX9::selectColorMainVTX9.ToColorVTX9());
const uint32_t kSelectSecondary = Rgb(SelectableGraphicVTX9::selectColorSecondaryVTX9.ToColorVTX9());
const uint32_t kUnselectMain = Rgb(SelectableGraphicVTX9::unselectColorMainVTX9.ToColorVTX9());
const uint32_t kUnselectSecondary = Rgb(SelectableGraphicVTX9::unselectColorSecondaryVTX9.ToColorVTX9());

// The pixel tests below take their colours from the code itself, so only this test notices when a
// colour changes. The selected secondary and the unselected main colour are the same value, so
// counting that one alone can't tell a selected chip from an unselected one.
TEST(SelectableGraphic, TheFourColoursAreTheFixedOnes) {
    EXPECT_EQ(kSelectMain, 0xB7DF4Eu);
    EXPECT_EQ(kSelectSecondary, 0x3D4F11u);
    EXPECT_EQ(kUnselectMain, 0x3D4F11u);
    EXPECT_EQ(kUnselectSecondary, 0x89AD29u);
}

TEST_F(HomeScreen, ThreeCategoriesGiveThreeChipsInOrderWithTheFirstSelectedAndItsCardsShown) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 3}, {"B", 2}, {"C", 1}}, [](HomeScreenManagerVTX9& home) {
        home.categoreisNamesVTX9 = {"From the scene"};
    }));
    EXPECT_THAT(ChipLabels(), ElementsAre("A", "B", "C"));
    EXPECT_THAT(home_->categoreisNamesVTX9, ElementsAre("From the scene", "A", "B", "C"));
    EXPECT_EQ(home_->currentCategoryObjVTX9.Get(), &Chip(0));
    EXPECT_EQ(HomeScreenManagerVTX9Access::CurrentCategory(*home_), "A");
    EXPECT_THAT(CardTitles(), ElementsAre("A item 0", "A item 1", "A item 2"));
    for (size_t i = 0; i < Cards().size(); ++i) {
        EXPECT_EQ(Cards()[i]->isNewGoVTX9->ActiveSelf(), i % 2 == 1) << "the badge marks new items only";
        EXPECT_EQ(&Cards()[i]->Owner().Parent()->GetComponent<engine::UiRect>()->Owner(), &CardsContent());
    }

    t_.StepFrames(1);
    std::vector<uint8_t> frame = Capture();
    engine::UiRect& a = *Chip(0).GetComponent<engine::UiRect>();
    engine::UiRect& b = *Chip(1).GetComponent<engine::UiRect>();
    // The background takes the main colour, the label the secondary one.
    EXPECT_GT(CountColour(frame, a, kSelectMain), 100u);
    EXPECT_GT(CountColour(frame, a, kSelectSecondary), 10u);
    EXPECT_GT(CountColour(frame, b, kUnselectMain), 100u);
    EXPECT_GT(CountColour(frame, b, kUnselectSecondary), 10u);
    EXPECT_EQ(CountColour(frame, b, kSelectMain), 0u);
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Error, ""), 0u);
}

TEST_F(HomeScreen, ManyCategoriesOverflowTheBarWhichScrollsSidewaysWithoutOpeningAnything) {
    std::vector<CategorySpec> categories;
    for (char c = 'A'; c <= 'H'; ++c) {
        categories.push_back({std::string("Category ") + c, 1});
    }
    ASSERT_NO_FATAL_FAILURE(Start(categories));
    engine::ScrollView& bar =
        *scene_->Find("Canvas/MainScreen/CategoryBar")->GetComponent<engine::ScrollView>();
    auto last = Chip(7).GetComponent<engine::UiRect>()->WorldCorners();
    ASSERT_GT(last[2].x, 540) << "the last chip starts off screen";
    EXPECT_FLOAT_EQ(bar.HorizontalNormalizedPosition(), 0);

    // Swipes to the left, each within one frame (so nothing coasts), until the last chip is in view.
    float y = (last[0].y + last[2].y) / 2;
    for (int swipe = 0; swipe < 10 && Chip(7).GetComponent<engine::UiRect>()->WorldCorners()[2].x > 540;
         ++swipe) {
        ui_->PointerDown(500, y);
        for (int i = 1; i <= 10; ++i) {
            ui_->PointerMove(500 - 40.0f * i, y);
        }
        ui_->PointerUp(100, y);
        t_.StepFrames(1);
        EXPECT_GT(bar.HorizontalNormalizedPosition(), 0);
        EXPECT_EQ(HomeScreenManagerVTX9Access::CurrentCategory(*home_), "Category A")
            << "a drag opens nothing";
    }
    EXPECT_LE(Chip(7).GetComponent<engine::UiRect>()->WorldCorners()[2].x, 540);
    ASSERT_TRUE(t_.RunUntil([&] { return !bar.IsCoasting(); }));
    Tap(*Chip(7).GetComponent<engine::UiRect>());
    EXPECT_EQ(HomeScreenManagerVTX9Access::CurrentCategory(*home_), "Category H");
    EXPECT_THAT(CardTitles(), ElementsAre("Category H item 0"));
}

TEST_F(HomeScreen, AnEmptyCatalogBuildsNothingAndLeavesTheContainersAlone) {
    int refreshes = 0;
    WeakRef<SceneObject> placed;
    ASSERT_NO_FATAL_FAILURE(Start({}, [&](HomeScreenManagerVTX9& home) {
        home.openCategoryEventVTX9 = std::make_unique<engine::Event<>>();
        home.openCategoryEventVTX9->AddListener([&] { ++refreshes; });
        placed = &home.cardsContentVTX9->Owner().CreateChild("Placed by the scene");
    }));
    t_.RunFor(0.2);
    EXPECT_EQ(Chips().ChildCount(), 0u);
    EXPECT_FALSE(home_->currentCategoryObjVTX9);
    EXPECT_TRUE(placed) << "nothing opened, so nothing under the card container was destroyed";
    EXPECT_EQ(CardsContent().ChildCount(), 1u);
    EXPECT_EQ(refreshes, 1) << "once before the categories are built";
}

TEST_F(HomeScreen, AnEmptyCategoryShowsNoCardsAndStillRefreshesAndTheSceneObjectsUnderTheListGo) {
    int refreshes = 0;
    WeakRef<SceneObject> placed;
    ASSERT_NO_FATAL_FAILURE(Start({{"Empty", 0}, {"Full", 2}}, [&](HomeScreenManagerVTX9& home) {
        home.openCategoryEventVTX9 = std::make_unique<engine::Event<>>();
        home.openCategoryEventVTX9->AddListener([&] { ++refreshes; });
        placed = &home.cardsContentVTX9->Owner().CreateChild("Placed by the scene");
    }));
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(placed) << "removed when the first category opened";
    EXPECT_TRUE(Cards().empty());
    t_.RunFor(0.015);  // two frames since the opening
    EXPECT_EQ(refreshes, 1);
    // Past 0.05 s after the opening, clear of the frame that lands on it exactly: whether that frame's
    // summed time reaches the due time depends on how many frames the start took.
    t_.RunFor(0.04);
    EXPECT_EQ(refreshes, 2) << "0.05 s after the opening";
    EXPECT_EQ(CardsContent().ChildCount(), 0u);
    EXPECT_FLOAT_EQ(CardList().VerticalNormalizedPosition(), 1);

    // Two quick openings: both delayed refreshes fire.
    Tap(*Chip(1).GetComponent<engine::UiRect>());
    Tap(*Chip(0).GetComponent<engine::UiRect>());
    t_.RunFor(0.1);
    EXPECT_EQ(refreshes, 4);
}

TEST_F(HomeScreen, PressingTheSelectedCategoryAgainRecreatesItsCardsReloadsTheirPicturesAndGoesToTheTop) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 12}, {"B", 1}}));
    ASSERT_TRUE(OnScreenPicturesShown());
    WeakRef<CardLoaderVTX9> first(Cards()[0]);
    WeakRef<Texture> texture(Picture(*first).GetTexture());
    ASSERT_TRUE(texture);
    Flick({270, 300}, {0, 30}, 5);
    t_.RunFor(1);
    ASSERT_LT(CardList().VerticalNormalizedPosition(), 1);

    Tap(*Chip(0).GetComponent<engine::UiRect>());
    EXPECT_FALSE(texture) << "released before the cards were destroyed";
    EXPECT_FALSE(first) << "a fresh card";
    EXPECT_EQ(home_->currentCategoryObjVTX9.Get(), &Chip(0));
    EXPECT_FLOAT_EQ(CardList().VerticalNormalizedPosition(), 1);
    ASSERT_EQ(Cards().size(), 12u);
    EXPECT_FALSE(Picture(*Cards()[0]).HasTexture());
    ASSERT_TRUE(OnScreenPicturesShown()) << "loaded again, from the cache";
    EXPECT_EQ(PictureRequests("A", 0), 1u);
    t_.StepFrames(1);
    std::vector<uint8_t> frame = Capture();
    EXPECT_GT(CountColour(frame, *Chip(0).GetComponent<engine::UiRect>(), kSelectMain), 100u);
}

TEST_F(HomeScreen, SwitchingCategoryReleasesEveryTextureAndSelectsTheNewChip) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 20}, {"B", 3}}));
    ASSERT_TRUE(OnScreenPicturesShown());
    Flick({270, 300}, {0, 40}, 6);
    ASSERT_TRUE(t_.RunUntil([&] { return !CardList().IsCoasting(); }));
    ASSERT_TRUE(LoadsSettled());
    std::vector<WeakRef<Texture>> textures;
    for (CardLoaderVTX9* card : Cards()) {
        if (Picture(*card).HasTexture()) {
            textures.emplace_back(Picture(*card).GetTexture());
        }
    }
    ASSERT_GT(textures.size(), 3u) << "the fling showed more cards";

    Tap(*Chip(1).GetComponent<engine::UiRect>());
    for (auto& texture : textures) {
        EXPECT_FALSE(texture);
    }
    for (auto& item : *HomeScreenManagerVTX9Access::Content(*home_)->AllDataCategoriesVTX9->FindVTX9("A")) {
        EXPECT_FALSE(item.GetTexture(0));
    }
    EXPECT_THAT(CardTitles(), ElementsAre("B item 0", "B item 1", "B item 2"));
    t_.StepFrames(1);
    auto firstCorners = Cards()[0]->GetComponent<engine::UiRect>()->WorldCorners();
    auto listCorners = CardList().GetComponent<engine::UiRect>()->WorldCorners();
    // The column's top padding, in layout units, under the canvas's scale to pixels.
    const float topPadding = CardsContent().GetComponent<engine::VerticalLayoutGroup>()->GetPadding().top;
    const float scale = scene_->Find("Canvas")->GetComponent<engine::Canvas>()->ScaleFactor();
    EXPECT_NEAR(firstCorners[1].y, listCorners[1].y - topPadding * scale, 0.5f)
        << "B's first card at the top";
    ASSERT_TRUE(OnScreenPicturesShown());
    std::vector<uint8_t> frame = Capture();
    EXPECT_GT(CountColour(frame, *Chip(0).GetComponent<engine::UiRect>(), kUnselectMain), 100u);
    EXPECT_GT(CountColour(frame, *Chip(1).GetComponent<engine::UiRect>(), kSelectMain), 100u);
}

TEST_F(HomeScreen, OnlyCardsOnScreenRequestTheirPicturesAndAFlingStopsAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Start({{"Long", 25}}));
    ASSERT_TRUE(OnScreenPicturesShown());
    std::set<int> seen;
    auto noteSeen = [&] {
        for (size_t i = 0; i < Cards().size(); ++i) {
            if (OnScreen(*Cards()[i])) {
                seen.insert(static_cast<int>(i));
            }
        }
    };
    noteSeen();
    ASSERT_GE(seen.size(), 2u);
    ASSERT_LT(seen.size(), 6u);
    auto requested = [&] {
        std::set<int> out;
        for (int i = 0; i < 25; ++i) {
            if (PictureRequests("Long", i) > 0) {
                out.insert(i);
            }
        }
        return out;
    };
    EXPECT_EQ(requested(), seen);

    // A flick towards the end: the list coasts, every card it passes is seen, and it stops at the end.
    bool passedTheEnd = false;
    CardList().ValueChanged().AddListener([&](Vec2 p) {
        passedTheEnd |= p.y < 0;
        noteSeen();
    });
    for (int flick = 0; flick < 20 && CardList().VerticalNormalizedPosition() > 1e-4f; ++flick) {
        Flick({270, 150}, {0, 100}, 6);
        ASSERT_TRUE(t_.RunUntil([&] { return !CardList().IsCoasting(); }));
    }
    EXPECT_NEAR(CardList().VerticalNormalizedPosition(), 0, 1e-4);
    EXPECT_FALSE(passedTheEnd);
    EXPECT_FALSE(home_->ItemScreenObjVTX9()->ActiveSelf()) << "a drag never clicks a card";
    ASSERT_TRUE(LoadsSettled());
    std::set<int> loaded = requested();
    EXPECT_TRUE(std::includes(seen.begin(), seen.end(), loaded.begin(), loaded.end()))
        << "a picture is requested only while it is on screen";
    EXPECT_TRUE(loaded.count(24)) << "the last card came into view";
    size_t decoded = 0;
    for (CardLoaderVTX9* card : Cards()) {
        decoded += card->MainDataVTX9Ref()->GetTexture(0) ? 1 : 0;
    }
    EXPECT_EQ(decoded, loaded.size()) << "only what was seen is decoded";
}

TEST_F(HomeScreen, APictureWhoseObjectIsInactiveNeverLoadsAndNoneLoadWhileTheItemScreenIsShown) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 3}, {"B", 3}}));
    // Before the refresh 0.05 s after the opening.
    Picture(*Cards()[0]).Owner().SetActive(false);
    ASSERT_TRUE(t_.RunUntil([&] { return Picture(*Cards()[1]).HasTexture(); }));
    t_.RunFor(0.5);
    EXPECT_EQ(PictureRequests("A", 0), 0u);
    EXPECT_EQ(PictureRequests("A", 1), 1u);

    home_->ItemScreenObjVTX9()->SetActive(true);
    home_->OpenCategoryScrollVTX9(Chip(1));
    t_.StepFrames(1);  // the cards subscribe
    for (CardLoaderVTX9* card : Cards()) {
        card->Owner().SetActive(false);
    }
    t_.RunFor(0.5);
    for (CardLoaderVTX9* card : Cards()) {
        EXPECT_TRUE(card->Owner().ActiveSelf()) << "the refresh still activates each card";
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PictureRequests("B", i), 0u) << i;
    }
}

TEST_F(HomeScreen, PressingACardOpensItsItemAndHidesTheMainScreen200MsLaterAndALaterPressWins) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 3}}));
    const auto& items = *HomeScreenManagerVTX9Access::Content(*home_)->AllDataCategoriesVTX9->FindVTX9("A");
    auto* itemScreen = home_->itemScreenVTX9.Get();
    t_.StepFrames(1);
    Tap(Picture(*Cards()[1]).GetRect());
    EXPECT_EQ(itemScreen->currentMainDataVTX9, &items[1]);
    EXPECT_TRUE(home_->ItemScreenObjVTX9()->ActiveInHierarchy());
    EXPECT_TRUE(home_->mainScreenVTX9->ActiveSelf());

    // Within the 200 ms the home screen is still there: press the first card (the item screen covers
    // it, so through the card's own listener).
    t_.Clock().Advance(std::chrono::milliseconds(150));
    t_->Step();
    EXPECT_TRUE(home_->mainScreenVTX9->ActiveSelf());
    Cards()[0]->OpenCardButtonVTX9();
    t_.Clock().Advance(std::chrono::milliseconds(60));
    t_->Step();
    EXPECT_FALSE(home_->mainScreenVTX9->ActiveSelf()) << "the first press's 200 ms are over";
    EXPECT_EQ(itemScreen->currentMainDataVTX9, &items[0]) << "the later press wins";
    t_.RunFor(0.3);
    EXPECT_TRUE(home_->ItemScreenObjVTX9()->ActiveInHierarchy());
    EXPECT_EQ(itemScreen->currentMainDataVTX9, &items[0]);
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Error, ""), 0u);
}

TEST_F(HomeScreen, AnItemScreenClosedWithinThe200MsLeavesTheMainScreenShown) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 2}}));
    t_.StepFrames(1);
    Tap(Picture(*Cards()[0]).GetRect());
    ASSERT_TRUE(home_->ItemScreenObjVTX9()->ActiveInHierarchy());
    home_->ItemScreenObjVTX9()->SetActive(false);  // what the item screen's back control does
    t_.RunFor(0.3);
    EXPECT_TRUE(home_->mainScreenVTX9->ActiveSelf()) << "hiding it now would leave nothing on screen";
}

// ---- Paths that end in nothing: a failed opening, a key the catalog lacks, scrolls under the item screen

TEST_F(HomeScreen, AnOpeningWhoseTaskFailsIsLoggedAsUnhandledAndTheMainScreenStays) {
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 2}}));
    const auto& items = *HomeScreenManagerVTX9Access::Content(*home_)->AllDataCategoriesVTX9->FindVTX9("A");
    // The item screen refuses an opening without an item: the error ends the task, not the caller.
    EXPECT_NO_THROW(home_->OpenCategoryCardVTX9(nullptr));
    t_.RunFor(0.3);
    EXPECT_TRUE(home_->mainScreenVTX9->ActiveSelf()) << "past the 200 ms, still shown";
    EXPECT_FALSE(home_->ItemScreenObjVTX9()->ActiveSelf());
    size_t unhandled = 0;
    for (const auto& r : t_.Logs().records) {
        unhandled += r.level == engine::LogLevel::Error &&
                     r.message.rfind("Unhandled error in task OpenCategoryCardVTX9 of", 0) == 0 &&
                     r.message.find("OpenCategoryCardVTX9 was given no item") != std::string::npos;
    }
    EXPECT_EQ(unhandled, 1u);
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Error, ""), 1u) << "that line alone";

    // The screen goes on: a card opens its item and the main screen goes 200 ms later.
    Tap(Picture(*Cards()[1]).GetRect());
    EXPECT_EQ(home_->itemScreenVTX9->currentMainDataVTX9, &items[1]);
    t_.RunFor(0.3);
    EXPECT_FALSE(home_->mainScreenVTX9->ActiveSelf());
}

TEST_F(HomeScreen, AButtonWhoseKeyTheCatalogLacksOpensAnEmptyListAtItsTopAndStillRefreshes) {
    int refreshes = 0;
    ASSERT_NO_FATAL_FAILURE(Start({{"A", 12}, {"B", 2}}, [&](HomeScreenManagerVTX9& home) {
        home.openCategoryEventVTX9 = std::make_unique<engine::Event<>>();
        home.openCategoryEventVTX9->AddListener([&] { ++refreshes; });
    }));
    ASSERT_TRUE(OnScreenPicturesShown());
    WeakRef<Texture> texture(Picture(*Cards()[0]).GetTexture());
    ASSERT_TRUE(texture);
    Flick({270, 300}, {0, 30}, 5);
    ASSERT_TRUE(t_.RunUntil([&] { return !CardList().IsCoasting(); }));
    ASSERT_LT(CardList().VerticalNormalizedPosition(), 1);
    // Keys compare ordinally: "b" names no category of a catalog that has "B".
    Chip(1).SetCategoryNameVTX9("b");
    const int before = refreshes;

    Tap(*Chip(1).GetComponent<engine::UiRect>());
    EXPECT_TRUE(Cards().empty());
    EXPECT_FALSE(texture) << "the open category's pictures are released as for any opening";
    EXPECT_EQ(home_->currentCategoryObjVTX9.Get(), &Chip(1));
    EXPECT_EQ(HomeScreenManagerVTX9Access::CurrentCategory(*home_), "b");
    EXPECT_FLOAT_EQ(CardList().VerticalNormalizedPosition(), 1);
    t_.RunFor(0.1);
    EXPECT_EQ(refreshes, before + 1) << "0.05 s after the opening, cards or none";
    EXPECT_EQ(CardsContent().ChildCount(), 0u);
    std::vector<uint8_t> frame = Capture();
    EXPECT_GT(CountColour(frame, *Chip(0).GetComponent<engine::UiRect>(), kUnselectMain), 100u);
    EXPECT_GT(CountColour(frame, *Chip(1).GetComponent<engine::UiRect>(), kSelectMain), 100u);
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Error, ""), 0u);
}

TEST_F(HomeScreen, ScrollsWhileTheItemScreenIsShownStartNoLoadsButStillActivateTheCards) {
    ASSERT_NO_FATAL_FAILURE(Start({{"Long", 25}}));
    ASSERT_TRUE(OnScreenPicturesShown());
    ASSERT_TRUE(LoadsSettled());
    std::set<int> shownFirst;
    for (size_t i = 0; i < Cards().size(); ++i) {
        if (OnScreen(*Cards()[i])) {
            shownFirst.insert(static_cast<int>(i));
        }
    }
    // The first card's item opens from memory; the main screen is still there within the 200 ms.
    home_->OpenCategoryCardVTX9(Cards()[0]->MainDataVTX9Ref());
    ASSERT_TRUE(home_->ItemScreenObjVTX9()->ActiveInHierarchy());
    ASSERT_TRUE(home_->mainScreenVTX9->ActiveSelf());
    Cards()[24]->Owner().SetActive(false);

    CardList().SetVerticalNormalizedPosition(0.5f);
    ui_->LayoutNow();
    EXPECT_TRUE(Cards()[24]->Owner().ActiveSelf()) << "each card still activates its own object";
    std::set<int> shownNow;
    for (size_t i = 0; i < Cards().size(); ++i) {
        if (OnScreen(*Cards()[i])) {
            shownNow.insert(static_cast<int>(i));
        }
    }
    ASSERT_FALSE(shownNow.empty());
    ASSERT_GT(*shownNow.begin(), *shownFirst.rbegin()) << "the scroll showed other cards";
    t_.RunFor(0.5);
    for (int i : shownNow) {
        EXPECT_EQ(PictureRequests("Long", i), 0u) << "card " << i;
        EXPECT_FALSE(Picture(*Cards()[i]).HasTexture()) << "card " << i;
    }

    // Back on the home screen, the next scroll past the threshold loads what it shows.
    home_->mainScreenVTX9->SetActive(true);
    home_->ItemScreenObjVTX9()->SetActive(false);
    CardList().SetVerticalNormalizedPosition(0.45f);
    ASSERT_TRUE(OnScreenPicturesShown());
}

// A title too long for its card is cut at its rectangle and ends with an ellipsis, at any length and
// with or without spaces: it never draws over the picture or out of the card. What the titles draw is
// what changes in the frame when they are emptied.
TEST_F(HomeScreen, ALongCardTitleIsCutAtItsRectangleAndEndsWithAnEllipsis) {
    auto repeated = [](const std::string& piece, size_t length) {
        std::string out;
        while (out.size() < length) {
            out += piece;
        }
        return out.substr(0, length);
    };
    const std::vector<std::string> titles = {
        repeated("Castle pack with towers, walls and a moat ", 200),
        repeated("Castle pack with towers, walls and a moat ", 2000),
        repeated("Castlepack", 2000),
    };
    ASSERT_NO_FATAL_FAILURE(Start({{"A", static_cast<int>(titles.size())}}, [&](HomeScreenManagerVTX9&) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (size_t i = 0; i < titles.size(); ++i) {
            items.push_back({{"x98alg1_", titles[i]},
                             {"r5h7l79mhj", PicturePath("A", static_cast<int>(i))},
                             {"7rg89xwj7", "mods/A" + std::to_string(i) + ".mcaddon"},
                             {"new", true}});
        }
        nlohmann::ordered_json root;
        root["fgly23hy"]["A"] = items;
        Serve("content.json", root.dump());  // before the start-up asks for it
    }));
    ASSERT_EQ(CardTitles(), titles);
    ASSERT_TRUE(OnScreenPicturesShown());
    ASSERT_TRUE(LoadsSettled());
    t_.StepFrames(1);
    const std::vector<uint8_t> withTitles = Capture();
    if (const char* dir = std::getenv("MC_SCREENSHOT_DIR"); dir && *dir) {
        EXPECT_TRUE(ui_->SaveScreenshot(std::string(dir) + "/long-card-titles.png"));
    }

    std::vector<engine::Rect> rects;
    for (CardLoaderVTX9* card : Cards()) {
        engine::Text& title = *card->textAndRatingVTX9.cardTextVTX9;
        auto c = title.GetRect().WorldCorners();
        rects.push_back(engine::Rect::FromMinMax(c[0], c[2]));
        const engine::TextLayout* layout = title.CurrentLayout();
        ASSERT_NE(layout, nullptr);
        ASSERT_FALSE(layout->lines.empty());
        EXPECT_TRUE(layout->lines.back().text.ends_with(engine::kEllipsis)) << layout->lines.back().text;
        EXPECT_LE(layout->height, static_cast<int>(std::lround(rects.back().height)));
        title.SetText("");
    }
    t_.StepFrames(1);
    const std::vector<uint8_t> withoutTitles = Capture();

    size_t inside = 0, outside = 0;
    for (int y = 0; y < 960; ++y) {
        for (int x = 0; x < 540; ++x) {
            size_t i = (static_cast<size_t>(959 - y) * 540 + x) * 4;
            bool differs = false;
            for (size_t k = 0; k < 3; ++k) {
                differs |= std::abs(withTitles[i + k] - withoutTitles[i + k]) > 2;
            }
            if (!differs) {
                continue;
            }
            bool inATitle = std::any_of(rects.begin(), rects.end(), [&](const engine::Rect& r) {
                return x + 1 > r.x && x < r.x + r.width && y + 1 > r.y && y < r.y + r.height;
            });
            (inATitle ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 1000u) << "the titles are drawn";
    EXPECT_EQ(outside, 0u) << "pixels a title drew outside its rectangle";
}

}  // namespace
}  // namespace systemtest
