// Small builders shared by the scene builders (internal to the scenes module).
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/gfx/geometry.h"
#include "engine/ui/back_input.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"

namespace ScenesVTX9 {

// The phone-shaped layout the scenes are drawn for; the canvas scales it to fit the screen whole
// (Canvas::FitReferenceResolution), so a taller phone shows more of the list and a turned one more
// beside it. (Mixed with the height, a screen taller than 9:16 was narrower than the cards, and no
// picture's corner was ever on screen.)
inline constexpr engine::Vec2 kReferenceResolution{720, 1280};

inline constexpr engine::Color kBackground = engine::Color::FromRgba8(0x1f, 0x2a, 0x1c);
inline constexpr engine::Color kPanel = engine::Color::FromRgba8(0x2d, 0x3d, 0x28);
inline constexpr engine::Color kAccent = engine::Color::FromRgba8(0x7c, 0xc4, 0x4e);
inline constexpr engine::Color kTextColour = engine::Color::FromRgba8(0xf2, 0xf2, 0xe8);
inline constexpr engine::Color kDimText = engine::Color::FromRgba8(0xb8, 0xc2, 0xae);
// Text on an accent fill.
inline constexpr engine::Color kOnAccent = engine::Color::FromRgba8(0x16, 0x20, 0x12);
// What dims the screen behind a popup.
inline constexpr engine::Color kScrim = engine::Color::FromRgba8(0, 0, 0, 0xa0);

// The height of the bar TopBarWithBack makes, in layout units.
inline constexpr float kBackBarHeight = 104;

// A child whose rectangle spans the anchors' area of its parent, inset by nothing.
engine::UiRect& Stretched(engine::SceneObject& parent, std::string name, engine::Vec2 anchorMin = {0, 0},
                          engine::Vec2 anchorMax = {1, 1});
engine::Image& Panel(engine::SceneObject& parent, std::string name, engine::Color colour,
                     engine::Vec2 anchorMin = {0, 0}, engine::Vec2 anchorMax = {1, 1});
engine::Text& Label(engine::SceneObject& parent, std::string name, std::string text, int fontSize,
                    engine::Vec2 anchorMin, engine::Vec2 anchorMax, engine::Color colour = kTextColour);

// A button with a filled background and a centred bold label; the caller places its rectangle.
struct LabelledButton {
    engine::Button& button;
    engine::Text& label;
};
LabelledButton MakeButton(engine::SceneObject& parent, std::string name, std::string text, engine::Color fill,
                          engine::Color textColour, engine::Vec2 anchorMin, engine::Vec2 anchorMax);

// A rectangle at the top of its parent, `height` units tall, inset by `inset` on each side.
engine::UiRect& TopStrip(engine::UiRect& rect, float height, float inset);

// The content of a vertical scroll view: a column at the top of the viewport that gives its children
// its width and their preferred heights, and grows with them.
engine::UiRect& ScrollingColumn(engine::ScrollView& scroll, engine::Padding padding, float spacing);

// A top bar across `panel` with "Back" at its left; the caller binds the button. The back keys click it
// while the panel is the top screen (ClickOnBackVTX9).
LabelledButton TopBarWithBack(engine::SceneObject& panel);

// The back keys (Escape, Backspace, a phone's Back) do what a tap on `button` does, while `screen` is
// active and nothing drawn above it takes them.
void ClickOnBackVTX9(engine::SceneObject& screen, engine::Button& button);

// The handler ClickOnBackVTX9 puts on a screen.
class BackClicksButtonVTX9 : public engine::Component, public engine::BackHandler {
  public:
    engine::WeakRef<engine::Button> buttonVTX9;

    // Always taken: the screen is on top, so nothing under it may go back instead.
    bool OnBack() override;
};

}  // namespace ScenesVTX9
