/*
 * Checks where engine UI rectangles end up on screen under anchors, pivots, parents, layout
 * groups, content-size rules and scroll views. The fixtures build a scene tree below one 400 x 800
 * canvas, Make adds rectangles to it, and the tests mostly compare screen corners through
 * CornersNear. Plain anchor geometry is read back right after a setter, while the results of
 * groups and content-size rules are read after a call to canvas->UpdateLayout. Where a test
 * destroys an object, it steps a frame before going on. The y axis points up, so a vertical list
 * grows towards smaller y.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/size_hints.h"
#include "engine/ui/size_to_content.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "tests/support/frame_harness.h"
#include "tests/support/ui_place.h"

using engine::Alignment;
using engine::Canvas;
using engine::HorizontalLayoutGroup;
using engine::SceneObject;
using engine::ScrollView;
using engine::SizeHints;
using engine::SizeToContent;
using engine::Text;
using engine::UiRect;
using engine::Vec2;
using engine::VerticalLayoutGroup;
using testing_support::TestFrames;

namespace {

using Corners = std::array<Vec2, 4>;

// Allows 0.01 pixels per axis and stops at the first corner that is further off. The order belongs
// to the rectangle and not to the screen: turned by 90 degrees, a rectangle's own bottom-left
// corner comes first although it is then the lower right one on screen.
testing::AssertionResult CornersNear(const Corners& actual, const Corners& expected) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(actual[i].x - expected[i].x) > 0.01f || std::abs(actual[i].y - expected[i].y) > 0.01f) {
            auto r = testing::AssertionFailure()
                     << "corners (bottom-left, top-left, top-right, bottom-right):";
            // The message lists the whole actual rectangle, because one wrong corner alone does
            // not tell a shift from a wrong size.
            for (int k = 0; k < 4; ++k) {
                r << " (" << actual[k].x << ", " << actual[k].y << ")";
            }
            return r << "; expected corner " << i << " at (" << expected[i].x << ", " << expected[i].y << ")";
        }
    }
    return testing::AssertionSuccess();
}

// An aggregate filled by position, so the field order is part of how the tables below are written:
// anchors, pivot, size, position, rotation, scale. Trailing fields may be left out and keep the
// defaults, a 100 x 100 rectangle centred in its parent.
struct RectSetup {
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    // Relative size: it is added to the span between the anchors. With both anchors on one point
    // it is the size itself; stretched across 400 pixels, -20 gives a width of 380.
    Vec2 size{100, 100};
    // Offset of the pivot from its place between the anchors, in canvas units with y up.
    Vec2 position{};
    // Degrees, counter-clockwise: at 90 a point to the right of the pivot ends up above it.
    float rotation = 0;
    Vec2 scale{1, 1};
};

// Each call creates a new child, also when the name is already taken. The returned rectangle is a
// component of that child, so the reference must not be used once the child is destroyed.
UiRect& Make(SceneObject& parent, const std::string& name, const RectSetup& s) {
    auto& r = parent.CreateChild(name).AddComponent<UiRect>();
    r.SetAnchors(s.anchorMin, s.anchorMax);
    r.SetPivot(s.pivot);
    r.SetRelativeSize(s.size);
    r.SetRelativePosition(s.position);
    r.SetRotation(s.rotation);
    r.SetScale(s.scale);
    return r;
}

// A canvas of 400 x 800 pixels, no UI system: layout runs when the test asks.
class UiLayout : public testing::Test {
  protected:
    UiLayout() {
        // Root and canvas live in the scene held by t; the fixture keeps plain pointers to them
        // and does not delete them.
        root = &t.Scene().CreateRoot("Canvas");
        canvas = &root->AddComponent<Canvas>();
        canvas->SetScreenSize({400, 800});
    }
    TestFrames t;
    SceneObject* root;
    Canvas* canvas;
};

TEST_F(UiLayout, WorldCornersFollowAnchorsPivotsAndParents) {
    struct Case {
        const char* name;
        float scaleFactor;
        // Must hold at least one entry, because the loop below dereferences the last rectangle it
        // made. In the first case {{}} is one entry with the defaults, not an empty chain.
        std::vector<RectSetup> chain;  // from the canvas down; the last one is measured
        Corners expected;
    };
    // Expected values can be worked out by hand. In the case with pivot (0.3, 0.7) the size is 380
    // x 760 and the pivot stands at (120, 560), so the left edge is 120 - 0.3 * 380 = 6 and the
    // bottom 560 - 0.7 * 760 = 28. With scale factor 2 the child starts at (100, 60) in canvas
    // units, which is (200, 120) in pixels.
    const Case cases[] = {
        {"centred on its anchor", 1, {{}}, {{{150, 350}, {150, 450}, {250, 450}, {250, 350}}}},
        {"bottom-left anchor and pivot",
         1,
         {{{0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}}},
         {{{10, 20}, {10, 70}, {110, 70}, {110, 20}}}},
        {"top-right anchor and pivot",
         1,
         {{{1, 1}, {1, 1}, {1, 1}, {100, 50}, {-10, -20}}},
         {{{290, 730}, {290, 780}, {390, 780}, {390, 730}}}},
        {"stretched with a margin",
         1,
         {{{0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {}}},
         {{{10, 20}, {10, 780}, {390, 780}, {390, 20}}}},
        {"stretched, the relative size shared around the pivot",
         1,
         {{{0, 0}, {1, 1}, {0.3f, 0.7f}, {-20, -40}, {}}},
         {{{6, 28}, {6, 788}, {386, 788}, {386, 28}}}},
        {"a top bar",
         1,
         {{{0, 1}, {1, 1}, {0.5f, 1}, {0, 100}, {0, -10}}},
         {{{0, 690}, {0, 790}, {400, 790}, {400, 690}}}},
        {"pivot at the bottom-right",
         1,
         {{{0.5f, 0.5f}, {0.5f, 0.5f}, {1, 0}, {100, 50}, {}}},
         {{{100, 400}, {100, 450}, {200, 450}, {200, 400}}}},
        {"child on its parent's right edge",
         1,
         {{{0, 0}, {0, 0}, {0, 0}, {200, 100}, {50, 60}},
          {{1, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {20, 10}, {5, 0}}},
         {{{245, 105}, {245, 115}, {265, 115}, {265, 105}}}},
        {"child stretched in its parent",
         1,
         {{{0, 0}, {0, 0}, {0, 0}, {200, 100}, {50, 60}}, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-10, -10}, {}}},
         {{{55, 65}, {55, 155}, {245, 155}, {245, 65}}}},
        {"scale factor 2 doubles everything",
         2,
         {{{0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}}, {{1, 1}, {1, 1}, {1, 1}, {10, 10}, {}}},
         {{{200, 120}, {200, 140}, {220, 140}, {220, 120}}}},
        {"child of a parent turned 90 degrees",
         1,
         {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {}, 90},
          {{1, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {10, 10}}},
         {{{205, 445}, {195, 445}, {195, 455}, {205, 455}}}},
        {"scaled about its pivot",
         1,
         {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {10, 10}, {}, 0, {2, 3}}},
         {{{200, 400}, {200, 430}, {220, 430}, {220, 400}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, as the canvas is shared and would otherwise keep the factor of the
        // case before.
        canvas->SetScaleFactor(c.scaleFactor);
        SceneObject* parent = root;
        UiRect* last = nullptr;
        for (size_t i = 0; i < c.chain.size(); ++i) {
            // Each rectangle becomes the parent of the next one. Rectangles of earlier cases stay
            // on the canvas, which does no harm here because no group arranges them.
            last = &Make(*parent, std::string(c.name) + std::to_string(i), c.chain[i]);
            parent = &last->Owner();
        }
        EXPECT_TRUE(CornersNear(last->WorldCorners(), c.expected));
        // Opposite corners average to the middle even when the rectangle is turned, so this point
        // must hit in each case.
        Vec2 centre = (c.expected[0] + c.expected[2]) / 2;
        EXPECT_TRUE(last->ContainsScreenPoint(centre));
        // One pixel further along both axes is outside in the turned case too: there the third
        // corner is (195, 455), and (196, 456) lies above the top edge at 455.
        EXPECT_FALSE(last->ContainsScreenPoint(c.expected[2] + Vec2{1, 1}));
    }
}

// A fitted reference is whole on every screen: the scale is the smaller ratio, so a taller screen shows
// more below and a wider one more beside; a mixed one may leave part of the reference off screen.
TEST_F(UiLayout, AFittedReferenceIsWholeOnScreensOfEveryShape) {
    struct Case {
        engine::Vec2 screen;
        float fitted;
    };
    // The smaller ratio decides: 600 x 960 gives 600 / 720 = 0.833 and 960 / 1280 = 0.75, so 0.75.
    // On 720 x 1600 the width limits the scale to 1 although the height would allow 1.25.
    for (const Case& c : {Case{{540, 960}, 0.75f}, Case{{720, 1600}, 1.0f}, Case{{1600, 720}, 0.5625f},
                          Case{{600, 960}, 0.75f}}) {
        canvas->SetScreenSize(c.screen);
        canvas->FitReferenceResolution({720, 1280});
        EXPECT_FLOAT_EQ(canvas->ScaleFactor(), c.fitted) << c.screen.x << "x" << c.screen.y;
        EXPECT_LE(720 * canvas->ScaleFactor(), c.screen.x + 0.01f);
        EXPECT_LE(1280 * canvas->ScaleFactor(), c.screen.y + 0.01f);
    }
    // The mixed scale on a phone taller than 9:16: the reference is wider than the screen.
    canvas->SetScreenSize({720, 1600});
    canvas->SetReferenceResolution({720, 1280});
    // The ratios here are 1 for the width and 1.25 for the height. A fitted scale would be exactly
    // 1 and cover 720 pixels; exceeding 720.5 shows that the height has a say in the mixed one.
    EXPECT_GT(720 * canvas->ScaleFactor(), 720.5f);
}

TEST_F(UiLayout, MovingOrResizingAParentMovesItsChildrenAtOnce) {
    UiRect& parent = Make(*root, "parent", {{0, 0}, {0, 0}, {0, 0}, {200, 100}, {0, 0}});
    UiRect& child = Make(parent.Owner(), "child", {{1, 1}, {1, 1}, {1, 1}, {10, 10}, {}});
    // No UpdateLayout is called in this test: corners must be right as soon as a setter returns.
    EXPECT_TRUE(CornersNear(child.WorldCorners(), {{{190, 90}, {190, 100}, {200, 100}, {200, 90}}}));
    parent.SetRelativePosition({30, 40});
    parent.SetRelativeSize({100, 50});
    // The parent's top-right corner is now (30 + 100, 40 + 50) = (130, 90), and the child hangs
    // from it with its own top-right corner.
    EXPECT_TRUE(CornersNear(child.WorldCorners(), {{{120, 80}, {120, 90}, {130, 90}, {130, 80}}}));
    canvas->SetScreenSize({800, 800});  // the canvas itself
    // The parent is anchored to the canvas's bottom-left corner, which does not move when the
    // screen gets wider, so the expected corners stay the same.
    EXPECT_TRUE(CornersNear(child.WorldCorners(), {{{120, 80}, {120, 90}, {130, 90}, {130, 80}}}));
}

// Rectangles with parts of their own (here size hints; in a list, the canvas, the viewport and the
// content) keep their place on screen between changes, so that the thousands below them are not walked up
// to the canvas each time; a change anywhere above a rectangle still moves it at once.
TEST_F(UiLayout, ARectangleUnderLevelsThatKeepTheirPlaceFollowsEveryChangeAboveIt) {
    // The first two numbers of the rectangle are its offset from the parent's bottom-left corner,
    // so offsets simply add up along the chain: 10 + 5 + 1 = 16 and 20 + 5 + 2 = 27 for the leaf.
    // The leaf itself gets no hints.
    auto place = [](SceneObject& parent, const std::string& name, engine::Rect r, bool hints) -> UiRect& {
        SceneObject& o = parent.CreateChild(name);
        if (hints) {
            o.AddComponent<SizeHints>();
        }
        return testing_support::Place(o, r);
    };
    UiRect& outer = place(*root, "outer", {10, 20, 300, 600}, true);
    UiRect& middle = place(outer.Owner(), "middle", {5, 5, 200, 200}, true);
    UiRect& other = place(*root, "other", {100, 300, 50, 50}, true);
    UiRect& leaf = place(middle.Owner(), "leaf", {1, 2, 10, 10}, false);
    auto at = [](float x, float y) {
        return Corners{{{x, y}, {x, y + 10}, {x + 10, y + 10}, {x + 10, y}}};
    };
    // Reading the corners before the first change matters: any place kept on the way up is now
    // filled in, and the later checks would show it if it went stale.
    EXPECT_TRUE(CornersNear(leaf.WorldCorners(), at(16, 27)));

    outer.SetRelativePosition({20, 20});
    EXPECT_TRUE(CornersNear(leaf.WorldCorners(), at(26, 27))) << "an ancestor moved";
    middle.SetPivot({1, 1});
    // SetPivot keeps the relative position, so the pivot stays put and the 200 x 200 rectangle
    // shifts by its full size: 26 - 200 = -174 and 27 - 200 = -173.
    EXPECT_TRUE(CornersNear(leaf.WorldCorners(), at(-174, -173))) << "the parent's pivot moved it";
    EXPECT_EQ(middle.LocalRect().x, -200) << "the parent's own rectangle too";
    // The leaf keeps its offset (1, 2) from the parent's corner rather than its place on screen,
    // so under the rectangle at (100, 300) it lands at (101, 302).
    leaf.Owner().SetParent(&other.Owner());
    EXPECT_TRUE(CornersNear(leaf.WorldCorners(), at(101, 302))) << "moved to another parent";
    canvas->SetScaleFactor(2);
    EXPECT_TRUE(CornersNear(leaf.WorldCorners(), {{{202, 604}, {202, 624}, {222, 624}, {222, 604}}}))
        << "the canvas scaled";
    canvas->SetScreenSize({800, 1600});
    other.Owner().SetParent(&outer.Owner());
    // Offsets add up in canvas units before scaling: (20 + 100 + 1) * 2 = 242 and (20 + 300 + 2) *
    // 2 = 644.
    EXPECT_TRUE(CornersNear(leaf.WorldCorners(), {{{242, 644}, {242, 664}, {262, 664}, {262, 644}}}))
        << "its parent moved under another";
}

TEST_F(UiLayout, LocalPositionIsThePivotRelativeToTheParentsPivot) {
    UiRect& parent = Make(*root, "parent", {{0, 0}, {0, 0}, {0, 0}, {200, 100}, {0, 0}});
    UiRect& child = Make(parent.Owner(), "child", {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {50, 10}, {0, -5}});
    // The child's anchor is the middle of the parent's top edge, (100, 100), and the offset of -5
    // puts its pivot at 95. The parent's pivot is its bottom-left corner, so no further shift
    // applies.
    EXPECT_EQ(child.LocalPosition(), (Vec2{100, 95}));
    child.SetLocalPosition({100, 80});
    // Setting the local position is turned back into an offset from the anchor: 80 - 100 = -20.
    // The size must not change with it.
    EXPECT_EQ(child.RelativePosition(), (Vec2{0, -20}));
    EXPECT_EQ(child.Size(), (Vec2{50, 10}));
    child.SetSize({70, 10});
    EXPECT_EQ(child.RelativeSize(), (Vec2{70, 10}));
}

// A 100 x 100 viewport at the bottom-left and a content rectangle hanging from its top-left corner.
class UiScroll : public UiLayout {
  protected:
    UiScroll() {
        UiRect& viewRect = Make(*root, "view", {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {}});
        view = &viewRect.Owner().AddComponent<ScrollView>();
        // Anchor and pivot are both the top-left corner, so a positive y moves the content up and
        // reveals lower parts. With 300 of height in a viewport of 100, y runs from 0 at the top
        // to 200 at the bottom.
        content = &Make(viewRect.Owner(), "content", {{0, 1}, {0, 1}, {0, 1}, {100, 300}, {}});
        view->SetContent(content);
        view->SetHorizontal(true);
        // Records the reported positions in order. Tests compare their number as well, so a
        // superfluous report fails just as a missing one does.
        view->ValueChanged().AddListener([this](Vec2 p) { events.push_back(p); });
    }
    ScrollView* view;
    UiRect* content;
    std::vector<Vec2> events;
};

TEST_F(UiScroll, NormalisedPositionAndContentPositionCorrespond) {
    content->SetRelativeSize({400, 300});
    struct Case {
        Vec2 contentPosition;
        Vec2 normalized;
    };
    // 300 wide and 200 tall are hidden; vertical 1 is the top, horizontal 0 the left.
    const Case cases[] = {
        {{0, 0}, {0, 1}},      {{0, 200}, {0, 0}},  {{0, 100}, {0, 0.5f}},
        {{0, 50}, {0, 0.75f}}, {{-300, 0}, {1, 1}}, {{-150, 150}, {0.5f, 0.25f}},
    };
    // Checked in both directions. Vertically the value is 1 - y / 200, so y = 50 reads as 0.75;
    // horizontally it is -x / 300, so x = -150 reads as 0.5.
    for (const auto& c : cases) {
        content->SetRelativePosition(c.contentPosition);
        Vec2 n = view->NormalizedPosition();
        EXPECT_NEAR(n.x, c.normalized.x, 1e-5) << c.contentPosition.x << ", " << c.contentPosition.y;
        EXPECT_NEAR(n.y, c.normalized.y, 1e-5) << c.contentPosition.x << ", " << c.contentPosition.y;
        // Moves the content away first, otherwise the setter could pass by doing nothing.
        content->SetRelativePosition({7, 7});
        view->SetNormalizedPosition(c.normalized);
        EXPECT_NEAR(content->RelativePosition().x, c.contentPosition.x, 1e-3);
        EXPECT_NEAR(content->RelativePosition().y, c.contentPosition.y, 1e-3);
    }
}

TEST_F(UiScroll, SettingThePositionClampsItAndReportsOnlyChanges) {
    // Four calls, three reports: the repeated 0.5 changes nothing, -3 is clamped to 0 and 7 to 1.
    view->SetVerticalNormalizedPosition(0.5f);
    view->SetVerticalNormalizedPosition(0.5f);
    view->SetVerticalNormalizedPosition(-3);
    view->SetVerticalNormalizedPosition(7);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (Vec2{0, 0.5f}));
    EXPECT_EQ(events[1], (Vec2{0, 0}));
    EXPECT_EQ(events[2], (Vec2{0, 1}));
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 0}));
}

TEST_F(UiScroll, ContentSmallerThanTheViewportDoesNotScroll) {
    content->SetRelativeSize({60, 40});
    EXPECT_EQ(view->NormalizedPosition(), (Vec2{0, 1}));
    // Nothing is hidden on either axis, so asking for the far end neither moves the content nor
    // reports a change.
    view->SetNormalizedPosition({1, 0});
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 0}));
    EXPECT_TRUE(events.empty());
}

TEST_F(UiScroll, ContentMovedPastAnEndIsClampedByTheNextLayoutPassWhichReportsIt) {
    content->SetRelativePosition({0, 500});
    canvas->UpdateLayout();
    // At most 200 can be scrolled, so 500 comes back to 200, which is the bottom end and is
    // reported as vertical 0.
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 200}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Vec2{0, 0}));
    content->SetRelativeSize({100, 150});  // shrinks: the bottom end moves up
    canvas->UpdateLayout();
    // Now 150 - 100 = 50 is hidden. The position changes from 200 to 50, but the normalised value
    // stays 0, and reports follow the normalised value.
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 50}));
    EXPECT_EQ(events.size(), 1u) << "still at the bottom end";
}

// Children of fixed sizes under a vertical group with padding and spacing.
class UiGroups : public UiLayout {
  protected:
    UiRect& Container(Vec2 size) { return Make(*root, "box", {{0, 0}, {0, 0}, {0, 0}, size, {0, 0}}); }
    // The anchors given here are only a starting point: a group on the box places the children
    // anew during layout.
    std::vector<UiRect*> Children(UiRect& box, std::vector<Vec2> sizes) {
        std::vector<UiRect*> out;
        for (size_t i = 0; i < sizes.size(); ++i) {
            out.push_back(&Make(box.Owner(), "c" + std::to_string(i),
                                {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, sizes[i]}));
        }
        return out;
    }
    // Bottom-left and size of each child in screen pixels.
    static std::vector<std::array<float, 4>> Boxes(const std::vector<UiRect*>& rects) {
        std::vector<std::array<float, 4>> out;
        for (UiRect* r : rects) {
            auto c = r->WorldCorners();
            // Width and height come from opposite corners, which holds because nothing in these
            // tests is turned.
            out.push_back({c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y});
        }
        return out;
    }
};

TEST_F(UiGroups, GroupsPlaceChildrenWithPaddingSpacingAndAlignment) {
    using Boxes_t = std::vector<std::array<float, 4>>;
    struct Case {
        const char* name;
        bool vertical;
        Alignment alignment;
        bool controlWidth, controlHeight, expandWidth, expandHeight;
        Boxes_t expected;  // the box is 200 x 100 at the origin; children 50x20, 60x30, 40x10
    };
    // Padding leaves an area of 194 x 80 from (5, 10). Middle centre: heights and gaps take 60 + 8
    // = 68, half of the spare 12 goes above, so the first child spans 64 to 84. Lower right: the
    // row is 150 + 8 = 158 wide and ends at 199, so it starts at 41. Shared equally, each child is
    // (194 - 8) / 3 = 62 wide.
    const Case cases[] = {
        {"vertical, upper left",
         true,
         Alignment::UpperLeft,
         false,
         false,
         false,
         false,
         {{5, 70, 50, 20}, {5, 36, 60, 30}, {5, 22, 40, 10}}},
        {"vertical, middle centre",
         true,
         Alignment::MiddleCenter,
         false,
         false,
         false,
         false,
         {{77, 64, 50, 20}, {72, 30, 60, 30}, {82, 16, 40, 10}}},
        {"vertical, widths fill the box",
         true,
         Alignment::UpperLeft,
         true,
         false,
         true,
         false,
         {{5, 70, 194, 20}, {5, 36, 194, 30}, {5, 22, 194, 10}}},
        {"horizontal, lower right",
         false,
         Alignment::LowerRight,
         false,
         false,
         false,
         false,
         {{41, 10, 50, 20}, {95, 10, 60, 30}, {159, 10, 40, 10}}},
        // Plain rectangles ask for no size: controlled and expanded, they share the space equally.
        {"horizontal, both axes controlled and expanded",
         false,
         Alignment::UpperLeft,
         true,
         true,
         true,
         true,
         {{5, 10, 62, 80}, {71, 10, 62, 80}, {137, 10, 62, 80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiRect& box = Container({200, 100});
        auto kids = Children(box, {{50, 20}, {60, 30}, {40, 10}});
        // The cast gives both branches one type, so that the settings below are written once for
        // either direction.
        engine::LayoutGroup* g =
            c.vertical ? static_cast<engine::LayoutGroup*>(&box.Owner().AddComponent<VerticalLayoutGroup>())
                       : &box.Owner().AddComponent<HorizontalLayoutGroup>();
        // Left 5 and right 1 differ on purpose of the check: swapped, they would shift each
        // expected x.
        g->SetPadding({5, 1, 10, 10});
        g->SetSpacing(4);
        g->SetChildAlignment(c.alignment);
        g->SetControlChildWidth(c.controlWidth);
        g->SetControlChildHeight(c.controlHeight);
        g->SetChildForceExpandWidth(c.expandWidth);
        g->SetChildForceExpandHeight(c.expandHeight);
        canvas->UpdateLayout();
        auto got = Boxes(kids);
        for (size_t i = 0; i < got.size(); ++i) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got[i][k], c.expected[i][k], 0.01) << "child " << i << " value " << k;
            }
        }
        // Every case builds its own box with its own group, as a box left over would keep its
        // children and group on the canvas.
        Destroy(box.Owner());
        t.StepFrames(1);
    }
}

TEST_F(UiGroups, AContentSizeRuleGrowsWithChildrenAndFollowsTheirActivation) {
    UiRect& box = Container({200, 10});
    // With the pivot on the top edge at y = 800, a change of height moves the bottom edge and
    // leaves the top where it is.
    box.SetPivot({0, 1});
    box.SetRelativePosition({0, 800});
    auto kids = Children(box, {{50, 20}, {60, 30}, {40, 10}});
    auto& group = box.Owner().AddComponent<VerticalLayoutGroup>();
    group.SetPadding({0, 0, 10, 10});
    group.SetSpacing(4);
    auto& fitter = box.Owner().AddComponent<SizeToContent>();
    fitter.SetVerticalFit(SizeToContent::FitMode::PreferredSize);
    canvas->UpdateLayout();
    // Heights 20 + 30 + 10, two gaps of 4 and padding of 20 make 88. The width stays 200 because
    // just the vertical fit is set, while the group itself would prefer 60, its widest child.
    EXPECT_EQ(box.Size(), (Vec2{200, 88}));
    EXPECT_EQ(group.PreferredSize(), (Vec2{60, 88}));
    kids[1]->Owner().SetActive(false);
    canvas->UpdateLayout();
    // An inactive child takes its gap with it: 20 + 10 + 4 + 20 = 54.
    EXPECT_EQ(box.Size(), (Vec2{200, 54}));
    EXPECT_NEAR(kids[2]->WorldCorners()[1].y, 800 - 10 - 20 - 4, 0.01) << "the third child moved up";
    kids[1]->Owner().SetActive(true);
    kids[0]->SetRelativeSize({50, 120});
    canvas->UpdateLayout();
    EXPECT_EQ(box.Size(), (Vec2{200, 188}));
    Destroy(kids[0]->Owner());
    t.StepFrames(1);
    canvas->UpdateLayout();
    // With the first child gone, 30 + 10 + 4 + 20 = 64 remain.
    EXPECT_EQ(box.Size(), (Vec2{200, 64}));
    auto& ignored = kids[2]->Owner().AddComponent<SizeHints>();
    ignored.SetIgnoreLayout(true);
    canvas->UpdateLayout();
    // An ignored child counts neither with its height nor with a gap, though it is still active:
    // 30 + 20 = 50.
    EXPECT_EQ(box.Size(), (Vec2{200, 50}));
}

// An inactive rectangle only notes its changes (nothing lays it out or draws it); its activation must
// catch up with all of them: the groups above it, its own group, its content-size rule and the
// children that stretch with it. Each change, made while inactive, must end where it ends when made
// while active.
TEST_F(UiGroups, ChangesMadeWhileInactiveEndAsWhenMadeWhileActive) {
    struct Tree {
        UiRect* box;
        UiRect* fixed;  // a plain child of the box's group
        UiRect* inner;  // a group with a content-size rule: one fixed child, one stretched across it
        UiRect* innerFixed;
        UiRect* stretched;  // outside the inner group's layout
        UiRect* label;      // a wrapped text with a content-size rule of its own
        std::vector<UiRect*> all;
    };
    // Builds one complete tree with its box at the given x. Two trees made by the same steps
    // differ by that offset alone, which lets one serve as the expected result for the other.
    auto build = [&](float x) {
        Tree tree;
        UiRect& box = Container({200, 10});
        box.SetRelativePosition({x, 0});
        auto& group = box.Owner().AddComponent<VerticalLayoutGroup>();
        group.SetPadding({0, 0, 10, 10});
        group.SetSpacing(4);
        box.Owner().AddComponent<SizeToContent>().SetVerticalFit(SizeToContent::FitMode::PreferredSize);
        tree.box = &box;
        tree.fixed = Children(box, {{50, 20}})[0];
        tree.inner = &Make(box.Owner(), "inner", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {80, 10}});
        tree.inner->Owner().AddComponent<VerticalLayoutGroup>().SetPadding({0, 0, 2, 2});
        tree.inner->Owner().AddComponent<SizeToContent>().SetVerticalFit(
            SizeToContent::FitMode::PreferredSize);
        tree.innerFixed =
            &Make(tree.inner->Owner(), "fixed", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {30, 20}});
        UiRect& stretched = Make(tree.inner->Owner(), "stretched", {{0, 1}, {1, 1}, {0.5f, 1}, {0, 4}});
        // Without this the inner group would place the rectangle itself, and its stretched anchors
        // would go untested.
        stretched.Owner().AddComponent<SizeHints>().SetIgnoreLayout(true);
        SceneObject& labelObject = box.Owner().CreateChild("label");
        auto& text = labelObject.AddComponent<Text>();
        text.SetFontSize(16);
        text.SetText("a text long enough to wrap at a narrow width");
        // The height of 0 is a placeholder for the content-size rule to replace; the width decides
        // where the text wraps.
        text.GetRect().SetRelativeSize({180, 0});
        labelObject.AddComponent<SizeToContent>().SetVerticalFit(SizeToContent::FitMode::PreferredSize);
        tree.label = &text.GetRect();
        tree.stretched = &stretched;
        // Both trees fill this list in the same order, as the comparison below pairs them by
        // index.
        tree.all = {&box, tree.fixed, tree.inner, tree.innerFixed, &stretched, tree.label};
        return tree;
    };
    struct Case {
        const char* name;
        // A pointer to member, so that one case can pick the matching rectangle out of either
        // tree.
        UiRect* Tree::*target;  // deactivated around the change
        std::function<void(Tree&)> change;
    };
    // Inside these functions t is the tree, not the fixture's frames. The order of calls counts
    // where SetAnchors precedes SetSize: a width of 100 across a 200 wide box means a relative
    // width of -100 once the anchors are stretched.
    const Case cases[] = {
        {"a child resized", &Tree::fixed,
         [](Tree& t) {
             t.fixed->SetRelativeSize({50, 120});
         }},
        {"a child resized through its anchors and its size", &Tree::fixed,
         [](Tree& t) {
             t.fixed->SetAnchors({0, 0.5f}, {1, 0.5f});
             t.fixed->SetSize({100, 70});
         }},
        {"a group's child resized, then the group widened", &Tree::inner,
         [](Tree& t) {
             t.innerFixed->SetRelativeSize({30, 50});
             t.inner->SetRelativeSize({140, 10});
         }},
        {"a wrapped text narrowed under its content-size rule", &Tree::label,
         [](Tree& t) {
             t.label->SetRelativeSize({40, 0});
         }},
        {"a rectangle outside any layout moved and its pivot changed", &Tree::stretched,
         [](Tree& t) {
             t.stretched->SetRelativePosition({7, -7});
             t.stretched->SetPivot({0, 0});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree whileInactive = build(0);
        Tree whileActive = build(200);
        // Settles both trees first, so that the change is made to a finished layout and not lost
        // among the work of the first pass.
        canvas->UpdateLayout();

        SceneObject& target = (whileInactive.*c.target)->Owner();
        target.SetActive(false);
        c.change(whileInactive);
        // Activated again before the shared layout pass below, which then has to bring both trees
        // to the same result.
        target.SetActive(true);
        c.change(whileActive);
        canvas->UpdateLayout();

        for (size_t i = 0; i < whileActive.all.size(); ++i) {
            Corners expected = whileActive.all[i]->WorldCorners();
            for (auto& corner : expected) {
                // Takes off the distance between the two boxes, 200 pixels at a scale of 1.
                corner.x -= 200;
            }
            EXPECT_TRUE(CornersNear(whileInactive.all[i]->WorldCorners(), expected))
                << whileActive.all[i]->Owner().Name();
        }
        Destroy(whileInactive.box->Owner());
        Destroy(whileActive.box->Owner());
        t.StepFrames(1);
    }
}

// A rectangle notices a new parent by itself, also one made at the address of its destroyed old parent
// (an allocator without a quarantine, as in the release build, hands that address out again at once):
// it stands in the new parent, whose group lays it out, and the old parent's group closes the gap.
TEST_F(UiGroups, AMovedRectangleFollowsItsNewParentEvenAtAReusedAddress) {
    UiRect& left = Container({100, 10});
    auto& leftGroup = left.Owner().AddComponent<VerticalLayoutGroup>();
    leftGroup.SetSpacing(0);
    left.Owner().AddComponent<SizeToContent>().SetVerticalFit(SizeToContent::FitMode::PreferredSize);
    auto kids = Children(left, {{50, 20}, {50, 30}});
    canvas->UpdateLayout();
    ASSERT_EQ(left.Size().y, 50);

    // To another box: the old group closes the gap, the new one takes it.
    UiRect& right = Make(*root, "right", {{0, 0}, {0, 0}, {0, 0}, {100, 10}, {200, 0}});
    right.Owner().AddComponent<VerticalLayoutGroup>();
    right.Owner().AddComponent<SizeToContent>().SetVerticalFit(SizeToContent::FitMode::PreferredSize);
    kids[0]->Owner().SetParent(&right.Owner());
    canvas->UpdateLayout();
    EXPECT_EQ(left.Size().y, 30) << "the old parent's group closed the gap";
    EXPECT_EQ(right.Size().y, 20);
    EXPECT_TRUE(CornersNear(kids[0]->WorldCorners(), {{{200, 0}, {200, 20}, {250, 20}, {250, 0}}}));

    // Out to a holder, the old parent destroyed and freed, a new parent made (often where it was), and
    // back in: the rectangle stands in the new parent, not in the freed one.
    SceneObject& holder = root->CreateChild("holder");
    // The holder has a rectangle but no group, so nothing rearranges the child while it waits
    // there.
    holder.AddComponent<UiRect>();
    kids[0]->Owner().SetParent(&holder);
    Destroy(right.Owner());
    t.StepFrames(1);
    // The new object first, then another object's rectangle, then the new object's own: a freed
    // rectangle reused by the other object cannot pass for the new parent's.
    SceneObject& againObject = root->CreateChild("again");
    Make(*root, "other", {{0, 0}, {0, 0}, {0, 0}, {10, 10}, {0, 600}});
    UiRect& again = againObject.AddComponent<UiRect>();
    again.SetAnchors({0, 0}, {0, 0});
    again.SetPivot({0, 0});
    again.SetRelativeSize({100, 40});
    again.SetRelativePosition({120, 300});
    kids[0]->Owner().SetParent(&againObject);
    // Its anchors and place are those the last group gave it: top left, 25 right and 10 down to its pivot.
    EXPECT_TRUE(CornersNear(kids[0]->WorldCorners(), {{{120, 320}, {120, 340}, {170, 340}, {170, 320}}}));
}

TEST_F(UiGroups, WrappedTextsTakeTheirPreferredHeightForTheWidthTheyGet) {
    UiRect& box = Container({120, 10});
    auto& group = box.Owner().AddComponent<VerticalLayoutGroup>();
    // Wrapping makes a text's height depend on its width, so the group must hand down the box's
    // width before the preferred height means anything.
    group.SetControlChildWidth(true);
    group.SetChildForceExpandWidth(true);
    group.SetControlChildHeight(true);
    box.Owner().AddComponent<SizeToContent>().SetVerticalFit(SizeToContent::FitMode::PreferredSize);
    SceneObject& label = box.Owner().CreateChild("label");
    auto& text = label.AddComponent<Text>();
    text.SetFontSize(16);
    text.SetText("one");
    canvas->UpdateLayout();
    float oneLine = box.Size().y;
    // The box started at a height of 10, so a larger value shows that the text's height reached
    // it.
    EXPECT_GT(oneLine, 10);
    EXPECT_EQ(text.GetRect().Size().x, 120);
    text.SetText("a text long enough to need three lines or more here");
    canvas->UpdateLayout();
    const engine::TextLayout* layout = text.CurrentLayout();
    // Asserted, not just expected, because the lines below read through the pointer.
    ASSERT_NE(layout, nullptr);
    EXPECT_GE(layout->lines.size(), 3u);
    // One child and no padding: the box is exactly as high as the wrapped text.
    EXPECT_EQ(box.Size().y, static_cast<float>(layout->height));
    EXPECT_EQ(text.GetRect().Size().y, static_cast<float>(layout->height));
}

// A list of cards as the catalog builds it: content with a vertical group and a content-size rule,
// each card a small vertical group of its own with a title.
class UiIncremental : public UiLayout {
  protected:
    UiIncremental() {
        UiRect& list = Make(*root, "content", {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {}});
        content = &list;
        auto& group = list.Owner().AddComponent<VerticalLayoutGroup>();
        group.SetSpacing(2);
        list.Owner().AddComponent<SizeToContent>().SetVerticalFit(SizeToContent::FitMode::PreferredSize);
        for (int i = 0; i < kCards; ++i) {
            // Cards have a fixed size and no content-size rule, so a change inside a card has no
            // way to alter the list's height.
            UiRect& card =
                Make(list.Owner(), "card" + std::to_string(i), {{0, 1}, {0, 1}, {0.5f, 0.5f}, {300, 50}});
            auto& cardGroup = card.Owner().AddComponent<VerticalLayoutGroup>();
            cardGroup.SetControlChildWidth(true);
            cardGroup.SetChildForceExpandWidth(true);
            auto& title = card.Owner().CreateChild("title").AddComponent<Text>();
            title.SetText("Item " + std::to_string(i));
            // The width of 10 is deliberately wrong for a 300 wide card; a title that measures 300
            // later proves that its card's group has run.
            title.GetRect().SetRelativeSize({10, 20});
            cards.push_back(&card);
            titles.push_back(&title);
        }
        // The first pass over the whole list happens here, so that tests count just the work
        // caused by their own change.
        canvas->UpdateLayout();
    }
    static constexpr int kCards = 1000;
    UiRect* content;
    std::vector<UiRect*> cards;
    std::vector<Text*> titles;
};

TEST_F(UiIncremental, ChangingOneCardLaysOutThatCardAndNotTheList) {
    // 1000 * 50 + 999 * 2 = 51998.
    EXPECT_EQ(content->Size().y, kCards * 50 + (kCards - 1) * 2);
    EXPECT_EQ(titles[700]->GetRect().Size().x, 300) << "each card's group set its title's width";
    // The counter keeps adding up over passes, so the checks below compare differences from this
    // value.
    uint64_t before = canvas->GetLayoutStats().nodesLaidOut;
    titles[500]->SetText("Renamed");
    canvas->UpdateLayout();
    EXPECT_EQ(canvas->GetLayoutStats().nodesLaidOut, before + 1) << "only card 500's own group";
    canvas->UpdateLayout();
    EXPECT_EQ(canvas->GetLayoutStats().nodesLaidOut, before + 1) << "nothing is due any more";

    // Top-left corners of the neighbours, taken before the resize. The content hangs from its top
    // edge, so a taller card pushes down what is below it and leaves what is above alone.
    float below = cards[501]->WorldCorners()[1].y;
    float above = cards[499]->WorldCorners()[1].y;
    cards[500]->SetRelativeSize({300, 80});
    canvas->UpdateLayout();
    // One more than before for the card, whose group has a new size to fill, and one for the list,
    // whose cards move; the other 999 cards keep their size and need no layout of their own.
    EXPECT_EQ(canvas->GetLayoutStats().nodesLaidOut, before + 3) << "card 500 and the list, once each";
    EXPECT_EQ(cards[501]->WorldCorners()[1].y, below - 30);
    EXPECT_EQ(cards[499]->WorldCorners()[1].y, above);
    EXPECT_EQ(content->Size().y, kCards * 50 + 30 + (kCards - 1) * 2);
}

}  // namespace
