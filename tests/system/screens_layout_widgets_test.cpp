// The paired-text font fitter and the collider adjuster on real texts, fonts and rectangles, stepped
// frame by frame on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/box_collider.h"
#include "engine/ui/canvas.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "src/screens/collider_size_adjuster.h"
#include "src/screens/text_font_size_fitter.h"
#include "tests/support/harness.h"
#include "tests/support/ui_place.h"

namespace {

using engine::SceneObject;
using engine::Text;
using engine::Vec2;
using testing_support::Place;
using testing_support::TestEngine;

// Sizes come in two units: the maximums and the shared result are font-size units, while the
// chosen sizes are pixels, which are units times the canvas scale. An own maximum of 20 at scale 2
// is therefore expected to be chosen as 40.
struct FitCase {
    const char* name;
    float scale;
    int selfMax;   // best-fit maximum of the own text, in font-size units
    int otherMax;  // of the paired text
    // When set, the paired text's rectangle is made as tall as lets best fit choose this pixel size.
    int otherPixels;
    int expectSelfChosen;
    int expectShared;  // 0: nothing changes
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

// The canvas takes its scale from the case in the constructor, before a label is added, so sizes
// are fitted at that scale from the start.
class FontFitter : public testing::TestWithParam<FitCase> {
  protected:
    FontFitter() {
        root = &t.Scene().CreateRoot("Canvas");
        auto& canvas = root->AddComponent<engine::Canvas>();
        canvas.SetScreenSize({1080, 1920});
        canvas.SetScaleFactor(GetParam().scale);
    }
    // The 500 by 200 rectangle used by the test is roomy for one short word, so best fit ends at
    // its maximum and the case controls the chosen size. Turning wrapping off keeps the word on
    // one line.
    Text& AddLabel(const std::string& name, const std::string& content, int bestFitMax, Vec2 size) {
        SceneObject& o = root->CreateChild(name);
        o.AddComponent<engine::UiRect>().SetRelativeSize(size);
        Text& text = o.AddComponent<Text>();
        text.SetText(content);
        text.SetWraps(false);
        text.SetBestFit(true);
        text.SetBestFitMinSize(2);
        text.SetBestFitMaxSize(bestFitMax);
        return text;
    }
    // The first rectangle height (in quarter units) at which best fit chooses `pixels`.
    bool FitHeightFor(Text& text, int pixels) {
        // Tries heights from 4 up to 79.75. Steps of 0.25 are exact in a float, so no error builds
        // up. The rectangle is changed only on success; on false it keeps its old size.
        for (float h = 4; h < 80; h += 0.25f) {
            engine::TextLayoutSettings settings = text.GetLayoutSettings({500, h});
            if (text.FittedPixelSize(settings) == pixels) {
                text.GetRect().SetRelativeSize({500, h});
                return true;
            }
        }
        return false;
    }

    TestEngine t;
    SceneObject* root;
};

TEST_P(FontFitter, TheLargerTextTakesTheSmallerSizeThreeFramesAfterTheFitterStarts) {
    const FitCase& c = GetParam();
    Text& self = AddLabel("Download", "Download", c.selfMax, {500, 200});
    Text& other = AddLabel("Guide", "Guide", c.otherMax, {500, 200});
    // Zero leaves the paired text in its roomy rectangle, where its maximum decides.
    if (c.otherPixels) {
        ASSERT_TRUE(FitHeightFor(other, c.otherPixels)) << "no height lets best fit choose " << c.otherPixels;
    }
    auto& fitter = self.Owner().AddComponent<TextFontSizeFitterVTX9>();
    fitter.textSelfVTX9 = &self;
    fitter.textOtherVTX9 = &other;

    // The logged number is the own text's chosen size in pixels. The scale is spelled by hand for
    // the two values the table uses, so a case with another scale needs this line extended.
    const std::string line = "scale - " + std::string(c.scale == 2 ? "2" : "1.5") + " | Download FONT SIZE " +
                             std::to_string(c.expectSelfChosen);
    // The expected timeline is: start in frame one, nothing in frame two, the decision and its log
    // line in frame three, the change to the texts in frame four.
    t.StepFrames(1);  // the fitter starts
    t.StepFrames(1);
    EXPECT_FALSE(t.Logs().Contains("FONT SIZE"));
    t.StepFrames(1);
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Info, line), 1u) << "decided two frames after it started";
    // Best fit is still on in the frame that logs the decision, which shows that the change itself
    // comes a frame later.
    EXPECT_TRUE(self.BestFit());
    EXPECT_TRUE(other.BestFit());
    t.StepFrames(1);

    // Both texts must end with the same size, also the one that was already smaller, and with best
    // fit off so that neither is fitted again.
    for (Text* text : {&self, &other}) {
        SCOPED_TRACE(text->GetText());
        if (c.expectShared) {
            EXPECT_EQ(text->FontSize(), c.expectShared);
            EXPECT_EQ(text->BestFitMaxSize(), c.expectShared);
            EXPECT_FALSE(text->BestFit());
        } else {
            // 14 is the size a text has when nothing sets one; AddLabel sets only the best-fit
            // limits, so seeing it here means the fitter left the text alone.
            EXPECT_EQ(text->FontSize(), 14);
            EXPECT_TRUE(text->BestFit());
        }
    }
    EXPECT_EQ(self.BestFitMaxSize(), c.expectShared ? c.expectShared : c.selfMax);
    t.StepFrames(3);
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Info, "FONT SIZE"), 1u) << "it acts once";
    auto it = std::find_if(t.Logs().records.begin(), t.Logs().records.end(), [](const engine::LogRecord& r) {
        return r.message.find("FONT SIZE") != std::string::npos;
    });
    // Stops the test before the iterator is dereferenced if no such line was logged.
    ASSERT_NE(it, t.Logs().records.end());
    EXPECT_EQ(it->context, "Download");
}

// The smaller pixel size is divided by the scale: 30 / 2 gives 15, 31 / 2 = 15.5 is cut to 15, and
// 15 / 1.5 gives 10. Sizes change only when the own text is the larger, so 30 against 40 does
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Pairs, FontFitter,
    testing::Values(FitCase{"own40_other30_at_scale2_gives15", 2, 20, 15, 0, 40, 15},
                    FitCase{"equal_sizes_change_nothing", 2, 20, 20, 0, 40, 0},
                    FitCase{"own_smaller_changes_nothing", 2, 15, 20, 0, 30, 0},
                    FitCase{"other31_at_scale2_truncates_to15", 2, 20, 20, 31, 40, 15},
                    FitCase{"own30_other15_at_scale1_5_gives10", 1.5f, 20, 10, 0, 30, 10}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(FontFitterLifecycle, AnObjectDeactivatedBeforeTheChangeChangesNothing) {
    TestEngine t;
    SceneObject& root = t.Scene().CreateRoot("Canvas");
    root.AddComponent<engine::Canvas>().SetScreenSize({1080, 1920});
    // The return type is spelled out because a lambda would otherwise deduce a plain Text and
    // return a copy instead of the component.
    auto add = [&](const char* name, int max) -> Text& {
        SceneObject& o = root.CreateChild(name);
        o.AddComponent<engine::UiRect>().SetRelativeSize({500, 200});
        Text& text = o.AddComponent<Text>();
        text.SetText(name);
        text.SetBestFit(true);
        text.SetBestFitMaxSize(max);
        return text;
    };
    Text& self = add("Share", 40);
    Text& other = add("Back", 30);
    auto& fitter = self.Owner().AddComponent<TextFontSizeFitterVTX9>();
    fitter.textSelfVTX9 = &self;
    fitter.textOtherVTX9 = &other;
    // Three frames reach the decision but not the change. The own text is larger, 40 against 30,
    // so the change would follow in the next frame if the object stayed active.
    t.StepFrames(3);
    ASSERT_TRUE(t.Logs().Contains("Share FONT SIZE 40"));
    self.Owner().SetActive(false);
    t.StepFrames(2);
    EXPECT_TRUE(self.BestFit());
    EXPECT_TRUE(other.BestFit());
    // The paired text's object is still active, yet it must stay untouched too: the change is
    // dropped for both texts.
    EXPECT_EQ(other.FontSize(), 14);
}

TEST(ColliderAdjuster, TheColliderTakesTheRectangleOneFrameLaterKeepingItsHorizontalOffset) {
    TestEngine t;
    SceneObject& root = t.Scene().CreateRoot("Canvas");
    root.AddComponent<engine::Canvas>().SetScreenSize({540, 960});
    SceneObject& button = root.CreateChild("Button");
    Place(button, {10, 10, 200, 80});
    auto& collider = button.AddComponent<engine::BoxCollider>();
    // A nonzero x shows that the adjuster keeps it, while the y of 0 is to be replaced.
    collider.SetOffset({5, 0});
    button.AddComponent<ColliderSizeAdjusterVTX9>();

    t.StepFrames(1);
    // After the first frame the collider still has its initial size; the adjustment is due in the
    // second.
    EXPECT_EQ(collider.Size(), Vec2(1, 1));
    t.StepFrames(1);
    EXPECT_EQ(collider.Size(), Vec2(200, 80));
    // The y offset becomes half the height, 80 / 2 = 40, and the x offset stays 5.
    EXPECT_EQ(collider.Offset(), Vec2(5, 40));

    // The resize comes after the adjustment, and two more frames are as many as the first one
    // took, so an adjuster that kept following would show it.
    button.GetComponent<engine::UiRect>()->SetRelativeSize({300, 100});
    t.StepFrames(2);
    EXPECT_EQ(collider.Size(), Vec2(200, 80)) << "later size changes are not followed";
}

TEST(ColliderAdjuster, AnObjectWithoutAColliderSaysWhatIsMissing) {
    TestEngine t;
    SceneObject& root = t.Scene().CreateRoot("Canvas");
    root.AddComponent<engine::Canvas>();
    SceneObject& o = root.CreateChild("Plain");
    Place(o, {0, 0, 20, 20});
    o.AddComponent<ColliderSizeAdjusterVTX9>();
    // Two frames are what a successful adjustment takes, so the error must have appeared by then,
    // and only once.
    t.StepFrames(2);
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Error, "needs a UiRect and a BoxCollider"), 1u);
}

}  // namespace
