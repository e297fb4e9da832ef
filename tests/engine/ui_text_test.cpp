/*
 * Checks how text components choose a size, measure and align themselves, and when they lay
 * themselves out again. The fixture builds one scene with a canvas root, and its tests hang their
 * texts below that root. Rectangles and font sizes are set in layout units, while chosen sizes and
 * layouts come back in pixels, so many expected values carry the canvas scale. One test leaves the
 * canvas out to pin what a text answers without one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/gfx/font_library.h"
#include "engine/gfx/text_layout.h"
#include "engine/ui/canvas.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "tests/support/frame_harness.h"
#include "tests/support/temp_dir.h"

using engine::Canvas;
using engine::FontStyle;
using engine::SceneObject;
using engine::Text;
using engine::TextLayoutSettings;
using engine::UiRect;
using engine::Vec2;
using testing_support::TestFrames;

namespace {

// A canvas at scale factor 2 (one layout unit is two pixels) with texts in 100 x 20 unit rectangles.
class UiText : public testing::Test {
  protected:
    UiText() {
        root = &t.Scene().CreateRoot("Canvas");
        canvas = &root->AddComponent<Canvas>();
        canvas->SetScreenSize({1080, 1920});
        canvas->SetScaleFactor(2);
    }
    // The size is in layout units: the default 100 x 20 is 200 x 40 pixels at scale 2. The
    // returned reference belongs to the scene object, so it is good only while the scene keeps
    // that object.
    Text& AddText(const std::string& name, const std::string& content, Vec2 size = {100, 20}) {
        SceneObject& o = root->CreateChild(name);
        o.AddComponent<UiRect>().SetRelativeSize(size);
        auto& text = o.AddComponent<Text>();
        text.SetText(content);
        return text;
    }
    // Holds the scene that owns the two objects pointed to below, so both pointers are valid only
    // as long as this member.
    TestFrames t;
    SceneObject* root;
    Canvas* canvas;
};

TEST_F(UiText, BestFitReportsThePixelSizeItChoseAtTheCanvasScale) {
    Text& label = AddText("label", "Download");
    label.SetWraps(false);
    label.SetBestFit(true);
    label.SetBestFitMinSize(5);
    label.SetBestFitMaxSize(40);
    int chosen = label.BestFitSize();
    // The limits 5 and 40 are layout units, 10 and 80 pixels here. A size strictly between them
    // was set by the rectangle and not by either limit.
    ASSERT_GT(chosen, 10);
    ASSERT_LT(chosen, 80);
    const engine::TextLayout* layout = label.CurrentLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->pixelSize, chosen);
    EXPECT_LE(layout->width, 200);
    EXPECT_LE(layout->height, 40);

    // The same fit asked for explicit settings, which lets the test change the rectangle without
    // touching the text's own.
    TextLayoutSettings settings = label.GetLayoutSettings(label.GetRect().Size());
    EXPECT_EQ(settings.scaleFactor, 2);
    EXPECT_EQ(label.FittedPixelSize(settings), chosen);
    // Only the height grows, from 20 to 40 units, so a larger result shows that height was what
    // held the size down.
    settings.rectSize = {100, 40};
    EXPECT_GT(label.FittedPixelSize(settings), chosen) << "a taller rectangle fits a larger size";

    // Turning best fit off uses the font size, in pixels at the canvas scale.
    label.SetBestFit(false);
    label.SetFontSize(9);
    // 9 units at scale 2 are 18 pixels.
    EXPECT_EQ(label.BestFitSize(), 18);
}

TEST_F(UiText, PairedTextsCanShareTheSmallerChosenSize) {
    Text& a = AddText("a", "Install");
    Text& b = AddText("b", "Share with friends");
    for (Text* text : {&a, &b}) {
        text->SetWraps(false);
        text->SetBestFit(true);
        text->SetBestFitMaxSize(40);
    }
    // Both sizes are read before the loop below changes the settings they come from.
    int sizeA = a.BestFitSize(), sizeB = b.BestFitSize();
    ASSERT_GT(sizeA, sizeB);
    float scale = a.GetLayoutSettings(a.GetRect().Size()).scaleFactor;
    // Back from pixels to layout units, rounding down so the shared size never exceeds what the
    // longer text fits: 21 pixels at scale 2 give 10 units, which come out as 20 pixels.
    int shared = static_cast<int>(static_cast<float>(sizeB) / scale);
    for (Text* text : {&a, &b}) {
        text->SetBestFitMaxSize(shared);
        // With best fit off, both texts report the shared font size instead of fitting their own
        // content.
        text->SetBestFit(false);
        text->SetFontSize(shared);
    }
    EXPECT_EQ(a.BestFitSize(), b.BestFitSize());
    EXPECT_EQ(a.BestFitSize(), static_cast<int>(std::lround(shared * scale)));
}

TEST_F(UiText, PreferredSizeIsTheUnwrappedWidthAndTheWrappedHeightInLayoutUnits) {
    Text& text = AddText("t", "several words that will have to wrap", {60, 20});
    text.SetFontSize(10);
    TextLayoutSettings settings = text.GetLayoutSettings({60, 20});
    Vec2 preferred = text.PreferredSize(settings);
    const engine::TextLayout* layout = text.CurrentLayout();
    ASSERT_NE(layout, nullptr);
    // More than one line proves that the text did wrap; otherwise the height below would say
    // nothing about wrapping.
    ASSERT_GT(layout->lines.size(), 1u);
    // The layout's height is in pixels, so it is halved to compare with layout units.
    EXPECT_FLOAT_EQ(preferred.y, static_cast<float>(layout->height) / 2);
    EXPECT_GT(preferred.x, 60) << "unwrapped, the text is wider than its rectangle";
}

TEST(UiTextAlone, ATextUnderNoCanvasSaysSoOnceAndMeasuresNothing) {
    TestFrames t;
    auto& text = t.Scene().CreateRoot("orphan").AddComponent<Text>();
    text.SetText("hello");
    EXPECT_EQ(text.BestFitSize(), 0);
    EXPECT_EQ(text.CurrentLayout(), nullptr);
    // Two queries met the missing canvas above, yet the warning is logged once.
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Warning, "stands under no canvas"), 1u);
}

// Horizontal alignment follows the text's direction: a right-to-left one starts at the right edge, so
// one that runs past its rectangle does so to the left.
TEST_F(UiText, ARightToLeftTextAlignsFromItsRightEdge) {
    struct Case {
        const char* name;
        std::string text;
        bool runsLeft;
    };
    const Case cases[] = {
        {"left-to-right", "Friendly dragons in a village", false},
        {"right-to-left", "דרקונים ידידותיים בכפר קטן", true},
        {"Arabic", "تنانين ودودة في قرية صغيرة", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text& text = AddText(c.name, c.text, {40, 20});
        // Without wrapping, the text overflows its 40 units in one line, which the checks below
        // depend on.
        text.SetWraps(false);
        const engine::TextLayout* layout = text.CurrentLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->rtl, c.runsLeft);
        const engine::Rect local = text.GetRect().RectOf(text.GetRect().Size());
        // Starts as a copy of the rectangle because the call below grows the bounds it is given.
        engine::Rect bounds = local;
        text.ExtendBounds(local, bounds);
        // If the text fitted, the left edge would not move and the left-to-right case would pass
        // without showing anything.
        ASSERT_GT(bounds.width, local.width) << "the text runs past its rectangle";
        EXPECT_EQ(bounds.x < local.x, c.runsLeft);
    }
}

// A font fetched after a text was laid out lays it out again: its fallback characters now measure
// with their own face.
TEST_F(UiText, ATextIsLaidOutAgainWhenAFetchedFontArrives) {
    testing_support::TempDir dir;
    engine::FontSet set = engine::DefaultFontSet();
    engine::FallbackFont thai;
    // The path names a file that does not exist yet; it is copied there further down.
    thai.regular = dir / "NotoSansThai-Regular.ttf";
    thai.serves = {{0x0E00, 0x0E7F}};
    set.fallbacks = {thai};
    auto fonts = std::make_shared<engine::FontLibrary>(set, t.GetLog());
    // The fetcher does nothing, so the requested font stays pending until the test delivers it.
    fonts->SetFontFetcher([](const std::string&) {});
    canvas->SetFonts(fonts);
    Text& text = AddText("hello", "สวัสดีครับ");
    text.SetWraps(false);
    // This first layout is what makes the library ask for the missing face, as the pending count
    // shows.
    const int before = text.CurrentLayout()->width;
    EXPECT_EQ(fonts->PendingFonts(), 1u);
    EXPECT_EQ(text.CurrentLayout()->width, before);
    // The file has to be in place before its arrival is announced.
    std::filesystem::copy_file(std::string(MC_FALLBACK_TEST_DIR) + "/NotoSansThai-Regular.ttf", thai.regular);
    fonts->FontFileArrived(thai.regular);
    EXPECT_NE(text.CurrentLayout()->width, before);
}

}  // namespace
