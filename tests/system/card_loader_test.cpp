// A card's scroll rule and visibility test on a bare 100 x 100 screen, without a network: the content's
// moves, the corner counting, and when a card asks its picture view to load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/gfx/texture.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_rect.h"
#include "home_access.h"
#include "src/pictures/detailed_screen_image.h"
#include "src/screens/card_loader.h"
#include "tests/support/harness.h"
#include "tests/support/ui_place.h"

namespace {

using engine::Rect;
using engine::SceneObject;
using testing_support::Place;

// The picture view's warning stands in for a load request, so this text has to follow the wording
// that the view logs.
const std::string kLoadAsked = "VTX9: DetailedScreenImageVTX9 is not initialized";

// Canvas at scale 1 on a 100 x 100 screen; a scroll view over content with one card whose picture view
// is bound to no item, so that a load it is asked for only logs that it is not initialised.
class CardOnScreen : public testing::Test {
  protected:
    // Every parent of the picture starts at 0,0 with scale 1, so a rectangle given to the picture
    // is also its place in screen pixels: {10, 10, 20, 20} covers 10 to 30 both ways. The content
    // is 1000 high in a view of 100, which leaves room to scroll.
    CardOnScreen() {
        SceneObject& canvasObject = t_.Scene().CreateRoot("Canvas");
        canvas_ = &canvasObject.AddComponent<engine::Canvas>();
        canvas_->SetScreenSize({100, 100});
        SceneObject& viewObject = canvasObject.CreateChild("List");
        Place(viewObject, {0, 0, 100, 100});
        view_ = &viewObject.AddComponent<engine::ScrollView>();
        SceneObject& contentObject = viewObject.CreateChild("Content");
        content_ = &Place(contentObject, {0, 0, 100, 1000});
        view_->SetContent(content_);
        SceneObject& cardObject = contentObject.CreateChild("Card");
        Place(cardObject, {0, 0, 100, 40});
        SceneObject& pictureObject = cardObject.CreateChild("Picture");
        picture_ = &Place(pictureObject, {10, 10, 20, 20});
        image_ = &pictureObject.AddComponent<engine::RawImage>();
        auto& screenImage = pictureObject.AddComponent<DetailedScreenVTX9::DetailedScreenImageVTX9>();
        screenImage.imageVTX9 = image_;
        // The card is placed below the scroll view and is not told about it, since finding the
        // view is the card's own task. Its picture view is set by hand on the next line.
        card_ = &cardObject.AddComponent<CardLoaderVTX9>();
        card_->screenImageVTX9 = &screenImage;
        t_.StepFrames(1);
    }

    // The count runs over the whole test, so an unchanged number means that no further load was
    // asked for.
    size_t LoadsAsked() { return t_.Logs().Count(engine::LogLevel::Warning, kLoadAsked); }

    // Holds the scene with all the objects; the pointers below only refer to them and own nothing.
    testing_support::TestEngine t_;
    engine::Canvas* canvas_;
    engine::ScrollView* view_;
    engine::UiRect* content_;
    engine::UiRect* picture_;
    engine::RawImage* image_;
    CardLoaderVTX9* card_;
};

// The stored height starts at 0, which is the point that the first move is measured from.
TEST_F(CardOnScreen, FindsItsScrollViewWhenCreated) {
    EXPECT_EQ(card_->ScrollRectRefVTX9(), view_);
    EXPECT_EQ(card_->LastYHeightVTX9(), 0);
}

// The positions are places, not steps, and refreshes needs exactly one entry for each of them
// because the whole lists are compared.
struct ScrollCase {
    const char* name;
    std::vector<float> positions;  // the content's vertical local positions, one scroll event each
    std::vector<bool> refreshes;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << c.name;
}

class ScrollRule : public CardOnScreen, public testing::WithParamInterface<ScrollCase> {};

// Moves the content, calls the card's scroll handler directly and reads a refresh from the change
// in the stored height. That works because a refresh needs a move of more than ten units, so the
// new height must differ from the old one.
TEST_P(ScrollRule, RefreshesOnlyAfterMovingMoreThanTenUnitsSinceTheLastRefresh) {
    const ScrollCase& c = GetParam();
    const float start = content_->LocalPosition().y;
    ASSERT_EQ(start, 0) << "the rule measures a fresh card from 0";
    std::vector<bool> seen;
    for (float y : c.positions) {
        content_->SetLocalPosition({content_->LocalPosition().x, start + y});
        float before = card_->LastYHeightVTX9();
        card_->RefreshCardsOnScrollVTX9(view_->NormalizedPosition());
        seen.push_back(card_->LastYHeightVTX9() != before);
        if (seen.back()) {
            // A refresh stores the content's vertical position, not the normalized position passed
            // to the handler.
            EXPECT_NEAR(card_->LastYHeightVTX9(), start + y, 1e-4);
        }
    }
    EXPECT_EQ(seen, c.refreshes);
}

// In the third case, 10.5 refreshes from 0. Then 0.6 and 20.4 are both 9.9 away from 10.5 and do
// nothing, while 0.4 is 10.1 away and refreshes, and 10.5 and 20.6 follow at 10.1 each. In the
// fourth case 9.9 to -9.9 is a jump of 19.8, but both lie within ten of the last refresh at 0, so
// distance from the previous event does not count.
INSTANTIATE_TEST_SUITE_P(Moves, ScrollRule,
                         testing::Values(ScrollCase{"ExactlyTenIsNotEnough", {10.0f}, {false}},
                                         ScrollCase{"TenAndAHalfRefreshes", {10.0f, 10.5f}, {false, true}},
                                         ScrollCase{"ThenTheNextNeedsBelowHalfOrAboveTwentyAndAHalf",
                                                    {10.5f, 0.6f, 20.4f, 0.4f, 10.5f, 20.6f},
                                                    {true, false, false, true, true, true}},
                                         ScrollCase{"BackAndForthWithinTenStartsNothing",
                                                    {5, -5, 9.9f, -9.9f, 0},
                                                    {false, false, false, false, false}},
                                         ScrollCase{"EitherDirectionCounts", {-10.5f, -21.5f}, {true, true}}),
                         [](const testing::TestParamInfo<ScrollCase>& info) {
                             return std::string(info.param.name);
                         });

// Here the card's handler is not called by the test; the drags of the scroll view must reach it.
// The content goes from -900 to -892, far from 0, and refreshes.
TEST_F(CardOnScreen, AFreshCardMeasuresFromZeroAndSeesTheScrollViewsMoves) {
    Place(content_->Owner(), {0, -900, 100, 1000});  // the top of the content at the top of the view
    view_->DragBy({0, 8});
    EXPECT_FLOAT_EQ(card_->LastYHeightVTX9(), -892) << "far from 0: the first move refreshes";
    // Now at -884, only 8 from the stored -892.
    view_->DragBy({0, 8});
    EXPECT_FLOAT_EQ(card_->LastYHeightVTX9(), -892);
    // Now at -881, which is 11 from -892: small moves add up until the limit is passed.
    view_->DragBy({0, 3});
    EXPECT_FLOAT_EQ(card_->LastYHeightVTX9(), -881);
}

// A rectangle and how many of its four corners lie on the 100 x 100 screen.
struct CornerCase {
    const char* name;
    Rect rect;  // screen pixels
    int corners;
};

void PrintTo(const CornerCase& c, std::ostream* os) {
    *os << c.name;
}

class CornerCount : public CardOnScreen, public testing::WithParamInterface<CornerCase> {};

// A corner counts when both coordinates are at least 0 and below 100. The rectangle {90, 40, 10,
// 10} has corners at x 90 and x 100, so only its two left ones count.
TEST_P(CornerCount, CountsCornersOnTheLeftAndBottomEdgesButNotOnTheRightAndTopOnes) {
    const CornerCase& c = GetParam();
    Place(picture_->Owner(), c.rect);
    EXPECT_EQ(RectTransformExtVTX9Access::Count(*picture_, nullptr), c.corners) << "no camera";
    // The camera has the same size as the screen, so the count must not change.
    auto& camera = t_.Scene().CreateRoot("Camera").AddComponent<engine::Camera>();
    camera.SetScreenSize({100, 100});
    EXPECT_EQ(RectTransformExtVTX9Access::Count(*picture_, &camera), c.corners) << "the main camera";
    EXPECT_EQ(RectTransformExtVTX9::IsAnyCornerVisibleVTX9(*picture_, nullptr), c.corners > 0);
    EXPECT_EQ(RectTransformExtVTX9::IsAllCornersVisibleVTX9(*picture_, nullptr), c.corners == 4);
    // An inactive picture is not visible, even with all four corners on the screen.
    picture_->Owner().SetActive(false);
    EXPECT_FALSE(RectTransformExtVTX9::IsAnyCornerVisibleVTX9(*picture_, nullptr));
    EXPECT_FALSE(RectTransformExtVTX9::IsAllCornersVisibleVTX9(*picture_, nullptr));
}

// The last case shows that corners are counted and not overlap: a rectangle from -10 to 110 covers
// the screen, yet has no corner on it, so the count is 0.
INSTANTIATE_TEST_SUITE_P(Rectangles, CornerCount,
                         testing::Values(CornerCase{"Inside", {10, 10, 20, 20}, 4},
                                         CornerCase{"OnTheLeftAndBottomEdges", {0, 0, 10, 10}, 4},
                                         CornerCase{"OnTheRightEdge", {90, 40, 10, 10}, 2},
                                         CornerCase{"OnTheTopEdge", {40, 90, 10, 10}, 2},
                                         CornerCase{"OnTheTopRightCorner", {90, 90, 10, 10}, 1},
                                         CornerCase{"ASingleCornerInside", {-5, -5, 10, 10}, 1},
                                         CornerCase{"Outside", {150, 150, 10, 10}, 0},
                                         CornerCase{"CoveringTheWholeScreen", {-10, -10, 120, 120}, 0}),
                         [](const testing::TestParamInfo<CornerCase>& info) {
                             return std::string(info.param.name);
                         });

// The corners lie at 40 and 60. On the camera's 50 x 50 screen only (40, 40) is inside.
TEST_F(CardOnScreen, ACameraCountsAgainstItsOwnScreen) {
    Place(picture_->Owner(), {40, 40, 20, 20});
    auto& camera = t_.Scene().CreateRoot("Camera").AddComponent<engine::Camera>();
    camera.SetScreenSize({50, 50});
    EXPECT_EQ(RectTransformExtVTX9Access::Count(*picture_, &camera), 1);
    // Without a camera argument the 100 x 100 screen is used, even though the scene now has a
    // camera.
    EXPECT_EQ(RectTransformExtVTX9Access::Count(*picture_, nullptr), 4);
}

// Starts from the one situation that asks for a load, then breaks one condition at a time. The
// count has to stay at 1 after each further refresh.
TEST_F(CardOnScreen, AsksForALoadOnlyWhenThePictureIsOnScreenActiveAndWithoutTexture) {
    card_->RefreshVisiblesVTX9();
    EXPECT_EQ(LoadsAsked(), 1u) << "on screen, no texture";

    Place(picture_->Owner(), {10, 150, 20, 20});
    card_->RefreshVisiblesVTX9();
    EXPECT_EQ(LoadsAsked(), 1u) << "off screen";

    // Back on the screen, so that being inactive is the only thing left to stop the load.
    Place(picture_->Owner(), {10, 10, 20, 20});
    picture_->Owner().SetActive(false);
    card_->RefreshVisiblesVTX9();
    EXPECT_EQ(LoadsAsked(), 1u) << "inactive";
    picture_->Owner().SetActive(true);

    engine::Texture texture;
    // One pixel is enough, as only the presence of a texture matters.
    texture.SetPixels(1, 1, {1, 2, 3, 255});
    image_->SetTexture(engine::WeakRef<engine::Texture>(&texture));
    card_->RefreshVisiblesVTX9();
    EXPECT_EQ(LoadsAsked(), 1u) << "a texture is shown already";

    // The texture is still set, so this step is about the card's own active state.
    card_->Owner().SetActive(false);
    card_->RefreshVisiblesVTX9();
    EXPECT_TRUE(card_->Owner().ActiveSelf()) << "a refresh activates its card";
}

}  // namespace
