/*
 * Builds small UI scenes, steps frames through a UiSystem, and checks the result two ways: by
 * reading pixels back and by comparing the renderer's counters for frames, commands, uploads and
 * text rasterisations. UiScreen holds the system, one canvas and the last captured pixels; tests
 * add objects through it, call Capture, and then read with At or Ink, which see only that last
 * capture. A change to the scene therefore needs another Capture before it can be checked. Counter
 * tests step TestFrames directly and compare differences, so the number of frames stepped between
 * two readings is part of what they assert.
 */
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/gfx/text_layout.h"
#include "engine/gfx/texture.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "tests/support/frame_harness.h"
#include "tests/support/ui_place.h"

using engine::Button;
using engine::Canvas;
using engine::Color;
using engine::FilterMode;
using engine::FontStyle;
using engine::Image;
using engine::RawImage;
using engine::Rect;
using engine::RenderBackEnd;
using engine::SceneObject;
using engine::ScrollView;
using engine::Text;
using engine::Texture;
using engine::UiRect;
using engine::UiSystem;
using engine::UiSystemOptions;
using engine::Vec2;
using testing_support::TempDir;
using testing_support::TestFrames;

namespace {

using Rgb = std::array<int, 3>;
// What a pixel shows where nothing was drawn; the "outside" checks compare against it.
constexpr Rgb kBlack{0, 0, 0};

// Back ends differ by up to 2 per channel.
testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance = 2) {
    // Channels are compared one by one, so at the default tolerance an expected 99 accepts 97 to
    // 101. The first channel that is off ends the loop, but the message prints all three.
    for (int i = 0; i < 3; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return testing::AssertionFailure()
                   << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << "), expected ("
                   << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
        }
    }
    return testing::AssertionSuccess();
}

// A UI on the offscreen surface (or a window on SDL's dummy driver): one canvas at scale 1, and helpers
// that place rectangles in screen pixels from the bottom-left corner.
class UiScreen {
  public:
    // Only a reference to the TestFrames is kept, so it must outlive this object.
    explicit UiScreen(TestFrames& t, int w = 200, int h = 300,
                      RenderBackEnd backEnd = RenderBackEnd::Offscreen)
        : t_(t) {
        // The last argument 0 leaves a driver already set in the environment in place. This has to
        // come before the UiSystem is made, because SDL reads the variable when its video side
        // starts.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        UiSystemOptions options;
        options.backEnd = backEnd;
        options.width = w;
        options.height = h;
        ui = std::make_unique<UiSystem>(t, options);
        // The scene owns the canvas object; the two pointers kept here are plain observers.
        canvasObject = &t.Scene().CreateRoot("Canvas");
        canvas = &canvasObject->AddComponent<Canvas>();
    }

    // Returns the rectangle so that callers can move it later or hand it to a scroll view as its
    // content.
    static UiRect& Place(SceneObject& o, Rect r) { return testing_support::Place(o, r); }
    // The rectangle is relative to the parent's bottom-left corner: under a parent at (50, 50), a
    // child at (-40, -40) starts at screen pixel (10, 10).
    Image& AddImage(SceneObject& parent, const std::string& name, Rect r, Color c) {
        SceneObject& o = parent.CreateChild(name);
        Place(o, r);
        auto& image = o.AddComponent<Image>();
        image.SetColor(c);
        return image;
    }
    Image& AddImage(const std::string& name, Rect r, Color c) { return AddImage(*canvasObject, name, r, c); }
    // A scroll view over `viewport` with a content rectangle of its own at `content`.
    ScrollView& AddScrollView(const std::string& name, Rect viewport, Rect content) {
        // The content object is a child of the view, so its rectangle is measured from the
        // viewport's corner, not from the screen's.
        SceneObject& view = canvasObject->CreateChild(name);
        Place(view, viewport);
        auto& scroll = view.AddComponent<ScrollView>();
        scroll.SetContent(&Place(view.CreateChild("content"), content));
        return scroll;
    }

    // Draws the current state and keeps its pixels.
    void Capture() {
        // The step comes first so that changes made since the last frame are laid out and drawn
        // before the read. The assertion below returns from this function only; the calling test
        // carries on.
        t_.StepFrames(1);
        ASSERT_TRUE(ui->Capture(pixels_));
    }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    // Screen coordinates, origin bottom-left.
    Rgb At(int x, int y) const {
        // The size comes from the running system, so this works for screens other than 200 by 300.
        // Coordinates are not checked: callers must stay on the screen and must have captured at
        // least once.
        int w = static_cast<int>(ui->ScreenSize().x), h = static_cast<int>(ui->ScreenSize().y);
        // The buffer holds four bytes per pixel with the top row first, hence the flip. On a 200
        // by 300 screen (0, 0) is in row 299, at byte 299 * 200 * 4 = 239200.
        size_t i = (static_cast<size_t>(h - 1 - y) * w + x) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }
    // Pixels inside the rectangle that differ from black.
    int Ink(Rect r) const {
        // The right and top edges are exclusive, so {0, 0, 200, 300} covers a whole default screen
        // without reading past it.
        int n = 0;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y) {
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
                Rgb p = At(x, y);
                // The threshold is on the sum of the channels: (10, 10, 10) gives 30 and does not
                // count. This absorbs small rounding differences, but it also means very dark
                // colours are not seen as ink.
                n += (p[0] + p[1] + p[2]) > 30;
            }
        }
        return n;
    }

    std::unique_ptr<UiSystem> ui;
    SceneObject* canvasObject = nullptr;
    Canvas* canvas = nullptr;

  private:
    // Stepped by Capture; the same object the test steps by itself.
    TestFrames& t_;
    // Overwritten by the next Capture, so a test that compares two frames has to copy it in
    // between.
    std::vector<uint8_t> pixels_;
};

class UiRender : public testing::Test {
  protected:
    // Declared before the screen so that it is built first and destroyed last; the screen refers
    // to it for its whole life.
    TestFrames t;
    UiScreen s{t};
};

TEST_F(UiRender, ImagesFillTheirRectanglesAndNothingElse) {
    struct Case {
        const char* name;
        Rect rect;
        Rgb color;
    };
    const Case cases[] = {
        {"bottom-left corner", {0, 0, 40, 30}, {255, 0, 0}},
        {"middle", {60, 100, 50, 70}, {0, 200, 0}},
        {"top-right corner", {170, 250, 30, 50}, {30, 60, 250}},
    };
    for (const auto& c : cases) {
        s.AddImage(c.name, c.rect, Color::FromRgba8(c.color[0], c.color[1], c.color[2]));
    }
    s.Capture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int x0 = static_cast<int>(c.rect.x), y0 = static_cast<int>(c.rect.y);
        // The last pixel inside, not the first one outside: the middle case spans x 60 to 109 and
        // y 100 to 169.
        int x1 = x0 + static_cast<int>(c.rect.width) - 1, y1 = y0 + static_cast<int>(c.rect.height) - 1;
        // All four corner pixels are sampled, so an image one pixel short or shifted on either
        // axis fails.
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
            EXPECT_TRUE(Near(s.At(x, y), c.color)) << "inside at " << x << ", " << y;
        }
        // One neighbour just past each side: left, right, below and above.
        for (auto [x, y] : {std::pair{x0 - 1, y0}, {x1 + 1, y1}, {x0, y0 - 1}, {x1, y1 + 1}}) {
            // Two of the cases touch the screen's border, where the neighbour would be at -1, 200
            // or 300. At does not check its arguments, so those are skipped here.
            if (x >= 0 && y >= 0 && x < 200 && y < 300) {
                EXPECT_TRUE(Near(s.At(x, y), kBlack)) << "outside at " << x << ", " << y;
            }
        }
    }
}

TEST_F(UiRender, TheCanvasScaleFactorTurnsLayoutUnitsIntoPixels) {
    // At scale 2 the rectangle {5, 10, 20, 15} covers x 10 to 49 and y 20 to 49; the samples sit
    // just inside and just outside those limits.
    s.canvas->SetScaleFactor(2);
    s.AddImage("a", {5, 10, 20, 15}, Color::FromRgba8(255, 255, 0));
    s.Capture();
    EXPECT_TRUE(Near(s.At(10, 20), {255, 255, 0}));
    EXPECT_TRUE(Near(s.At(49, 49), {255, 255, 0}));
    EXPECT_TRUE(Near(s.At(50, 49), kBlack));
    EXPECT_TRUE(Near(s.At(49, 50), kBlack));
    EXPECT_TRUE(Near(s.At(9, 20), kBlack));
}

TEST_F(UiRender, ScrollViewportsClipTheirContentAndNestedClipsIntersect) {
    SceneObject& outer = s.canvasObject->CreateChild("outer");
    UiScreen::Place(outer, {50, 50, 100, 100});
    outer.AddComponent<ScrollView>();
    // Placed relative to the outer view, it spans 10 to 309 on both axes, so without a clip it
    // would show on all sides of the viewport at 50 to 149.
    s.AddImage(outer, "big", {-40, -40, 300, 300}, Color::FromRgba8(255, 0, 0));
    // An inner viewport that sticks out of the outer one on the right.
    SceneObject& inner = outer.CreateChild("inner");
    // On the screen this is x 130 to 189 and y 60 to 79, so only x 130 to 149 lies in both
    // viewports.
    UiScreen::Place(inner, {80, 10, 60, 20});
    inner.AddComponent<ScrollView>();
    // Large enough to cover the whole outer viewport. Blue is held to the inner strip by the inner
    // clip alone, which is why (140, 85) must still be red.
    s.AddImage(inner, "innerBig", {-100, -100, 400, 400}, Color::FromRgba8(0, 0, 255));
    s.Capture();
    EXPECT_TRUE(Near(s.At(55, 140), {255, 0, 0}));
    EXPECT_TRUE(Near(s.At(49, 100), kBlack)) << "left of the viewport";
    EXPECT_TRUE(Near(s.At(150, 100), kBlack)) << "right of the viewport";
    EXPECT_TRUE(Near(s.At(100, 150), kBlack)) << "above the viewport";
    EXPECT_TRUE(Near(s.At(140, 65), {0, 0, 255})) << "inside both";
    EXPECT_TRUE(Near(s.At(160, 65), kBlack)) << "inside the inner viewport only";
    EXPECT_TRUE(Near(s.At(140, 85), {255, 0, 0})) << "above the inner viewport";
}

TEST_F(UiRender, RawImageShowsItsTextureAndNothingOnceTheTextureIsDestroyed) {
    auto texture = std::make_unique<Texture>(2, 2);
    // Rows top to bottom: red, green / blue, white.
    texture->SetPixels(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    // With point filtering the four texels become four flat 50 by 50 squares, so the samples below
    // get pure colours.
    texture->SetFilter(FilterMode::Point);
    SceneObject& o = s.canvasObject->CreateChild("picture");
    UiScreen::Place(o, {0, 0, 100, 100});
    auto& raw = o.AddComponent<RawImage>();
    s.Capture();
    EXPECT_EQ(s.Ink({0, 0, 100, 100}), 0) << "no texture set";

    // The component gets a weak reference; the test's unique_ptr remains the owner and decides
    // when the texture goes.
    raw.SetTexture(engine::WeakRef<Texture>(texture.get()));
    s.Capture();
    EXPECT_TRUE(Near(s.At(10, 90), {255, 0, 0}));
    EXPECT_TRUE(Near(s.At(90, 90), {0, 255, 0}));
    EXPECT_TRUE(Near(s.At(10, 10), {0, 0, 255}));
    EXPECT_TRUE(Near(s.At(90, 10), {255, 255, 255}));

    // Read straight after a capture with nothing else pending, so the one extra frame counted
    // below can only come from the destruction.
    uint64_t rendered = s.ui->RenderedFrames();
    texture.reset();
    t.StepFrames(1);
    EXPECT_EQ(s.ui->RenderedFrames(), rendered + 1) << "destroying a shown texture redraws";
    EXPECT_FALSE(raw.HasTexture());
    s.Capture();
    EXPECT_EQ(s.Ink({0, 0, 100, 100}), 0);
    EXPECT_EQ(s.ui->RenderStats().cachedTextures, 0u) << "the SDL texture is released with the texture";
}

TEST_F(UiRender, ChangingATexturesPixelsUploadsItOnceAndNotOnIdleFrames) {
    auto texture = std::make_unique<Texture>(4, 4);
    SceneObject& o = s.canvasObject->CreateChild("picture");
    UiScreen::Place(o, {0, 0, 40, 40});
    o.AddComponent<RawImage>().SetTexture(engine::WeakRef<Texture>(texture.get()));
    // Three frames with the same pixels: the first uploads the texture and the other two must find
    // it in the cache.
    t.StepFrames(3);
    uint64_t uploads = s.ui->RenderStats().textureUploads;
    EXPECT_EQ(uploads, 1u);
    // 4 by 4 pixels of four bytes, all zero. The loop starts at the green byte and steps by whole
    // pixels, so i is green and i + 2 is alpha; red and blue stay 0.
    std::vector<uint8_t> green(4 * 4 * 4, 0);
    for (size_t i = 1; i < green.size(); i += 4) {
        green[i] = 255;
        green[i + 2] = 255;
    }
    texture->SetPixels(4, 4, green);
    // Again more than one frame, so a renderer that uploaded on each of them would show up as more
    // than one extra upload.
    t.StepFrames(3);
    EXPECT_EQ(s.ui->RenderStats().textureUploads, uploads + 1);
    s.Capture();
    EXPECT_TRUE(Near(s.At(20, 20), {0, 255, 0}));
}

TEST_F(UiRender, TextDrawsGlyphsInItsColourAndBoldDiffersFromNormal) {
    auto addText = [&](const char* name, Rect r, FontStyle style) -> Text& {
        SceneObject& o = s.canvasObject->CreateChild(name);
        UiScreen::Place(o, r);
        auto& text = o.AddComponent<Text>();
        text.SetText("Minecraft mods");
        text.SetFontSize(20);
        text.SetFontStyle(style);
        text.SetColor(Color::FromRgba8(255, 255, 0));
        return text;
    };
    addText("normal", {0, 200, 200, 40}, FontStyle::Normal);
    addText("bold", {0, 100, 200, 40}, FontStyle::Bold);
    s.Capture();
    int normal = s.Ink({0, 200, 200, 40});
    int bold = s.Ink({0, 100, 200, 40});
    // Guards the comparison below: without visible normal text, a ratio between the two faces
    // would mean little.
    EXPECT_GT(normal, 100);
    // Integer arithmetic for "at least a tenth more": 500 pixels of normal text need more than 550
    // of bold.
    EXPECT_GT(bold, normal * 11 / 10) << "the bold face has heavier strokes";
    EXPECT_EQ(s.Ink({0, 0, 200, 100}), 0) << "nothing below the texts";
    // Fully covered glyph pixels take the text colour.
    bool sawYellow = false;
    // Glyph edges are blended with the black behind them, so no fixed pixel can be relied on to be
    // full yellow. The bold line's box is searched until one is found.
    for (int x = 0; x < 200 && !sawYellow; ++x) {
        for (int y = 100; y < 140 && !sawYellow; ++y) {
            sawYellow = Near(s.At(x, y), {255, 255, 0});
        }
    }
    EXPECT_TRUE(sawYellow);
}

// A tag in one object: a text whose background fills its rectangle under its glyphs draws exactly what a
// coloured image with the same text over it draws.
TEST_F(UiRender, ATextsBackgroundDrawsWhatAnImageUnderTheTextDraws) {
    const Color tag = Color::FromRgba8(200, 60, 20);
    // One set-up for both texts, so that the background is the only way in which the two tags are
    // built differently.
    auto setUp = [](Text& text) {
        text.SetText("NEW");
        text.SetFontSize(24);
        text.SetFontStyle(FontStyle::Bold);
        text.SetAlignment(engine::Alignment::MiddleCenter);
        text.SetColor(Color::FromRgba8(250, 250, 250));
    };
    Image& image = s.AddImage("image", {10, 200, 96, 44}, tag);
    SceneObject& label = image.Owner().CreateChild("label");
    // Offset zero and the same size as the image, so both texts are centred in boxes of equal
    // size, exactly 100 pixels apart vertically.
    UiScreen::Place(label, {0, 0, 96, 44});
    setUp(label.AddComponent<Text>());
    SceneObject& one = s.canvasObject->CreateChild("one");
    UiScreen::Place(one, {10, 100, 96, 44});
    auto& text = one.AddComponent<Text>();
    setUp(text);
    text.SetBackground(tag);
    s.Capture();
    int differing = 0;
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 96; ++x) {
            // An exact comparison, without Near's tolerance: both tags come from the same back end
            // in the same frame and must agree to the bit.
            differing += s.At(10 + x, 200 + y) != s.At(10 + x, 100 + y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(Near(s.At(12, 102), {200, 60, 20})) << "the fill reaches the rectangle's corner";
    // Rows 144 to 199 are the gap between the two tags, so ink here would be fill or glyphs
    // spilling out of either.
    EXPECT_EQ(s.Ink({0, 144, 200, 56}), 0) << "and nothing past it";
}

TEST_F(UiRender, AnUnchangedTextIsRasterisedOnceAndAgainOnlyWhenItChanges) {
    SceneObject& o = s.canvasObject->CreateChild("title");
    UiScreen::Place(o, {0, 0, 200, 40});
    auto& text = o.AddComponent<Text>();
    text.SetText("Skins");
    // A second object that can force redraws without touching the text.
    auto& other = s.AddImage("other", {0, 100, 10, 10}, Color::White());
    t.StepFrames(1);
    uint64_t rasterised = s.ui->RenderStats().textRasterisations;
    EXPECT_EQ(rasterised, 1u);
    // The five colours all differ from the one before (white, then red 0, 40, 80, 120 and 160), so
    // each step really redraws while the text's cached glyphs must be reused.
    for (int i = 0; i < 5; ++i) {
        other.SetColor(Color::FromRgba8(static_cast<uint8_t>(i * 40), 0, 0));  // redraws every frame
        t.StepFrames(1);
    }
    EXPECT_EQ(s.ui->RenderStats().textRasterisations, rasterised);
    text.SetText("Maps");
    t.StepFrames(1);
    EXPECT_EQ(s.ui->RenderStats().textRasterisations, rasterised + 1);
    text.SetColor(Color::FromRgba8(0, 255, 0));  // the glyphs carry the colour
    t.StepFrames(1);
    EXPECT_EQ(s.ui->RenderStats().textRasterisations, rasterised + 2);
    s.Capture();
    EXPECT_GT(s.Ink({0, 0, 200, 40}), 20);
}

// The loop may prepare a frame in its pause (layout, bounds, text layout) and things change again before
// that frame draws: it must draw what is there then, exactly as a frame that was never prepared.
TEST_F(UiRender, AFramePreparedAheadThenChangedDrawsAsOneThatWasNot) {
    auto build = [&](const std::string& name, const char* words, Rect box) {
        SceneObject& group = s.canvasObject->CreateChild(name);
        // The group covers the screen from its corner, so the children's rectangles read as screen
        // pixels.
        UiScreen::Place(group, {0, 0, 200, 300});
        SceneObject& label = group.CreateChild("label");
        UiScreen::Place(label, {0, 200, 200, 40});
        auto& text = label.AddComponent<Text>();
        text.SetText(words);
        text.SetFontSize(20);
        s.AddImage(group, "box", box, Color::White());
        return &group;
    };
    SceneObject* group = build("prepared", "Maps", {0, 0, 50, 50});
    // Prepares the frame with "Maps" and the box at the corner; the next two statements then make
    // both the text and the position out of date before it is drawn.
    s.ui->PrepareNextFrame();
    // Children are reached by creation order: 0 is the label and 1 the box.
    group->Child(0).GetComponent<Text>()->SetText("Seeds and skins");
    UiScreen::Place(group->Child(1), {120, 60, 50, 50});
    s.Capture();
    // A copy, because the second capture overwrites the screen's buffer.
    const std::vector<uint8_t> prepared = s.Pixels();
    EXPECT_GT(s.Ink({0, 200, 200, 40}), 100) << "the text";
    EXPECT_TRUE(Near(s.At(140, 80), {255, 255, 255})) << "the box where it was moved to";
    EXPECT_TRUE(Near(s.At(20, 20), kBlack)) << "nothing where it was prepared";

    Destroy(*group);
    // Lets the removal take effect before the second group is built, so only one group can be in
    // the frame compared.
    t.StepFrames(1);
    build("direct", "Seeds and skins", {120, 60, 50, 50});
    s.Capture();
    // Compares the whole buffers byte for byte, alpha included, so even a one-step difference at a
    // glyph's edge fails.
    EXPECT_TRUE(prepared == s.Pixels()) << "the prepared frame differs from one drawn directly";
}

TEST_F(UiRender, ANonInteractableButtonLooksDimmed) {
    auto& enabled = s.AddImage("enabled", {0, 0, 50, 50}, Color::White());
    enabled.Owner().AddComponent<Button>();
    auto& disabled = s.AddImage("disabled", {100, 0, 50, 50}, Color::White());
    disabled.Owner().AddComponent<Button>().SetInteractable(false);
    s.Capture();
    EXPECT_TRUE(Near(s.At(25, 25), {255, 255, 255}));
    // 0.78 grey at half alpha over black.
    EXPECT_TRUE(Near(s.At(125, 25), {99, 99, 99}));
    // Switching back must restore the full colour, which shows that the dimming is not written
    // into the image permanently.
    disabled.Owner().GetComponent<Button>()->SetInteractable(true);
    s.Capture();
    EXPECT_TRUE(Near(s.At(125, 25), {255, 255, 255}));
}

TEST_F(UiRender, RotationTurnsARectangleAboutItsPivotCounterClockwise) {
    SceneObject& o = s.canvasObject->CreateChild("spinner");
    UiRect& r = o.AddComponent<UiRect>();
    // With both anchors at the parent's bottom-left corner, the position below is in plain canvas
    // pixels.
    r.SetAnchors({0, 0}, {0, 0});
    r.SetRelativePosition({100, 150});  // pivot at the centre
    // Unrotated, the rectangle covers x 60 to 139 and y 140 to 159, so (135, 150) is inside and
    // (100, 180) is not.
    r.SetRelativeSize({80, 20});
    o.AddComponent<Image>().SetColor(Color::FromRgba8(255, 0, 255));
    s.Capture();
    EXPECT_TRUE(Near(s.At(135, 150), {255, 0, 255}));
    EXPECT_TRUE(Near(s.At(100, 180), kBlack));
    // The long side now runs from y 110 to 189 and the width from x 90 to 109, which swaps the two
    // samples.
    r.SetRotation(90);
    s.Capture();
    EXPECT_TRUE(Near(s.At(100, 180), {255, 0, 255})) << "the long side now points up";
    EXPECT_TRUE(Near(s.At(135, 150), kBlack));
    // A quarter turn looks the same in either direction; 45 degrees tells them apart. (120, 170)
    // is about 28 pixels from the pivot along the long axis, within its half length of 40, while
    // (120, 130) is 28 pixels across it, beyond the half width of 10. A clockwise turn would
    // reverse them.
    r.SetRotation(45);
    s.Capture();
    EXPECT_TRUE(Near(s.At(120, 170), {255, 0, 255})) << "up and to the right: counter-clockwise";
    EXPECT_TRUE(Near(s.At(120, 130), kBlack));
}

// Turns its object a little every frame, as a loading indicator does.
class Spinner : public engine::Component {
  public:
    void OnFrame() override {
        // Expects a UiRect on the same object; the pointer is used without a check. Images made by
        // AddImage have one.
        auto* r = GetComponent<UiRect>();
        r->SetRotation(r->Rotation() + 6);
    }
};

TEST_F(UiRender, FramesAreDrawnOnlyWhenSomethingChangedOrSomethingTurns) {
    auto& image = s.AddImage("a", {0, 0, 20, 20}, Color::White());
    // Gets the first drawing out of the way, so that the counter is steady before the idle frames
    // are measured.
    t.StepFrames(2);
    uint64_t drawn = s.ui->RenderedFrames();
    t.StepFrames(5);
    EXPECT_EQ(s.ui->RenderedFrames(), drawn) << "idle frames draw nothing";
    image.SetColor(Color::FromRgba8(1, 2, 3));
    // Three frames but one draw: the change is used up by the first, and the other two are idle
    // again.
    t.StepFrames(3);
    EXPECT_EQ(s.ui->RenderedFrames(), drawn + 1);
    image.Owner().AddComponent<Spinner>();
    t.StepFrames(1);  // the spinner's first frame step is in the next frame
    uint64_t before = s.ui->RenderedFrames();
    t.StepFrames(4);
    EXPECT_EQ(s.ui->RenderedFrames(), before + 4);
    image.Owner().SetActive(false);
    // Hiding the object is itself a change that has to be drawn, so the count is taken only after
    // these frames.
    t.StepFrames(2);
    before = s.ui->RenderedFrames();
    t.StepFrames(4);
    EXPECT_EQ(s.ui->RenderedFrames(), before);
}

TEST_F(UiRender, WhatLiesOutsideTheScreenOrItsClipIsNotDrawn) {
    SceneObject& content = s.AddScrollView("view", {0, 0, 200, 300}, {0, 0, 200, 300}).Content()->Owner();
    // Row i starts at y = 290 - 10i: row 0 is at the top, row 29 at y = 0, and row 30 ends below
    // the screen. That leaves 30 of the 1000 in view.
    for (int i = 0; i < 1000; ++i) {
        s.AddImage(content, "row" + std::to_string(i), {0, 290 - 10.0f * i, 200, 9}, Color::White());
    }
    // These hang directly from the canvas, so no scroll view clips them; being past the 200 pixel
    // width is all that excludes them.
    for (int i = 0; i < 1000; ++i) {
        s.AddImage("right" + std::to_string(i), {300 + 10.0f * i, 0, 9, 9}, Color::White());  // off screen
    }
    t.StepFrames(1);
    // The upper bound leaves room for one row at the edge, the lower one makes sure that no
    // visible row was dropped.
    EXPECT_LE(s.ui->RenderStats().commandsDrawn, 31u);
    EXPECT_GE(s.ui->RenderStats().commandsDrawn, 30u);
}

// Rows of a long list, 10 pixels each, each in a colour of its own.
Rgb RowColor(int i) {
    // Neighbouring rows are 37 and 91 steps apart (modulo 256), far outside Near's tolerance, so a
    // row drawn one place off is noticed. Row 200 is (232, 24, 200), row 201 is (13, 115, 200).
    // The constant blue keeps them all apart from black.
    return {(i * 37) % 256, (i * 91) % 256, 200};
}

TEST_F(UiRender, LongListsDrawExactlyTheRowsInViewInOrderOrNot) {
    struct Case {
        const char* name;
        bool shuffled;  // rows created in a scrambled order, so the children do not stand in order
    };
    for (const Case& c : {Case{"in order", false}, Case{"scrambled", true}}) {
        SCOPED_TRACE(c.name);
        SceneObject& view = s.canvasObject->CreateChild(std::string("view ") + c.name);
        UiScreen::Place(view, {0, 0, 200, 300});
        view.AddComponent<ScrollView>();
        SceneObject& content = view.CreateChild("content");
        UiRect& contentRect = UiScreen::Place(content, {0, -4700, 200, 5000});  // its top at the screen's top
        view.GetComponent<ScrollView>()->SetContent(&contentRect);
        // Indexed by row number, not by creation order, so a row can be found again in the
        // scrambled case too.
        std::vector<UiRect*> rows(500);
        for (int k = 0; k < 500; ++k) {
            // Scrambled, the rows are created as 0, 173, 346, 19 and so on.
            int i = c.shuffled ? (k * 173) % 500 : k;  // 173 is prime to 500: every row once
            Rgb col = RowColor(i);
            rows[i] = &s.AddImage(content, "row" + std::to_string(i), {0, 4990 - 10.0f * i, 200, 10},
                                  Color::FromRgba8(col[0], col[1], col[2]))
                           .GetRect();
        }
        // Row 200 sits at 4990 - 2000 = 2990 in the content, so moving the content to -2700 puts
        // it at screen y 290; row 229 lands at 0.
        contentRect.SetRelativePosition({0, -4700 + 2000});  // rows 200 to 229 in view
        s.Capture();
        for (int i = 200; i < 230; ++i) {
            // Samples the middle of each row: 295 for row 200 down to 5 for row 229.
            EXPECT_TRUE(Near(s.At(100, 295 - 10 * (i - 200)), RowColor(i))) << "row " << i;
        }
        // Exact, unlike a bound: rows 199 and 230 only touch the viewport's edges and must not be
        // drawn.
        EXPECT_EQ(s.ui->RenderStats().commandsDrawn, 30u);
        // The row drawn last, moved into view after the list was indexed.
        int last = c.shuffled ? (499 * 173) % 500 : 499;
        // 2800 in the content is screen y 100, right over row 219. The moved row is the last child
        // and so covers it, while row 219 is still drawn: 31 commands.
        rows[last]->SetRelativePosition({0, 2700 + 100});
        s.Capture();
        EXPECT_TRUE(Near(s.At(100, 105), RowColor(last)));
        EXPECT_EQ(s.ui->RenderStats().commandsDrawn, 31u);
        // Removed, and a frame stepped, so that the next case counts only its own rows.
        Destroy(view);
        t.StepFrames(1);
    }
}

TEST_F(UiRender, HigherSortOrderCanvasesDrawOnTop) {
    s.AddImage("bottom", {0, 0, 200, 300}, Color::FromRgba8(255, 0, 0));
    SceneObject& second = t.Scene().CreateRoot("Popup");
    auto& popup = second.AddComponent<Canvas>();
    s.AddImage(second, "top", {0, 0, 100, 100}, Color::FromRgba8(0, 255, 0));
    s.Capture();
    EXPECT_TRUE(Near(s.At(50, 50), {0, 255, 0})) << "later in the scene draws on top";
    // Raises the older canvas over the popup, overriding scene order; the popup then gets a still
    // higher order to go back on top.
    s.canvas->SetSortOrder(10);
    s.Capture();
    EXPECT_TRUE(Near(s.At(50, 50), {255, 0, 0}));
    popup.SetSortOrder(20);
    s.Capture();
    EXPECT_TRUE(Near(s.At(50, 50), {0, 255, 0}));
}

TEST_F(UiRender, ScreenshotsArePngFilesOfTheFrame) {
    s.AddImage("a", {10, 20, 30, 40}, Color::FromRgba8(12, 34, 56));
    TempDir dir;
    // No frame is stepped beforehand, so the image just added has to be drawn by the screenshot
    // call itself.
    ASSERT_TRUE(s.ui->SaveScreenshot(dir / "shot.png"));
    std::ifstream in(dir / "shot.png", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Texture decoded;
    // Reading the file back through the image decoder proves that it is valid, besides giving the
    // pixels to check.
    ASSERT_TRUE(engine::DecodeImage(decoded, bytes));
    EXPECT_EQ(decoded.Width(), 200);
    EXPECT_EQ(decoded.Height(), 300);
    auto pixel = [&](int x, int y) {  // screen coordinates, origin bottom-left
        // The same flip as in UiScreen::At, with the 200 by 300 size written out: decoded rows run
        // from the top.
        size_t i = (static_cast<size_t>(299 - y) * 200 + x) * 4;
        return Rgb{decoded.Pixels()[i], decoded.Pixels()[i + 1], decoded.Pixels()[i + 2]};
    };
    EXPECT_TRUE(Near(pixel(15, 25), {12, 34, 56}));
    EXPECT_TRUE(Near(pixel(5, 25), kBlack));
    // A folder that does not exist must give false and a log entry naming the path.
    EXPECT_FALSE(s.ui->SaveScreenshot(dir / "missing-folder/shot.png"));
    EXPECT_TRUE(t.Logs().Contains("missing-folder"));
}

// Lines of their own, so that a line drawn in the wrong place shows.
std::string NumberedLines(int count) {
    std::string text;
    // The newline goes before each line but the first, so there is no empty line at the end. Every
    // third line has the shorter ending, which makes the line lengths vary as well.
    for (int i = 0; i < count; ++i) {
        text += (i ? "\n" : "") + std::string("Line ") + std::to_string(i) +
                (i % 3 ? " of the guide" : " (mods)");
    }
    return text;
}

// A long text under a scroll view draws only the lines about the viewport, and draws them where the whole
// block would have put them: the frame matches the whole block rasterised at once.
TEST_F(UiRender, AHugeTextInAScrollViewDrawsItsVisibleLinesAndOnlyThose) {
    SceneObject& content = s.AddScrollView("view", {0, 0, 200, 300}, {0, 0, 200, 300}).Content()->Owner();
    auto& text = content.AddComponent<Text>();
    text.SetText(NumberedLines(1500));
    text.SetFontSize(14);
    // Puts the block's top-left at the rectangle's top-left, which the row arithmetic below
    // depends on.
    text.SetAlignment(engine::Alignment::UpperLeft);
    // The layout is read only after a frame has been stepped, since the text was just set.
    t.StepFrames(1);
    const engine::TextLayout* layout = text.CurrentLayout();
    ASSERT_NE(layout, nullptr);
    const int height = layout->height;
    // Makes sure that the text is many viewports tall; otherwise the middle and the end could
    // share one cached piece.
    ASSERT_GT(height, 20000);
    // The reference picture: the whole block in one surface, owned by this test and freed after
    // the loop.
    SDL_Surface* whole = engine::RenderTextBlock(s.ui->Fonts(), *layout);
    ASSERT_NE(whole, nullptr);
    const size_t wholeBytes = static_cast<size_t>(whole->w) * static_cast<size_t>(whole->h) * 4;

    struct Case {
        const char* name;
        int scrolled;  // pixels of the text above the viewport's top
        bool rasterisesAgain;
    };
    // The order matters: the second case is 7 pixels from the first and must reuse the glyphs it
    // rasterised, while the end is far from both and needs new ones.
    const Case cases[] = {
        {"the middle", height / 2, true},
        {"a few pixels further", height / 2 + 7, false},
        {"the end", height - 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t rasterised = s.ui->RenderStats().textRasterisations;
        // The rectangle's top is at 300 + scrolled, so that many pixels lie above the viewport.
        // With scrolled at height - 300 the bottom edge is at y 0, the end of the text.
        UiScreen::Place(content,
                        {0, static_cast<float>(300 - height + c.scrolled), 200, static_cast<float>(height)});
        s.Capture();
        EXPECT_EQ(s.ui->RenderStats().textRasterisations, rasterised + (c.rasterisesAgain ? 1 : 0));
        // Six viewports at four bytes per pixel, 1440000 bytes.
        EXPECT_LE(s.ui->RenderStats().textCacheBytes, size_t{200} * 300 * 4 * 6)
            << "a few viewports of glyphs, not the " << wholeBytes << " bytes of the whole text";
        int wrong = 0, inked = 0;
        // SDL requires a surface that needs locking to be locked while its pixels are read.
        SDL_LockSurface(whole);
        for (int y = 0; y < 300; ++y) {
            // The screen counts from the bottom and the block from the top: y 299 is row scrolled,
            // y 0 is row scrolled + 299.
            int row = 300 + c.scrolled - 1 - y;  // of the block, from its top
            // The pitch is in bytes and may include padding, so the row is found through a byte
            // pointer before it is read as 32-bit pixels.
            auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(whole->pixels) +
                                                             row * whole->pitch);
            for (int x = 0; x < 200; ++x) {
                // The top byte is the alpha, which is the glyph's coverage. Columns past the
                // block's width count as empty, so anything drawn there is an error.
                int coverage = x < whole->w ? static_cast<int>(pixels[x] >> 24) : 0;
                Rgb drawn = s.At(x, y);
                // Red alone can stand for coverage because the text is drawn at full red over
                // black.
                wrong += std::abs(drawn[0] - coverage) > 2;
                inked += coverage > 128;
            }
        }
        SDL_UnlockSurface(whole);
        // Keeps the comparison from passing on two empty pictures.
        EXPECT_GT(inked, 2000) << "lines in view";
        EXPECT_EQ(wrong, 0) << "pixels that differ from the whole block's";
    }
    SDL_FreeSurface(whole);
    EXPECT_EQ(t.Logs().Count(engine::LogLevel::Warning, ""), 0u);
}

// Outside any scroll view nothing bounds what a text may need: its surface is cut at the largest a text
// gets, from its top-left, and it says so once.
TEST_F(UiRender, AHugeTextOutsideAnyScrollViewGetsACappedSurfaceAndSaysSoOnce) {
    struct Case {
        const char* name;
        std::string text;
        bool wrap;
    };
    std::string oneLine;
    // No spaces and no line breaks, so together with wrapping switched off it stays a single line.
    for (int i = 0; i < 2000; ++i) {
        oneLine += "Castle" + std::to_string(i);
    }
    const Case cases[] = {
        {"one line far wider than the cap", oneLine, false},
        {"lines far taller than the cap", NumberedLines(600), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames and screen of its own for each case, so the warning count starts from zero.
        TestFrames frames;
        UiScreen screen(frames);
        SceneObject& o = screen.canvasObject->CreateChild("huge");
        UiScreen::Place(o, {0, 0, 200, 300});
        auto& text = o.AddComponent<Text>();
        text.SetText(c.text);
        text.SetWraps(c.wrap);
        text.SetFontSize(14);
        text.SetAlignment(engine::Alignment::UpperLeft);
        screen.Capture();
        const engine::TextLayout* layout = text.CurrentLayout();
        ASSERT_NE(layout, nullptr);
        // The layout must exceed the cap by more than double on its long side, so a surface within
        // the cap really has been cut.
        ASSERT_GT(std::max(layout->width, layout->height), 2 * engine::kMaxTextSurfaceSide);
        // At most the cap on each side.
        size_t cap = static_cast<size_t>(std::min(layout->width, engine::kMaxTextSurfaceSide)) *
                     static_cast<size_t>(std::min(layout->height, engine::kMaxTextSurfaceSide)) * 4;
        EXPECT_LE(screen.ui->RenderStats().textCacheBytes, cap);
        EXPECT_GT(screen.Ink({0, 250, 200, 50}), 200) << "its top-left part is drawn";
        // The colour is part of the glyph surface, so this goes through the capped path a second
        // time; the warning count must still be 1.
        text.SetColor(Color::FromRgba8(0, 255, 0));  // rasterised again
        screen.Capture();
        // The message is matched through the object's name, "huge", so renaming the object breaks
        // this check.
        EXPECT_EQ(frames.Logs().Count(engine::LogLevel::Warning, "of huge is"), 1u);
        EXPECT_TRUE(frames.Logs().Contains("only its top-left part shows"));
    }
}

TEST_F(UiRender, AnEllipsisTextDrawsNothingOutsideItsRectangle) {
    SceneObject& o = s.canvasObject->CreateChild("title");
    UiScreen::Place(o, {20, 100, 160, 40});
    auto& text = o.AddComponent<Text>();
    std::string title;
    for (int i = 0; i < 40; ++i) {
        title += "Castle pack with towers ";
    }
    text.SetText(title);
    text.SetFontSize(16);
    text.SetAlignment(engine::Alignment::MiddleLeft);
    s.Capture();
    // Establishes that the text really spills over first; otherwise the zero below would prove
    // nothing.
    EXPECT_GT(s.Ink({0, 0, 200, 100}) + s.Ink({0, 140, 200, 160}), 1000) << "it runs on by default";
    text.SetOverflow(engine::TextOverflow::Ellipsis);
    s.Capture();
    EXPECT_GT(s.Ink({20, 100, 160, 40}), 200);
    // Four strips that together cover the screen around the rectangle at x 20 to 179 and y 100 to
    // 139: below, above, left and right.
    EXPECT_EQ(s.Ink({0, 0, 200, 100}) + s.Ink({0, 140, 200, 160}) + s.Ink({0, 100, 20, 40}) +
                  s.Ink({180, 100, 20, 40}),
              0);
    const engine::TextLayout* layout = text.CurrentLayout();
    ASSERT_NE(layout, nullptr);
    // Two lines fit the 40 pixel height at this size, and the cut has to be marked on the last one
    // kept.
    ASSERT_EQ(layout->lines.size(), 2u);
    EXPECT_TRUE(layout->lines.back().text.ends_with(engine::kEllipsis));
}

struct BackEndCase {
    const char* name;
    RenderBackEnd backEnd;
};

// A case type of this file's own: a printer for the engine's enum would clash with the one other files
// instantiate.
void PrintTo(const BackEndCase& c, std::ostream* os) {
    *os << c.name;
}

// Both back ends draw through an SDL renderer made the way the player makes it, so SDL's batching
// (which reads a texture's scale mode late) is exercised on each.
class UiBackEnds : public testing::TestWithParam<BackEndCase> {};

TEST_P(UiBackEnds, PointFilteringKeepsTexelsSharpAndBilinearBlendsThem) {
    TestFrames t;
    // 200 by 100, so the two 100 pixel squares fill the screen side by side.
    UiScreen s(t, 200, 100, GetParam().backEnd);
    auto sharp = std::make_unique<Texture>(2, 1);
    sharp->SetPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    sharp->SetFilter(FilterMode::Point);
    auto smooth = std::make_unique<Texture>(2, 1);
    smooth->SetPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    smooth->SetFilter(FilterMode::Bilinear);
    // The textures differ only in their filter, and both are in one frame, so a filter leaking
    // from one draw to the next would show.
    for (auto [name, texture, x] :
         {std::tuple{"sharp", sharp.get(), 0.0f}, {"smooth", smooth.get(), 100.0f}}) {
        SceneObject& o = s.canvasObject->CreateChild(name);
        UiScreen::Place(o, {x, 0, 100, 100});
        o.AddComponent<RawImage>().SetTexture(engine::WeakRef<Texture>(texture));
    }
    s.Capture();
    // The texel border of the left square is at x = 50; with point filtering the change from red
    // to blue happens between two adjacent pixels.
    EXPECT_TRUE(Near(s.At(49, 50), {255, 0, 0}));
    EXPECT_TRUE(Near(s.At(50, 50), {0, 0, 255}));
    // The middle of the right square, where bilinear filtering mixes the texels about half and
    // half. The bound of 60 is loose, so the back ends need not agree on the exact blend.
    Rgb mid = s.At(149, 50);
    EXPECT_GT(mid[0], 60);
    EXPECT_GT(mid[2], 60);
    // Switching the filter of a texture already drawn takes effect at the next frame.
    sharp->SetFilter(FilterMode::Bilinear);
    s.Capture();
    // The same pixel was pure red a frame ago, so blue here shows that the new filter reached a
    // texture already in the cache.
    Rgb blended = s.At(49, 50);
    EXPECT_GT(blended[2], 60);
}

// The lambda turns the case name into the test's suffix. GoogleTest accepts only letters, digits
// and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(UiRender, UiBackEnds,
                         testing::Values(BackEndCase{"Offscreen", RenderBackEnd::Offscreen},
                                         BackEndCase{"Window", RenderBackEnd::Window}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
