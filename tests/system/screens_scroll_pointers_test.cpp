// Page dots following a real horizontal scroll view, in a small scene of their own (no screen of the
// catalog uses them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "src/screens/scroll_pointers.h"
#include "tests/support/harness.h"
#include "tests/support/ui_place.h"

namespace {

using DetailedScreenVTX9::ScrollPointersVTX9;
using engine::Color;
using engine::SceneObject;
using testing_support::Place;
using testing_support::TestEngine;

constexpr Color kTemplateColour = Color::FromRgba8(90, 90, 90);

// Comparing whole bytes rather than the stored channel values lets the expected colours below be
// written as plain numbers.
std::array<int, 4> Bytes(Color c) {
    return {Color::ToByte(c.r), Color::ToByte(c.g), Color::ToByte(c.b), Color::ToByte(c.a)};
}
// Neither expected colour equals kTemplateColour, so a dot that no listener has coloured yet
// matches neither of them.
const std::array<int, 4> kActive{238, 141, 206, 255};
const std::array<int, 4> kInactive{255, 255, 255, 255};

// A 100-unit viewport over 300 units of pictures (200 units of travel), and the dots' row under it.
class PageDots : public testing::Test {
  protected:
    PageDots() {
        ui = std::make_unique<engine::UiSystem>(t.Get(), engine::UiSystemOptions{});
        SceneObject& canvas = t.Scene().CreateRoot("Canvas");
        canvas.AddComponent<engine::Canvas>();
        SceneObject& viewport = canvas.CreateChild("Pictures");
        Place(viewport, {20, 500, 100, 100});
        scroll = &viewport.AddComponent<engine::ScrollView>();
        scroll->SetVertical(false);
        scroll->SetHorizontal(true);
        SceneObject& content = viewport.CreateChild("Content");
        scroll->SetContent(&Place(content, {0, 0, 300, 100}));

        dotsObject = &canvas.CreateChild("Dots");
        Place(*dotsObject, {20, 460, 100, 20});
        dots = &dotsObject->AddComponent<ScrollPointersVTX9>();
        dots->pointerTemplateVTX9 = {"Dot", [](SceneObject& root) {
                                         Place(root, {0, 0, 12, 12});
                                         root.AddComponent<engine::Image>().SetColor(kTemplateColour);
                                     }};
        // One frame passes before a test body runs, so InitVTX9 is called on a scene that has
        // already been stepped.
        t.StepFrames(1);
    }
    // Reads the dots in child order, which is the order OnlyActive numbers them in. Each child
    // must carry an Image; the template above puts one on its root.
    std::vector<std::array<int, 4>> DotColours() const {
        std::vector<std::array<int, 4>> out;
        for (size_t i = 0; i < dotsObject->ChildCount(); ++i) {
            out.push_back(Bytes(dotsObject->Child(i).GetComponent<engine::Image>()->GetColor()));
        }
        return out;
    }
    // The expected row of n dots. `active` must lie in 0..n-1, as it is used as an index without a
    // check.
    std::vector<std::array<int, 4>> OnlyActive(int n, int active) const {
        std::vector<std::array<int, 4>> out(static_cast<size_t>(n), kInactive);
        out[static_cast<size_t>(active)] = kActive;
        return out;
    }

    // Declared before `ui` and so destroyed after it, because the UI system is built on this
    // engine.
    TestEngine t;
    std::unique_ptr<engine::UiSystem> ui;
    // These three point at objects the scene owns, and the constructor sets them before a test can
    // use them.
    engine::ScrollView* scroll;
    SceneObject* dotsObject;
    ScrollPointersVTX9* dots;
};

struct DotCase {
    const char* name;
    int pictures;
    float horizontal;  // as the scroll view reports it
    int activeDot;
};

void PrintTo(const DotCase& c, std::ostream* os) {
    *os << c.name;
}

class PageDotCases : public PageDots, public testing::WithParamInterface<DotCase> {};

TEST_P(PageDotCases, TheDotOfThePictureInViewIsTheActiveOne) {
    const DotCase& c = GetParam();
    dots->InitVTX9(c.pictures, scroll);
    // The dots exist as soon as InitVTX9 returns; no frame is needed for them to appear.
    ASSERT_EQ(dotsObject->ChildCount(), static_cast<size_t>(c.pictures));
    if (c.horizontal >= 0 && c.horizontal <= 1) {
        scroll->SetHorizontalNormalizedPosition(c.horizontal);
        // Checks that the scroll view took the position unchanged, so a wrong dot below cannot be
        // blamed on a different value having been reported.
        ASSERT_FLOAT_EQ(scroll->HorizontalNormalizedPosition(), c.horizontal);
    } else {
        // Beyond the ends, as an overshooting scroll view would report.
        scroll->ValueChanged().Invoke({c.horizontal, 1});
    }
    EXPECT_EQ(DotColours(), OnlyActive(c.pictures, c.activeDot));
}

// The dots run against the position: 1 is dot 0 and 0 is the last dot. The cases agree with
// rounding (1 - position) * (pictures - 1) to the nearest whole number, ties to even: 0.75 of
// three gives 0.5 and dot 0, 0.25 gives 1.5 and dot 2. Positions past the ends stay on the end
// dots. For -1e9 with five pictures the product is about 4e9, too big for a 32-bit int, so it has
// to be limited before any such conversion.
INSTANTIATE_TEST_SUITE_P(Positions, PageDotCases,
                         testing::Values(DotCase{"three_at_0_75_tie_goes_to_dot0", 3, 0.75f, 0},
                                         DotCase{"three_at_0_25_tie_goes_to_dot2", 3, 0.25f, 2},
                                         DotCase{"three_at_0_5_is_dot1", 3, 0.5f, 1},
                                         DotCase{"three_at_1_is_dot0", 3, 1, 0},
                                         DotCase{"two_at_0_5_tie_goes_to_dot0", 2, 0.5f, 0},
                                         DotCase{"two_at_0_4_is_dot1", 2, 0.4f, 1},
                                         DotCase{"three_past_the_left_end_is_the_last_dot", 3, -0.6f, 2},
                                         DotCase{"three_past_the_right_end_is_dot0", 3, 1.7f, 0},
                                         DotCase{"five_far_past_the_left_end_is_the_last_dot", 5, -1e9f, 4}),
                         [](const testing::TestParamInfo<DotCase>& info) {
                             return std::string(info.param.name);
                         });

// InitVTX9 only builds the dots. Colouring waits for the first ValueChanged, so until then the
// template's grey shows.
TEST_F(PageDots, TheDotsKeepTheTemplatesColourUntilTheScrollViewFirstReports) {
    dots->InitVTX9(3, scroll);
    using Colours = std::vector<std::array<int, 4>>;
    EXPECT_EQ(DotColours(), Colours(3, Bytes(kTemplateColour)));
}

TEST_F(PageDots, FewerThanTwoPicturesHideTheIndicatorAndALaterInitBuildsDotsButLeavesItHidden) {
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        // Each pass hides the object, so it is shown again first; otherwise the check for n = 1
        // would pass on what n = 0 left behind.
        dotsObject->SetActive(true);
        dots->InitVTX9(n, scroll);
        EXPECT_FALSE(dotsObject->ActiveSelf());
        EXPECT_EQ(dotsObject->ChildCount(), 0u);
        EXPECT_EQ(scroll->ValueChanged().ListenerCount(), 0u);
    }
    dots->InitVTX9(3, scroll);
    EXPECT_EQ(dotsObject->ChildCount(), 3u);
    EXPECT_FALSE(dotsObject->ActiveSelf());
    // The listener works on a hidden indicator too: 0.5 of three pictures colours dot 1 although
    // the object is still inactive.
    scroll->SetHorizontalNormalizedPosition(0.5f);
    EXPECT_EQ(DotColours(), OnlyActive(3, 1));
}

TEST_F(PageDots, ASecondInitReplacesTheDotsAndBothListenersColourTheNewOnes) {
    dots->InitVTX9(2, scroll);
    t.StepFrames(1);
    dots->InitVTX9(3, scroll);
    t.StepFrames(1);  // the first dots go at the end of the frame
    ASSERT_EQ(dotsObject->ChildCount(), 3u);
    // Each InitVTX9 with two or more pictures adds a listener and the earlier one stays, so two
    // inits leave two. Both run on the next report, and the result must still be right for three
    // dots.
    EXPECT_EQ(scroll->ValueChanged().ListenerCount(), 2u);
    int calls = 0;
    // Counts the reports, to show that the colours below come from a single position change and
    // not from repeated ones.
    scroll->ValueChanged().AddListener([&](engine::Vec2) { ++calls; });
    scroll->SetHorizontalNormalizedPosition(0.25f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(DotColours(), OnlyActive(3, 2));
}

}  // namespace
