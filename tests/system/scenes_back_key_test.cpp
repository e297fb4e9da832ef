// The back keys (Escape, Backspace and the system Back key a phone's Back gesture sends) on the real
// screens of the catalog scene: each does what the on-screen Back of the top screen does, and nothing on
// the home screen. Keys go through the UI system's key input, as a window delivers them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/gfx/keys.h"
#include "tests/system/catalog_screens_fixture.h"

namespace {

using testing::ElementsAreArray;

const std::string kPopup = "OverlayCanvas/InstallationPopup";

// The screens that can be shown, in drawing order.
const char* const kScreens[] = {"Canvas/MainScreen",
                                "Canvas/BottomMenu",
                                "Canvas/ItemScreen",
                                "OverlayCanvas/GuidePage",
                                "OverlayCanvas/InstallationPopup",
                                "OverlayCanvas/InstallationPopup/SaveModAlert"};

class BackKeys;
using Step = std::function<void(BackKeys&)>;

struct BackCase {
    const char* screen;
    Step open;
    Step onScreenBack;  // none on the home screen
    std::vector<std::string> shownAfter;
    const char* action;  // "OnScreenBack" or a key's name
};

void PrintTo(const BackCase& c, std::ostream* os) {
    *os << c.screen << "_" << c.action;
}

class BackKeys : public systemtest::CatalogScreensTest, public testing::WithParamInterface<BackCase> {
  public:
    // The cases' steps drive the screens.
    using CatalogScreensTest::OpenTheItem;
    using CatalogScreensTest::Tap;
    using CatalogScreensTest::TapAt;

    std::vector<std::string> ShownScreens() const {
        std::vector<std::string> shown;
        for (const char* screen : kScreens) {
            if (Shown(screen)) {
                shown.push_back(screen);
            }
        }
        return shown;
    }
    void Press(const std::string& keyName) {
        auto code = engine::KeyCodeNamed(keyName);
        ASSERT_TRUE(code) << keyName;
        ui_->Key(*code);
        t_.StepFrames(1);
    }

    void OpenThePopup() {
        OpenTheItem();
        Tap("Canvas/ItemScreen/BottomBar/HowToInstall");
        ASSERT_TRUE(Shown(kPopup));
    }
};

std::vector<BackCase> AllCases() {
    const std::vector<BackCase> screens = {
        {"Home", [](BackKeys&) {}, nullptr, {"Canvas/MainScreen", "Canvas/BottomMenu"}, ""},
        {"ItemScreen",
         [](BackKeys& t) { t.OpenTheItem(); },
         [](BackKeys& t) { t.Tap("Canvas/ItemScreen/TopBar/Back"); },
         {"Canvas/MainScreen", "Canvas/BottomMenu"},
         ""},
        {"GuideFromHome",
         [](BackKeys& t) { t.Tap("Canvas/BottomMenu/Guide"); },
         [](BackKeys& t) { t.Tap("OverlayCanvas/GuidePage/TopBar/Back"); },
         {"Canvas/MainScreen", "Canvas/BottomMenu"},
         ""},
        {"GuideFromThePopup",
         [](BackKeys& t) {
             t.OpenThePopup();
             t.Tap(kPopup + "/Panel/Guide");
         },
         [](BackKeys& t) { t.Tap("OverlayCanvas/GuidePage/TopBar/Back"); },
         {"Canvas/BottomMenu", "Canvas/ItemScreen"},
         ""},
        {"Popup",
         [](BackKeys& t) { t.OpenThePopup(); },
         [](BackKeys& t) { t.TapAt(20, 940); },  // the dimmed background above the panel
         {"Canvas/BottomMenu", "Canvas/ItemScreen"},
         ""},
        {"PopupWithItsSaveModAlert",
         [](BackKeys& t) {
             t.OpenThePopup();
             t.Tap(kPopup + "/Panel/Download");
         },
         [](BackKeys& t) { t.Tap(kPopup + "/SaveModAlert"); },
         {"Canvas/BottomMenu", "Canvas/ItemScreen", kPopup},
         ""},
    };
    std::vector<BackCase> cases;
    for (const BackCase& screen : screens) {
        for (const char* action : {"OnScreenBack", "Escape", "Backspace", "Back"}) {
            if (screen.onScreenBack || std::string(action) != "OnScreenBack") {
                cases.push_back(screen);
                cases.back().action = action;
            }
        }
    }
    return cases;
}

TEST_P(BackKeys, DoWhatTheTopScreensOnScreenBackDoes) {
    const BackCase& c = GetParam();
    c.open(*this);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> before = ShownScreens();
    engine::Scene* scene = t_->GetScenes().ActiveScene();
    if (std::string(c.action) == "OnScreenBack") {
        c.onScreenBack(*this);
        EXPECT_NE(ShownScreens(), before) << "the on-screen Back changes the screen";
    } else {
        Press(c.action);
    }
    EXPECT_THAT(ShownScreens(), ElementsAreArray(c.shownAfter));
    // Once more, later: nothing else was on its way.
    t_.StepFrames(3);
    EXPECT_THAT(ShownScreens(), ElementsAreArray(c.shownAfter));
    EXPECT_EQ(t_->GetScenes().ActiveScene(), scene);
    EXPECT_FALSE(t_->QuitRequested());
}

INSTANTIATE_TEST_SUITE_P(Screens, BackKeys, testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.screen) + "_" + info.param.action;
});

}  // namespace
