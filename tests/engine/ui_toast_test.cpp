/*
 * Shows toasts through an engine::ToastOverlay, advances frames with StepFrames and RunFor, then
 * checks the text its view reports and the dark pixels in a captured screen. TestFrames comes
 * first in both tests because the UI system and the overlay are built on it, and a scene is set up
 * before a toast is shown.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/ui/toast_overlay.h"
#include "engine/ui/ui_system.h"
#include "tests/support/frame_harness.h"

using testing_support::TestFrames;

namespace {

// Counts the pixels of the toast's dark panel along a row near the bottom of the screen.
int DarkPixelsInRow(engine::UiSystem& ui, int rowFromBottom) {
    std::vector<uint8_t> rgba;
    // A failed capture gives -1, which fails both the > 300 and the == 0 expectations instead of
    // passing as an empty row.
    if (!ui.Capture(rgba)) {
        return -1;
    }
    int w = static_cast<int>(ui.ScreenSize().x);
    int h = static_cast<int>(ui.ScreenSize().y);
    int row = h - 1 - rowFromBottom;
    int dark = 0;
    for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(row) * w + x) * 4];
        if (p[0] < 0x30 && p[1] < 0x30 && p[2] < 0x30) {
            ++dark;
        }
    }
    return dark;
}

TEST(Toasts, ShowInOrderForTheirTimeAndAreDrawnAtTheBottom) {
    TestFrames t;
    engine::UiSystemOptions options;
    // Light grey keeps the background far above the 0x30 limit (200 against 48), so it never
    // counts as dark.
    options.clearColor = engine::Color::FromRgba8(200, 200, 200);
    engine::UiSystem ui(t, options);
    t.Scene();
    engine::ToastOverlay toasts(t);
    toasts.ShowToast("first", 2.0);
    toasts.ShowToast("second", 2.0);
    t.StepFrames(1);
    ASSERT_NE(toasts.View(), nullptr);
    EXPECT_EQ(toasts.View()->Showing(), "first");
    EXPECT_GT(DarkPixelsInRow(ui, 90), 300) << "a panel across most of the bottom";
    EXPECT_EQ(DarkPixelsInRow(ui, 500), 0) << "nothing in the middle of the screen";
    // Slightly longer than one toast's 2.0 seconds, so the first has run out and the second is up.
    t.RunFor(2.05);
    EXPECT_EQ(toasts.View()->Showing(), "second");
    t.RunFor(2.05);
    EXPECT_EQ(toasts.View()->Showing(), "");
    EXPECT_EQ(DarkPixelsInRow(ui, 90), 0) << "hidden once the queue is empty";
}

TEST(Toasts, SurviveASceneSwitch) {
    TestFrames t;
    engine::UiSystem ui(t, engine::UiSystemOptions{});
    t.GetScenes().Register("a", [](engine::Scene&) {});
    t.GetScenes().Register("b", [](engine::Scene&) {});
    t.GetScenes().LoadScene("a");
    engine::ToastOverlay toasts(t);
    toasts.ShowToast("in a", 2.0);
    t.StepFrames(1);
    t.GetScenes().LoadScene("b");
    t.StepFrames(1);
    EXPECT_EQ(toasts.View(), nullptr) << "the old scene's view went with it";
    // The overlay outlives the switch: ShowToast makes a view in scene b at once, without another
    // frame.
    toasts.ShowToast("in b", 2.0);
    ASSERT_NE(toasts.View(), nullptr);
    EXPECT_EQ(toasts.View()->Showing(), "in b");
}

}  // namespace
