// The installation popup and the guide page in the whole catalog scene, against the content server,
// driven by taps through the offscreen UI system's pointer input. Set MC_SCREENSHOT_DIR to keep PNGs of
// the popup and the guide page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "src/scenes/ui_helpers.h"
#include "src/screens/guide_page.h"
#include "src/screens/item_screen.h"
#include "tests/system/catalog_screens_fixture.h"

namespace {

using engine::SceneObject;
using testing::ElementsAre;

// Drives the screens with the fixture's taps by scene path, and reads the outcome back from the
// scene objects, the captured pixels and the log.
class InstallHelp : public systemtest::CatalogScreensTest {
  protected:
    std::string GuideTitle() const { return Text("OverlayCanvas/GuidePage/Title"); }
    // Collects the texts of the live children in child order, so ElementsAre checks the order of
    // the paragraphs too. A child that is no longer alive but still counted is skipped. Each live
    // child must carry a Text, since the component is used without a null check.
    std::vector<std::string> GuideParagraphs() const {
        std::vector<std::string> out;
        SceneObject* content = Find("OverlayCanvas/GuidePage/Scroll/Content");
        for (size_t i = 0; i < content->ChildCount(); ++i) {
            if (content->Child(i).IsAlive()) {
                out.push_back(content->Child(i).GetComponent<engine::Text>()->GetText());
            }
        }
        return out;
    }
    // Ends in a slash, both because the screens show the folder that way and because a test
    // appends a file name to it.
    std::string Downloads() const { return data_.Path().string() + "/Downloads/"; }

    // Captures the screen and returns red, green and blue of one pixel; alpha is dropped. Rows are
    // counted from the bottom while the capture starts at the top, hence the flip: for (270, 40)
    // the row is 960 - 1 - 40 = 919 and the byte index (919 * 540 + 270) * 4 = 1986120. The sizes
    // are fixed, so this holds for a 540x960 capture only.
    std::array<int, 3> PixelAt(int x, int yFromBottom) {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(ui_->Capture(rgba));
        const size_t i = (static_cast<size_t>(960 - 1 - yFromBottom) * 540 + static_cast<size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    // Does nothing when the variable is unset, so an ordinary run writes no pictures.
    void KeepScreenshot(const std::string& name) {
        if (const char* dir = std::getenv("MC_SCREENSHOT_DIR")) {
            EXPECT_TRUE(ui_->SaveScreenshot(std::string(dir) + "/" + name));
        }
    }
};

TEST_F(InstallHelp, TheBottomMenusGuideShowsTheGuideWithTheDownloadsFolderAndBackReturnsHome) {
    Tap("Canvas/BottomMenu/Guide");
    ASSERT_TRUE(Shown("OverlayCanvas/GuidePage"));
    EXPECT_EQ(GuideTitle(), "Installing");
    // The middle paragraph depends on this run's data folder, so it is computed and not written
    // out as a literal.
    EXPECT_THAT(GuideParagraphs(), ElementsAre("Open the file.", Downloads(), "Start the game."));
    EXPECT_FALSE(Shown("OverlayCanvas/GuidePage/Notice"));
    // The page covers the bottom menu: its background colour is drawn where the menu stands.
    auto background = PixelAt(270, 40);
    EXPECT_NEAR(background[0], 0x1f, 2);
    EXPECT_NEAR(background[1], 0x2a, 2);
    EXPECT_NEAR(background[2], 0x1c, 2);
    KeepScreenshot("guide-page.png");

    Tap("OverlayCanvas/GuidePage/TopBar/Back");
    EXPECT_FALSE(Shown("OverlayCanvas/GuidePage"));
    EXPECT_TRUE(Shown("Canvas/MainScreen"));
    EXPECT_TRUE(Shown("Canvas/BottomMenu"));
}

TEST_F(InstallHelp, HowToInstallDimsTheItemAndThePopupsGuideReturnsToTheItem) {
    OpenTheItem();
    // Must be read before the popup opens: it is the reference for the dimmed colour below.
    const auto before = PixelAt(270, 930);  // the item's top bar
    Tap("Canvas/ItemScreen/BottomBar/HowToInstall");
    ASSERT_TRUE(Shown("OverlayCanvas/InstallationPopup"));
    const auto dimmed = PixelAt(270, 930);
    for (int c = 0; c < 3; ++c) {
        // Black at alpha 0xa0 (160) leaves 95/255 of the colour beneath: a channel of 200 becomes
        // about 74.5. The tolerance of 3 takes up rounding.
        EXPECT_NEAR(dimmed[c], before[c] * (255 - 0xa0) / 255.0, 3) << "channel " << c;
    }
    for (const char* label : {"Download", "Guide", "Share"}) {
        EXPECT_EQ(Text(std::string("OverlayCanvas/InstallationPopup/Panel/") + label + "/Label"), label);
    }
    t_.StepFrames(4);  // the paired labels settle on one size
    auto* download =
        Find("OverlayCanvas/InstallationPopup/Panel/Download/Label")->GetComponent<engine::Text>();
    auto* guide = Find("OverlayCanvas/InstallationPopup/Panel/Guide/Label")->GetComponent<engine::Text>();
    EXPECT_EQ(download->BestFitSize(), guide->BestFitSize());
    EXPECT_TRUE(LogContains(engine::LogLevel::Info, "| Download FONT SIZE "));
    KeepScreenshot("installation-popup.png");

    Tap("OverlayCanvas/InstallationPopup/Panel/Guide");
    EXPECT_FALSE(Shown("OverlayCanvas/InstallationPopup"));
    ASSERT_TRUE(Shown("OverlayCanvas/GuidePage"));
    EXPECT_EQ(GuideTitle(), "Installing");
    EXPECT_THAT(GuideParagraphs(), ElementsAre("Open the file.", Downloads(), "Start the game."));

    Tap("OverlayCanvas/GuidePage/TopBar/Back");
    EXPECT_FALSE(Shown("OverlayCanvas/GuidePage"));
    // The guide was opened from the item, so Back leads to the item and the home screen stays
    // hidden.
    EXPECT_TRUE(Shown("Canvas/ItemScreen"));
    EXPECT_FALSE(Shown("Canvas/MainScreen"));
}

TEST_F(InstallHelp, ThePopupsDownloadIsTheItemsDownloadAndShareSaysItIsNotAvailable) {
    OpenTheItem();
    // Gives access to the item's own button and label, which show whether the popup's Download
    // reached the item's click.
    auto* itemScreen = Find("ItemScreenScripts")->GetComponent<ItemScreenVTX9>();
    const std::string popup = "OverlayCanvas/InstallationPopup";
    Tap("Canvas/ItemScreen/BottomBar/HowToInstall");
    Tap(popup + "/Panel/Download");
    EXPECT_FALSE(itemScreen->downloadButtonVTX9->Interactable()) << "the item's own click ran";
    ASSERT_TRUE(Shown(popup + "/SaveModAlert"));
    EXPECT_EQ(Text(popup + "/SaveModAlert/Path"), Downloads());
    // The download needs an unknown number of frames, so the label is polled; the assert ends the
    // test if it never changes.
    ASSERT_TRUE(t_.RunUntil([&] { return itemScreen->downloadButtonTextVTX9->GetText() == "Downloaded"; }));
    EXPECT_TRUE(std::filesystem::exists(Downloads() + "sky-islands.mcworld"));
    t_.StepFrames(1);
    EXPECT_FALSE(Find(popup + "/Panel/Download")->GetComponent<engine::Button>()->Interactable())
        << "follows the item's download button";

    // The tap closes the alert alone; the popup under it must stay.
    Tap(popup + "/SaveModAlert");
    EXPECT_FALSE(Shown(popup + "/SaveModAlert"));
    EXPECT_TRUE(Shown(popup));

    Tap(popup + "/Panel/Share");
    EXPECT_TRUE(LogHas(engine::LogLevel::Info, "toast: Sharing is not available"));
    EXPECT_TRUE(Shown(popup)) << "a tap on the panel keeps the popup";

    Find(popup + "/SaveModAlert")->SetActive(true);  // left up when the popup closes
    TapAt(20, 940);                                  // the dimmed background above the panel
    EXPECT_FALSE(Shown(popup));
    EXPECT_TRUE(Shown("Canvas/ItemScreen"));
    Tap("Canvas/ItemScreen/BottomBar/HowToInstall");
    EXPECT_TRUE(Shown(popup));
    // Reopening must start without the alert, although it was still active when the popup closed.
    EXPECT_FALSE(Shown(popup + "/SaveModAlert"));
}

// Taps nothing: the lines must already be in the log once the fixture has brought up the scene.
TEST_F(InstallHelp, PushRegistrationIsLoggedAtTheScenesStart) {
    EXPECT_TRUE(LogHas(engine::LogLevel::Info, "PUSH REGISTRATION STARTED +++++++++"));
    EXPECT_TRUE(LogHas(engine::LogLevel::Info, "PUSH REGISTRATION COMPLETED"));
    EXPECT_TRUE(LogHas(engine::LogLevel::Info, "PUSH launchNotification => "));
    EXPECT_TRUE(
        LogContains(engine::LogLevel::Info, "Error ocurred while registering to push notifications: \n"));
}

}  // namespace
