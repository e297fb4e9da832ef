/*
 * Feeds pointer, wheel and key input into a small UI and checks clicks, scrolling, flings,
 * selection and the back intent. Input is given first and a frame is stepped before its effect is
 * checked, since that is when the UI acts on it. The fixtures build on each other: one sets up a
 * canvas and click-counting buttons, the next adds a scrolling list, and the third adds flicks
 * spread over frames, so that time passes and speed can be measured. Pointer y grows upwards and
 * dragging up increases the content's position, from 0 at the top of the list to 600 at the
 * bottom. Window events take a separate fixture with a real SDL queue.
 */
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/gfx/keys.h"
#include "engine/ui/back_input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/selection.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "tests/support/frame_harness.h"
#include "tests/support/ui_place.h"

using engine::Button;
using engine::Canvas;
using engine::Color;
using engine::Image;
using engine::Rect;
using engine::RenderBackEnd;
using engine::SceneObject;
using engine::ScrollView;
using engine::UiRect;
using engine::UiSelection;
using engine::UiSystem;
using engine::UiSystemOptions;
using engine::Vec2;
using testing::ElementsAre;
using testing_support::Place;
using testing_support::TestFrames;

namespace {

// Records selection messages into a journal.
class SelectionProbe : public engine::Component, public engine::SelectionHandler {
  public:
    SelectionProbe(std::vector<std::string>& journal, std::string name)
        : journal_(&journal), name_(std::move(name)) {}
    void OnSelect() override { journal_->push_back(name_ + ".select"); }
    void OnDeselect() override { journal_->push_back(name_ + ".deselect"); }

  private:
    std::vector<std::string>* journal_;
    std::string name_;
};

// Writes its name into a journal when it hears the back intent; takes it unless told to decline.
class BackProbe : public engine::Component, public engine::BackHandler {
  public:
    // With `takes` false the probe still notes that it was asked, so the journal shows who was
    // offered the intent as well as who took it.
    BackProbe(std::vector<std::string>& journal, std::string name, bool takes = true)
        : journal_(&journal), name_(std::move(name)), takes_(takes) {}
    bool OnBack() override {
        journal_->push_back(name_);
        // True ends the search; false lets the intent pass to the next handler below.
        return takes_;
    }

  private:
    std::vector<std::string>* journal_;
    std::string name_;
    bool takes_;
};

// A 200 x 300 offscreen UI with a scene-wide selection; buttons count their clicks.
class UiInput : public testing::Test {
  protected:
    UiInput() {
        UiSystemOptions options;
        options.width = 200;
        options.height = 300;
        // Built on the frame harness, so `t` is declared before `ui` and outlives it.
        ui = std::make_unique<UiSystem>(t, options);
        canvasObject = &t.Scene().CreateRoot("Canvas");
        canvasObject->AddComponent<Canvas>();
        selection = &t.Scene().CreateRoot("Selection").AddComponent<UiSelection>();
    }

    Button& AddButton(SceneObject& parent, const std::string& name, Rect r) {
        SceneObject& o = parent.CreateChild(name);
        Place(o, r);
        // The image is what catches the pointer; the button reacts to presses that land on it.
        // Without one that takes pointer input, the button is passed over.
        o.AddComponent<Image>();
        auto& button = o.AddComponent<Button>();
        // Copies the name, because the listener outlives this call. It is the button's first
        // listener, so tests that add their own see the click recorded before theirs runs.
        button.Clicked().AddListener([this, name] { clicks.push_back(name); });
        return button;
    }
    // Press and release fall in the same frame, and the frame stepped afterwards delivers both.
    void Tap(float x, float y) {
        ui->PointerDown(x, y);
        ui->PointerUp(x, y);
        t.StepFrames(1);
    }
    // All events arrive in a single frame, so no time passes during the drag and the list does not
    // coast afterwards. That is what allows exact positions to be compared. `through` must not be
    // empty, as its last point is where the release happens.
    void Drag(Vec2 from, std::vector<Vec2> through) {
        ui->PointerDown(from.x, from.y);
        for (Vec2 p : through) {
            ui->PointerMove(p.x, p.y);
        }
        ui->PointerUp(through.back().x, through.back().y);
        t.StepFrames(1);
    }

    TestFrames t;
    std::unique_ptr<UiSystem> ui;
    SceneObject* canvasObject;
    UiSelection* selection;
    std::vector<std::string> clicks;
};

TEST_F(UiInput, APressAndReleaseOnTheTopmostInteractableButtonClicksIt) {
    AddButton(*canvasObject, "under", {0, 0, 100, 100});
    Button& over = AddButton(*canvasObject, "over", {50, 50, 100, 100});
    SceneObject& icon = canvasObject->FindChild("under")->CreateChild("icon");
    Place(icon, {10, 10, 20, 20});
    icon.AddComponent<Image>();
    t.StepFrames(1);

    // Lies in both buttons, which overlap from 50 to 100 on each axis. The one created later is on
    // top and gets the click.
    Tap(75, 75);
    Tap(25, 25);
    Tap(15, 15);  // on the icon: the press goes up to its button
    // Hits neither button, so it adds no entry to the expected three.
    Tap(190, 290);
    EXPECT_THAT(clicks, ElementsAre("over", "under", "under"));

    clicks.clear();
    over.SetInteractable(false);
    Tap(75, 75);
    EXPECT_TRUE(clicks.empty()) << "a non-interactable button takes no click, nor lets it through";
    // Being non-interactable does not open a way through, but an image that ignores the pointer
    // does: the same point now reaches "under".
    over.Owner().GetComponent<Image>()->SetTakesPointerInput(false);
    Tap(75, 75);
    EXPECT_THAT(clicks, ElementsAre("under")) << "a button with nothing that catches presses is skipped";
}

TEST_F(UiInput, PressAndReleaseMustHitTheSameButton) {
    AddButton(*canvasObject, "a", {0, 0, 100, 100});
    AddButton(*canvasObject, "b", {100, 0, 100, 100});
    t.StepFrames(1);
    // Two mismatched pairs: pressed on "a" and released on "b", then pressed on empty space and
    // released on "a". Neither may click.
    ui->PointerDown(50, 50);
    ui->PointerUp(150, 50);
    ui->PointerDown(150, 250);
    ui->PointerUp(50, 50);
    t.StepFrames(1);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(UiInput, PressedButtonsLookPressedUntilReleased) {
    Button& a = AddButton(*canvasObject, "a", {0, 0, 100, 100});
    t.StepFrames(1);
    // The press is held over a frame, so the pressed look can be checked before the release.
    ui->PointerDown(50, 50);
    t.StepFrames(1);
    EXPECT_TRUE(a.IsPressed());
    EXPECT_EQ(a.Owner().GetComponent<Image>()->StateTint(), a.PressedTint());
    ui->PointerUp(50, 50);
    t.StepFrames(1);
    EXPECT_FALSE(a.IsPressed());
    EXPECT_EQ(a.Owner().GetComponent<Image>()->StateTint(), a.NormalTint());
}

TEST_F(UiInput, AClickListenerMayDestroyItsButton) {
    Button& a = AddButton(*canvasObject, "a", {0, 0, 100, 100});
    engine::WeakRef<Button> ref(a);
    // The fixture's listener has already recorded "a" when this one runs. The destroy is deferred,
    // so the button is still in memory while its click is being delivered.
    a.Clicked().AddListener([&] { Destroy(a.Owner()); });
    t.StepFrames(1);
    Tap(50, 50);
    t.StepFrames(2);
    EXPECT_TRUE(ref.IsNone());
    // The button is gone, so this tap reaches nothing and the click list keeps its single entry.
    Tap(50, 50);
    EXPECT_THAT(clicks, ElementsAre("a"));
}

TEST_F(UiInput, AClickListenerThatRemovesTheNextOneKeepsItFromRunning) {
    Button& a = AddButton(*canvasObject, "a", {0, 0, 100, 100});
    auto label = std::make_unique<std::string>("second");
    // Declared ahead of both listeners because the first captures it by reference before the id is
    // known; it is assigned before any click happens.
    uint64_t second = 0;
    a.Clicked().AddListener([&] {
        a.Clicked().RemoveListener(second);
        label.reset();  // what the second listener uses
    });
    // The check on `label` makes a wrongly run listener record a readable text instead of
    // dereferencing a null pointer.
    second = a.Clicked().AddListener([&] { clicks.push_back(label ? *label : "second, after removal"); });
    t.StepFrames(1);
    Tap(50, 50);
    // The second tap removes an id that is already gone and resets an empty pointer, both of which
    // must do nothing.
    Tap(50, 50);
    EXPECT_THAT(clicks, ElementsAre("a", "a"));
}

// A vertical list: a 200 x 300 viewport over 900 units of content with a button card on top.
class UiDrag : public UiInput {
  protected:
    UiDrag() {
        SceneObject& viewObject = canvasObject->CreateChild("list");
        Place(viewObject, {0, 0, 200, 300});
        view = &viewObject.AddComponent<ScrollView>();
        SceneObject& contentObject = viewObject.CreateChild("content");
        content = &contentObject.AddComponent<UiRect>();
        // Anchored to the full width of the view's top edge, with the pivot at the top as well, so
        // position 0 shows the start of the list.
        content->SetAnchors({0, 1}, {1, 1});
        content->SetPivot({0.5f, 1});
        // The width is relative to the anchors, so 0 means the view's full 200; the height is 900.
        // With a view of 300 that leaves 900 - 300 = 600 units to scroll.
        content->SetRelativeSize({0, 900});
        view->SetContent(content);
        view->ValueChanged().AddListener([this](Vec2 p) { positions.push_back(p); });
        // The rectangle counts from the bottom of the content, so 800 to 900 is its top end. At
        // rest the card covers y 200 to 300 on screen, which is why presses at 250 land on it.
        card = &AddButton(contentObject, "card", {0, 800, 200, 100});  // the top 100 units
        // Lays out the list once before a test sends input to it.
        t.StepFrames(1);
    }
    ScrollView* view;
    UiRect* content;
    Button* card;
    std::vector<Vec2> positions;
};

TEST_F(UiDrag, ADragBeyondTheThresholdScrollsAndDoesNotClick) {
    // Both points are 4 units from the press, one upwards and one sideways. The distance stays
    // under the threshold, so this is still a tap on the card.
    Drag({100, 250}, {{100, 254}, {96, 250}});
    EXPECT_THAT(clicks, ElementsAre("card")) << "moving less than the threshold still clicks";
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 0}));

    clicks.clear();
    // Moves of 15, 60 and 40 take the content to 15, 75 and 115, giving three reports. The last
    // two points lie above the 300-unit view, so the drag carries on outside it.
    Drag({100, 250}, {{100, 265}, {100, 325}, {100, 365}});
    EXPECT_TRUE(clicks.empty());
    EXPECT_FALSE(card->IsPressed());
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 115}))
        << "the content follows the pointer from the press, the move past the threshold included";
    ASSERT_EQ(positions.size(), 3u);
    // The normalized position is 1 at the top and 0 at the bottom: 1 - 115/600 is about 0.81.
    EXPECT_FLOAT_EQ(positions.back().y, 1 - 115.0f / 600.0f);
    EXPECT_FALSE(view->IsDragging());
}

TEST_F(UiDrag, DraggingStopsAtTheEnds) {
    Drag({100, 150}, {{100, 120}, {100, 60}});
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 0})) << "already at the top";
    // A drag that cannot move the content must not report a change either.
    EXPECT_TRUE(positions.empty());
    // The pointer travels 1990 units but the content has just 600 to give, so it stops there with
    // a normalized position of 0.
    Drag({100, 10}, {{100, 30}, {100, 2000}});
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 600}));
    EXPECT_EQ(view->NormalizedPosition(), (Vec2{0, 0}));
}

TEST_F(UiDrag, ADragGoesToTheNestedViewThatScrollsThatWay) {
    // A horizontal picture strip on the card.
    SceneObject& strip = card->Owner().CreateChild("strip");
    // Covers the whole card, so each press on the card hits both the strip and the list around it.
    // The row is 600 wide in a 200-wide strip and can move by 400.
    Place(strip, {0, 0, 200, 100});
    auto& pictures = strip.AddComponent<ScrollView>();
    pictures.SetVertical(false);
    pictures.SetHorizontal(true);
    SceneObject& row = strip.CreateChild("row");
    UiRect& rowRect = Place(row, {0, 0, 600, 100});
    row.AddComponent<Image>();
    pictures.SetContent(&rowRect);
    t.StepFrames(1);

    // The way is mostly sideways, so the strip takes the drag: 90 - 150 = -60. The 2 units of
    // upward movement reach neither view.
    Drag({150, 250}, {{130, 252}, {90, 252}});
    EXPECT_EQ(rowRect.RelativePosition(), (Vec2{-60, 0}));
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 0}));
    // Straight up from a point still on the strip. The strip does not scroll vertically, so the
    // list around it moves by 290 - 220 = 70 and the row keeps its place.
    Drag({150, 220}, {{150, 240}, {150, 290}});
    EXPECT_EQ(rowRect.RelativePosition(), (Vec2{-60, 0}));
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 70}));
}

TEST_F(UiDrag, TheWheelScrollsTheViewUnderThePointer) {
    // Wheel input carries no position of its own; the last pointer position decides which view it
    // goes to.
    ui->PointerMove(100, 150);
    ui->Wheel(0, -1);  // towards the user: further down the list
    t.StepFrames(1);
    // One wheel step is worth 40 units. The next call, 3 steps the other way, would give 40 - 120
    // = -80 and is clamped to 0.
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 40}));
    ui->Wheel(0, 3);
    t.StepFrames(1);
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 0})) << "clamped at the top";
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions.back(), (Vec2{0, 1}));
    view->Owner().SetActive(false);
    ui->Wheel(0, -1);
    t.StepFrames(1);
    // Still two reports: an inactive view takes no wheel input.
    EXPECT_EQ(positions.size(), 2u);
}

// Flicks: one pointer move per frame of 1/60 s, as a finger's events arrive, then the release.
class UiFling : public UiDrag {
  protected:
    // Presses at `from`, moves `step` pixels a frame for `frames` frames, then releases.
    void Flick(Vec2 from, Vec2 step, int frames) {
        ui->PointerDown(from.x, from.y);
        // A frame after the press and after each move lets time pass between positions, without
        // which there would be no speed to coast with.
        t.StepFrames(1);
        Vec2 at = from;
        for (int i = 0; i < frames; ++i) {
            at = at + step;
            ui->PointerMove(at.x, at.y);
            t.StepFrames(1);
        }
        ui->PointerUp(at.x, at.y);
        t.StepFrames(1);
    }
    // Runs frames while the content coasts (at most `seconds`), noting its vertical position each frame.
    std::vector<float> Coast(double seconds = 10) {
        // Starts with the position at the call, so entry 1 is the first coasting frame. When the
        // content is already at rest, the result holds just this one entry.
        std::vector<float> ys{content->RelativePosition().y};
        // The limit counts frames at 60 a second, so the default of 10 seconds is 600 frames. It
        // keeps a list that does not come to rest from hanging the test.
        for (int i = 0; i < seconds * 60 && view->IsCoasting(); ++i) {
            t.StepFrames(1);
            ys.push_back(content->RelativePosition().y);
        }
        return ys;
    }
};

struct FlingCase {
    const char* name;
    float startAt;     // content position before the flick
    float stepPixels;  // pointer move per frame, up the screen when positive
    bool reachesEnd;
};

void PrintTo(const FlingCase& c, std::ostream* os) {
    *os << c.name;
}

class UiFlingEnds : public UiFling, public testing::WithParamInterface<FlingCase> {};

TEST_P(UiFlingEnds, AFlickCoastsSlowingDownAndNeverPassesTheEnd) {
    const FlingCase& c = GetParam();
    // Turns a position in units into a normalized one: 0 becomes 1 (the top) and 600 becomes 0
    // (the bottom).
    view->SetVerticalNormalizedPosition(1 - c.startAt / 600);
    t.StepFrames(1);
    // Six moves of 4 pixels drag the list by 24 units, six of 40 by 240. Both go beyond the click
    // threshold, and neither reaches the far end before the release.
    Flick({100, 150}, {0, c.stepPixels}, 6);
    float released = content->RelativePosition().y;
    ASSERT_TRUE(view->IsCoasting()) << "still moving when released";
    // Reports from the drag itself are left out of the count compared at the end.
    size_t reportsBefore = positions.size();
    std::vector<float> ys = Coast();
    EXPECT_FALSE(view->IsCoasting()) << "stops within ten seconds";
    EXPECT_EQ(view->Velocity(), (Vec2{}));
    ASSERT_GT(ys.size(), 3u);
    // Multiplying by this makes movement along the flick positive both ways, so the same checks
    // serve all four cases.
    float direction = c.stepPixels > 0 ? 1.0f : -1.0f;
    EXPECT_GT((ys.back() - released) * direction, 0) << "coasted on in the flick's direction";
    for (size_t i = 1; i < ys.size(); ++i) {
        float step = (ys[i] - ys[i - 1]) * direction;
        EXPECT_GE(step, 0) << "frame " << i << ": never turns back";
        // Beyond float rounding of the moves back into the view.
        EXPECT_GE(ys[i], -1e-3f) << "frame " << i << ": never above the top";
        EXPECT_LE(ys[i], 600 + 1e-3f) << "frame " << i << ": never below the bottom";
        // Comparing two successive steps takes three positions, so the check starts at the third.
        if (i >= 2 && !c.reachesEnd) {
            EXPECT_LE(step, (ys[i - 1] - ys[i - 2]) * direction + 1e-3f) << "frame " << i << ": slows down";
        }
    }
    if (c.reachesEnd) {
        EXPECT_NEAR(ys.back(), direction > 0 ? 600 : 0, 1e-3);
    } else {
        EXPECT_GT(ys.back(), 0);
        EXPECT_LT(ys.back(), 600);
    }
    // Every coasting move reached the value-changed event.
    size_t moves = 0;
    for (size_t i = 1; i < ys.size(); ++i) {
        // A comparison adds 1 when the position changed, so frames in which the content stood
        // still are not expected to report.
        moves += ys[i] != ys[i - 1];
    }
    EXPECT_EQ(positions.size() - reportsBefore, moves);
    // The last report must carry the place where the list came to rest, not one from the frame
    // before.
    EXPECT_NEAR(positions.back().y, 1 - ys.back() / 600, 1e-5);
    EXPECT_TRUE(clicks.empty());
}

INSTANTIATE_TEST_SUITE_P(Flicks, UiFlingEnds,
                         testing::Values(FlingCase{"GentleDownTheListStopsOnItsOwn", 0, 4, false},
                                         FlingCase{"HardDownTheListStopsAtTheBottom", 0, 40, true},
                                         FlingCase{"HardUpTheListStopsAtTheTop", 600, -40, true},
                                         FlingCase{"FromTheBottomGentlyUpStopsOnItsOwn", 600, -4, false}),
                         [](const testing::TestParamInfo<FlingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(UiFling, AReleaseAfterHoldingStillDoesNotCoast) {
    ui->PointerDown(100, 150);
    t.StepFrames(1);
    for (int i = 1; i <= 6; ++i) {
        // Moves to 170, 190 and so on up to 270, 120 units from the press.
        ui->PointerMove(100, 150 + 20.0f * i);
        t.StepFrames(1);
    }
    // Holding still this long must wear off the speed of the moves before it; otherwise the list
    // would shoot away when the finger lifts.
    t.RunFor(0.2);
    ui->PointerUp(100, 270);
    t.StepFrames(1);
    EXPECT_FALSE(view->IsCoasting());
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 120})) << "the move that starts the drag counts in full";
}

TEST_F(UiFling, APressOnACoastingListStopsItAndClicksNothing) {
    Flick({100, 100}, {0, 8}, 6);  // short enough that the card is still in view when the list stops
    ASSERT_TRUE(view->IsCoasting());
    t.StepFrames(2);
    // The list is still moving at this point. The press that follows must hold it exactly here,
    // without one more coasting step.
    float stoppedAt = content->RelativePosition().y;
    // The card is under the pointer now: the tap only stops the list.
    float cardCentre = 250 + stoppedAt;
    // The card's centre is at 250 on screen when the list is at the top and rises with the
    // content. The cap keeps the tap inside the 300-unit view: at position 60 the centre is at
    // 310, but the card begins at 260, so 290 still hits it.
    Tap(100, std::min(cardCentre, 290.0f));
    EXPECT_FALSE(view->IsCoasting());
    EXPECT_TRUE(clicks.empty());
    EXPECT_FLOAT_EQ(content->RelativePosition().y, stoppedAt);
    t.StepFrames(5);
    EXPECT_FLOAT_EQ(content->RelativePosition().y, stoppedAt);
    // The same point as before. What differs is that the list is at rest, which shows that the
    // first tap was swallowed because of the coasting.
    Tap(100, std::min(cardCentre, 290.0f));
    EXPECT_THAT(clicks, ElementsAre("card")) << "a tap on a list at rest clicks";
}

TEST_F(UiFling, SettingThePositionOrTheWheelOrDisablingStopsTheCoasting) {
    // Three ways to interrupt a fling: setting the position, a wheel step, and switching the
    // view's object off and on again. The last shows that coasting does not resume when the view
    // is enabled again.
    const std::function<void()> stops[] = {
        [&] { view->SetVerticalNormalizedPosition(1); },
        [&] {
            ui->PointerMove(100, 150);
            ui->Wheel(0, 1);
            t.StepFrames(1);
        },
        [&] {
            view->Owner().SetActive(false);
            view->Owner().SetActive(true);
        },
    };
    for (size_t i = 0; i < std::size(stops); ++i) {
        // Each round starts from the top, so an earlier one cannot leave the list too near its end
        // to coast.
        view->SetVerticalNormalizedPosition(1);
        Flick({100, 100}, {0, 10}, 6);
        ASSERT_TRUE(view->IsCoasting()) << i;
        stops[i]();
        EXPECT_FALSE(view->IsCoasting()) << i;
        float y = content->RelativePosition().y;
        // Five more frames tell a list that has really stopped from one that merely reports so.
        t.StepFrames(5);
        EXPECT_FLOAT_EQ(content->RelativePosition().y, y) << i;
    }
}

TEST_F(UiFling, WithoutInertiaTheContentStopsWithThePointer) {
    view->SetInertia(false);
    // Six moves of 20 units. The result is exactly 120 one frame after the release, so nothing was
    // added by coasting.
    Flick({100, 100}, {0, 20}, 6);
    EXPECT_FALSE(view->IsCoasting());
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, 120})) << "the move that starts the drag counts in full";
}

// A fast swipe on a slow frame: the whole way from the press arrives as one move.
struct OneMoveSwipeCase {
    const char* name;
    bool moveInThePressFrame;
    bool releaseInTheMoveFrame;
    bool coasts;  // only when time passed between the press and the release
};

void PrintTo(const OneMoveSwipeCase& c, std::ostream* os) {
    *os << c.name;
}

class UiOneMoveSwipe : public UiFling, public testing::WithParamInterface<OneMoveSwipeCase> {};

TEST_P(UiOneMoveSwipe, TheDragStartsAtThePressAndTheMoveCountsInFull) {
    const OneMoveSwipeCase& c = GetParam();
    // The press and the move to 240 are 200 units apart, far past the threshold, and there is no
    // smaller move in between to start the drag.
    ui->PointerDown(100, 40);
    if (!c.moveInThePressFrame) {
        t.StepFrames(1);
    }
    ui->PointerMove(100, 240);
    // When the release falls in the same frame there is no moment at which the drag alone could be
    // checked, so that case is covered by the comparison at the end.
    if (!c.releaseInTheMoveFrame) {
        t.StepFrames(1);
        EXPECT_EQ(content->RelativePosition(), (Vec2{0, 200}));
    }
    ui->PointerUp(100, 240);
    t.StepFrames(1);
    // The speed comes from distance over time. In the last case press, move and release share one
    // frame, no time passes, and the content must stay at exactly 200.
    EXPECT_EQ(view->IsCoasting(), c.coasts);
    if (c.coasts) {
        EXPECT_GT(content->RelativePosition().y, 200) << "a flick: it coasts on";
    } else {
        EXPECT_EQ(content->RelativePosition(), (Vec2{0, 200}));
    }
    EXPECT_TRUE(clicks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Swipes, UiOneMoveSwipe,
    testing::Values(OneMoveSwipeCase{"MoveOnTheFrameAfterThePress", false, false, true},
                    OneMoveSwipeCase{"MoveInThePressFrame", true, false, true},
                    OneMoveSwipeCase{"PressMoveAndReleaseInOneFrame", true, true, false}),
    [](const testing::TestParamInfo<OneMoveSwipeCase>& info) { return std::string(info.param.name); });

// Input that is not a number, or infinite, in the middle of a drag.
enum class BadInput { DragDelta, PointerPosition, Wheel };

// What `value` means depends on `input`: a distance for a drag delta, a place for a pointer
// position, steps for the wheel.
struct NonFiniteCase {
    const char* name;
    BadInput input;
    Vec2 value;
};

void PrintTo(const NonFiniteCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class UiNonFinite : public UiFling, public testing::WithParamInterface<NonFiniteCase> {};

TEST_P(UiNonFinite, IsIgnoredAndTheDragAndItsFlingGoOnFromWhereThePointerWas) {
    const NonFiniteCase& c = GetParam();
    // Starts 100 units down the list, so a bad value could move the content either way without
    // being hidden by the clamp at the top.
    view->SetVerticalNormalizedPosition(1 - 100.0f / 600);
    ui->PointerDown(100, 100);
    t.StepFrames(1);
    // Two moves of 20 start the drag and bring the content to about 140, with the pointer at 140
    // too.
    for (float y : {120.0f, 140.0f}) {
        ui->PointerMove(100, y);
        t.StepFrames(1);
    }
    ASSERT_TRUE(view->IsDragging());
    const float before = content->RelativePosition().y;
    switch (c.input) {
        case BadInput::DragDelta:
            // Calls the view directly, so the view has to reject the value itself; the other two
            // kinds go in through the UI system.
            view->DragBy(c.value);
            break;
        case BadInput::PointerPosition:
            ui->PointerMove(c.value.x, c.value.y);
            break;
        case BadInput::Wheel:
            ui->Wheel(c.value.x, c.value.y);
            break;
    }
    t.StepFrames(1);
    // Nothing may move, not even along the axis whose value was finite.
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, before}));
    ui->PointerMove(100, 160);
    t.StepFrames(1);
    // 160 - 140 = 20. Had the bad position been stored as the last one, this difference would not
    // be a finite number.
    EXPECT_EQ(content->RelativePosition(), (Vec2{0, before + 20})) << "the next move counts from 140";
    // The release is 20 units further on and counts as movement too, which is why the final
    // position must lie beyond before + 40.
    ui->PointerUp(100, 180);
    t.StepFrames(1);
    ASSERT_TRUE(view->IsCoasting()) << "released while moving";
    const Vec2 v = view->Velocity();
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_GT(v.y, 0);
    // The fling speed has an upper limit, so one very fast move cannot throw the content
    // arbitrarily far.
    EXPECT_LE(v.y, ScrollView::kMaxFlingSpeed);
    Coast();
    EXPECT_FALSE(view->IsCoasting());
    const float y = content->RelativePosition().y;
    // Comparisons with NaN are false, so this also fails if the position has stopped being a
    // number.
    EXPECT_TRUE(y > before + 40 && y <= 600) << y;
    const Vec2 normalized = view->NormalizedPosition();
    EXPECT_TRUE(normalized.y >= 0 && normalized.y < 1) << normalized.y;
    EXPECT_FLOAT_EQ(positions.back().y, normalized.y);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UiNonFinite,
    testing::Values(NonFiniteCase{"InfiniteDragDelta", BadInput::DragDelta, {0, kInf}},
                    NonFiniteCase{"NegativeInfiniteDragDelta", BadInput::DragDelta, {0, -kInf}},
                    NonFiniteCase{"NaNDragDeltaAcross", BadInput::DragDelta, {kNaN, 0}},
                    NonFiniteCase{"NaNDragDeltaAlong", BadInput::DragDelta, {0, kNaN}},
                    NonFiniteCase{"InfinitePointerPosition", BadInput::PointerPosition, {100, kInf}},
                    NonFiniteCase{"NaNPointerPosition", BadInput::PointerPosition, {kNaN, kNaN}},
                    NonFiniteCase{"InfiniteWheel", BadInput::Wheel, {0, -kInf}},
                    NonFiniteCase{"NaNWheel", BadInput::Wheel, {0, kNaN}}),
    [](const testing::TestParamInfo<NonFiniteCase>& info) { return std::string(info.param.name); });

TEST_F(UiFling, ContentDestroyedWhileCoastingStopsItAndTheFramesItRequests) {
    Flick({100, 100}, {0, 12}, 6);
    ASSERT_TRUE(view->IsCoasting());
    // Destroys the content and not the view, so the view is still there to be asked about its
    // state after its content has gone.
    Destroy(content->Owner());
    t.StepFrames(1);  // the destruction happens at the end of the frame
    t.StepFrames(1);
    EXPECT_FALSE(view->IsCoasting());
    EXPECT_EQ(view->Velocity(), (Vec2{}));
    // While coasting, the view has to ask for further frames. If it went on asking without
    // content, the loop would not get to rest.
    EXPECT_FALSE(t.GetFrameLoop().FrameRequested()) << "nothing left to move";
}

TEST_F(UiInput, SelectingTellsThePreviousObjectFirstThenTheNewOne) {
    std::vector<std::string> journal;
    SceneObject& a = canvasObject->CreateChild("a");
    a.AddComponent<SelectionProbe>(journal, "a");
    SceneObject& b = canvasObject->CreateChild("b");
    b.AddComponent<SelectionProbe>(journal, "b");
    auto& bOff = b.AddComponent<SelectionProbe>(journal, "b-disabled");
    // Sits on the same object as an enabled probe: the object as a whole is told, but a disabled
    // component on it hears nothing.
    bOff.SetEnabled(false);
    SceneObject& hidden = canvasObject->CreateChild("hidden");
    hidden.AddComponent<SelectionProbe>(journal, "hidden");
    hidden.SetActive(false);

    selection->Select(&a);
    selection->Select(&b);
    // Selecting what is already selected sends no messages, so the journal has one "b.select".
    selection->Select(&b);
    // Takes the selection away from "b", hence "b.deselect", but the probe on the inactive object
    // hears neither this nor the clearing that follows.
    selection->Select(&hidden);
    selection->Select(nullptr);
    EXPECT_THAT(journal, ElementsAre("a.select", "a.deselect", "b.select", "b.deselect"));
    EXPECT_EQ(selection->Selected(), nullptr);

    selection->Select(&a);
    Destroy(a);
    // No frame has been stepped since Destroy: the selection reads as empty at once, not when the
    // object is freed.
    EXPECT_EQ(selection->Selected(), nullptr) << "a destroyed object is no longer selected";
    EXPECT_EQ(UiSelection::Current(), selection);
}

// Selects another object when it loses the selection.
class Redirect : public engine::Component, public engine::SelectionHandler {
  public:
    Redirect(UiSelection& selection, SceneObject& target) : selection_(&selection), target_(&target) {}
    // Runs inside the Select call that takes the selection away, so this is a nested Select.
    void OnDeselect() override { selection_->Select(target_); }

  private:
    UiSelection* selection_;
    SceneObject* target_;
};

TEST_F(UiInput, AHandlerThatSelectsAgainHasTheLastWord) {
    std::vector<std::string> journal;
    SceneObject& a = canvasObject->CreateChild("a");
    SceneObject& b = canvasObject->CreateChild("b");
    b.AddComponent<SelectionProbe>(journal, "b");
    SceneObject& c = canvasObject->CreateChild("c");
    c.AddComponent<SelectionProbe>(journal, "c");
    a.AddComponent<Redirect>(*selection, c);
    selection->Select(&a);
    // Deselecting "a" makes Redirect select "c" before "b" has been told anything. The outer call
    // must then give up: "b" gets no message, and "c" is neither replaced nor told twice.
    selection->Select(&b);
    EXPECT_EQ(selection->Selected(), &c);
    EXPECT_THAT(journal, ElementsAre("c.select"));
}

TEST_F(UiInput, PressingAButtonSelectsItAndPressingElsewhereClearsTheSelection) {
    std::vector<std::string> journal;
    Button& a = AddButton(*canvasObject, "a", {0, 0, 100, 100});
    a.Owner().AddComponent<SelectionProbe>(journal, "a");
    Button& off = AddButton(*canvasObject, "off", {100, 0, 100, 100});
    off.SetInteractable(false);
    t.StepFrames(1);
    Tap(50, 50);
    EXPECT_EQ(selection->Selected(), &a.Owner());
    // A second press on the selected button sends nothing, so the journal does not get another
    // "a.select".
    Tap(50, 60);
    // A non-interactable button cannot be selected, and pressing it counts as pressing elsewhere.
    Tap(150, 50);
    EXPECT_EQ(selection->Selected(), nullptr);
    Tap(50, 50);
    Tap(150, 250);
    EXPECT_THAT(journal, ElementsAre("a.select", "a.deselect", "a.select", "a.deselect"));
}

TEST_F(UiInput, KeysAreRaisedInTheInputStep) {
    std::vector<int> keys;
    ui->KeyPressed().AddListener([&](int k) { keys.push_back(k); });
    ui->Key(SDLK_ESCAPE);
    // Key stores the press and the frame's input step raises the event, so listeners run at a
    // fixed place in the frame.
    EXPECT_TRUE(keys.empty());
    t.StepFrames(1);
    EXPECT_THAT(keys, ElementsAre(SDLK_ESCAPE));
}

TEST(Keys, EscapeBackspaceAndTheSystemBackKeyAreNamedAndMeanBack) {
    EXPECT_THAT(engine::KeyNames(), ElementsAre("Escape", "Backspace", "Back"));
    EXPECT_EQ(engine::KeyCodeNamed("Escape"), SDLK_ESCAPE);
    EXPECT_EQ(engine::KeyCodeNamed("Backspace"), SDLK_BACKSPACE);
    EXPECT_EQ(engine::KeyCodeNamed("Back"), SDLK_AC_BACK);
    // Names must match exactly, case included. "AC Back" is SDL's own name for the key that is
    // called "Back" here.
    for (const char* unknown : {"escape", "Enter", "AC Back", ""}) {
        EXPECT_FALSE(engine::KeyCodeNamed(unknown)) << unknown;
    }
    for (int key : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_AC_BACK}) {
        EXPECT_TRUE(engine::IsBackKey(key)) << key;
    }
    EXPECT_FALSE(engine::IsBackKey(SDLK_RETURN));
    EXPECT_FALSE(engine::IsBackKey(SDLK_a));
}

TEST_F(UiInput, ABackKeyGoesToTheTopmostHandlerFirstAndOneThatDeclinesPassesItDown) {
    std::vector<std::string> journal;
    // Built first, drawn last: sort order comes before tree order.
    SceneObject& overlay = t.Scene().CreateRoot("Overlay");
    // Places this canvas above the fixture's, so its handlers are asked first.
    overlay.AddComponent<Canvas>().SetSortOrder(10);
    SceneObject& dialog = overlay.CreateChild("dialog");
    // Declines, so it appears in the journal but the intent goes on to the canvas below.
    dialog.AddComponent<BackProbe>(journal, "dialog", /*takes=*/false);
    overlay.CreateChild("closed").AddComponent<BackProbe>(journal, "closed");
    overlay.FindChild("closed")->SetActive(false);
    SceneObject& screen = canvasObject->CreateChild("screen");
    screen.AddComponent<BackProbe>(journal, "screen");
    // The panel is a child of the screen and lies over it, so it is asked first. It takes the
    // intent, and the screen is not asked.
    screen.CreateChild("panel").AddComponent<BackProbe>(journal, "panel");
    canvasObject->CreateChild("off").AddComponent<BackProbe>(journal, "off").SetEnabled(false);
    // Has an enabled, active handler but no canvas above it, so it is not part of the UI and is
    // not asked.
    t.Scene().CreateRoot("NotUi").AddComponent<BackProbe>(journal, "not ui");
    t.StepFrames(1);

    ui->Key(SDLK_a);
    t.StepFrames(1);
    EXPECT_TRUE(journal.empty()) << "not a back key";
    for (const char* name : {"Escape", "Backspace", "Back"}) {
        journal.clear();
        // The result is an optional and is dereferenced without a check, which relies on the three
        // names being known.
        ui->Key(*engine::KeyCodeNamed(name));
        EXPECT_TRUE(journal.empty()) << "delivered in the input step";
        t.StepFrames(1);
        EXPECT_THAT(journal, ElementsAre("dialog", "panel")) << name;
    }

    journal.clear();
    // Switches off the panel along with the screen. What remains is inactive, disabled or outside
    // a canvas.
    screen.SetActive(false);
    dialog.SetActive(false);
    ui->Key(SDLK_ESCAPE);
    t.StepFrames(1);
    EXPECT_TRUE(journal.empty()) << "no handler takes it: nothing happens";
}

// A 120 x 200 window on SDL's dummy video driver, whose events the test pushes into SDL's queue.
class UiWindow : public testing::Test {
  protected:
    static UiSystemOptions WindowOptions() {
        // Must be set before the UI system starts SDL's video. The last argument keeps a driver
        // already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        UiSystemOptions options;
        options.backEnd = RenderBackEnd::Window;
        options.width = 120;
        options.height = 200;
        return options;
    }

    TestFrames t;
    // Declared after `t`, which it is built on and must not outlive. The options come from a
    // static function because they are needed in this initializer.
    UiSystem ui{t, WindowOptions()};
};

TEST_F(UiWindow, ClosingTheWindowAsksTheEngineToQuit) {
    EXPECT_EQ(ui.BackEnd(), RenderBackEnd::Window);
    t.StepFrames(1);
    EXPECT_FALSE(t.QuitRequested());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL returns 1 when the event was queued, 0 when it was filtered out and a negative number on
    // failure, so 1 is the one good result.
    ASSERT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
    t.StepFrames(1);
    EXPECT_TRUE(t.QuitRequested());
}

TEST_F(UiWindow, TheSystemBackKeyOfAWindowHandsTheBackIntentToTheScene) {
    std::vector<std::string> journal;
    SceneObject& canvas = t.Scene().CreateRoot("Canvas");
    canvas.AddComponent<Canvas>();
    // The handler sits on the canvas object itself, which is enough for it to be asked.
    canvas.AddComponent<BackProbe>(journal, "screen");
    t.StepFrames(1);
    SDL_Event back{};
    back.type = SDL_KEYDOWN;
    // Only the type and the key symbol are filled in; the rest of the event stays zero.
    back.key.keysym.sym = SDLK_AC_BACK;
    ASSERT_EQ(SDL_PushEvent(&back), 1) << SDL_GetError();
    t.StepFrames(1);
    EXPECT_THAT(journal, ElementsAre("screen"));
}

}  // namespace
