/*
 * Builds the scenes' UI elements in layers: Stretched places a rectangle by anchors, Panel and
 * Label add a picture or text to it, and MakeButton combines the two. TopStrip instead gives an
 * existing rectangle a fixed height at its parent's top, which both the scrolling column and the
 * top bar start from. A back press is routed through a component on the screen's object that fires
 * the bound button's own click event, so taps and back keys share the same listeners.
 */
#include "src/scenes/ui_helpers.h"

#include <utility>

#include "engine/ui/size_to_content.h"

namespace ScenesVTX9 {

namespace {
constexpr float kBackMargin = 16;
}  // namespace

engine::UiRect& Stretched(engine::SceneObject& parent, std::string name, engine::Vec2 anchorMin,
                          engine::Vec2 anchorMax) {
    engine::UiRect& rect = parent.CreateChild(std::move(name)).AddComponent<engine::UiRect>();
    rect.SetAnchors(anchorMin, anchorMax);
    rect.SetRelativeSize({0, 0});
    rect.SetRelativePosition({0, 0});
    return rect;
}

engine::Image& Panel(engine::SceneObject& parent, std::string name, engine::Color colour,
                     engine::Vec2 anchorMin, engine::Vec2 anchorMax) {
    engine::UiRect& rect = Stretched(parent, std::move(name), anchorMin, anchorMax);
    engine::Image& image = rect.Owner().AddComponent<engine::Image>();
    image.SetColor(colour);
    // Plain panels let taps through to whatever lies behind them; a caller that wants them caught
    // must turn this on again, as MakeButton does.
    image.SetTakesPointerInput(false);
    return image;
}

engine::Text& Label(engine::SceneObject& parent, std::string name, std::string text, int fontSize,
                    engine::Vec2 anchorMin, engine::Vec2 anchorMax, engine::Color colour) {
    engine::UiRect& rect = Stretched(parent, std::move(name), anchorMin, anchorMax);
    engine::Text& label = rect.Owner().AddComponent<engine::Text>();
    label.SetText(std::move(text));
    label.SetFontSize(fontSize);
    label.SetColor(colour);
    label.SetAlignment(engine::Alignment::MiddleCenter);
    label.SetTakesPointerInput(false);
    return label;
}

LabelledButton MakeButton(engine::SceneObject& parent, std::string name, std::string text, engine::Color fill,
                          engine::Color textColour, engine::Vec2 anchorMin, engine::Vec2 anchorMax) {
    engine::Image& background = Panel(parent, std::move(name), fill, anchorMin, anchorMax);
    // Panel switched pointer input off. The background needs it on to receive the press, while the
    // label above it stays off so that its text does not block the button.
    background.SetTakesPointerInput(true);
    engine::SceneObject& object = background.Owner();
    auto& button = object.AddComponent<engine::Button>();
    engine::Text& label = Label(object, "Label", std::move(text), 30, {0, 0}, {1, 1}, textColour);
    label.SetFontStyle(engine::FontStyle::Bold);
    return {button, label};
}

engine::UiRect& TopStrip(engine::UiRect& rect, float height, float inset) {
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5f, 1});
    // The anchors span the parent's width, so the size is relative to it: in a parent 720 wide, an
    // inset of 16 gives 720 - 32 = 688. With the pivot on the top edge, the position below moves
    // that edge down by the inset.
    rect.SetRelativeSize({-2 * inset, height});
    rect.SetRelativePosition({0, -inset});
    return rect;
}

engine::UiRect& ScrollingColumn(engine::ScrollView& scroll, engine::Padding padding, float spacing) {
    engine::UiRect& content =
        TopStrip(scroll.Owner().CreateChild("Content").AddComponent<engine::UiRect>(), 0, 0);
    auto& column = content.Owner().AddComponent<engine::VerticalLayoutGroup>();
    column.SetPadding(padding);
    column.SetSpacing(spacing);
    column.SetControlChildWidth(true);
    column.SetControlChildHeight(true);
    column.SetChildForceExpandWidth(true);
    // The strip starts with height 0; this fit gives it the column's preferred height, so it
    // follows the children.
    content.Owner().AddComponent<engine::SizeToContent>().SetVerticalFit(
        engine::SizeToContent::FitMode::PreferredSize);
    scroll.SetContent(&content);
    return content;
}

LabelledButton TopBarWithBack(engine::SceneObject& panel) {
    engine::UiRect& topBar =
        TopStrip(panel.CreateChild("TopBar").AddComponent<engine::UiRect>(), kBackBarHeight, 0);
    topBar.Owner().AddComponent<engine::Image>().SetColor(kPanel);
    LabelledButton back = MakeButton(topBar.Owner(), "Back", "Back", kPanel, kAccent, {0, 0}, {0, 1});
    // The dereference relies on MakeButton creating its object through Stretched, which adds the
    // UiRect.
    engine::UiRect& backRect = *back.button.Owner().GetComponent<engine::UiRect>();
    backRect.SetPivot({0, 0.5f});
    // Both anchors are at x = 0, so 180 is the full width, while 0 keeps the bar's height. With
    // the left pivot and the margin of 16, the button spans 16 to 196.
    backRect.SetRelativeSize({180, 0});
    backRect.SetRelativePosition({kBackMargin, 0});
    ClickOnBackVTX9(panel, back.button);
    return back;
}

void ClickOnBackVTX9(engine::SceneObject& screen, engine::Button& button) {
    screen.AddComponent<BackClicksButtonVTX9>().buttonVTX9 = &button;
}

bool BackClicksButtonVTX9::OnBack() {
    engine::Button* button = buttonVTX9.Get();
    // A button that is disabled or hidden gets no click, yet the back press still counts as
    // handled.
    if (button && button->Interactable() && button->IsEnabledInActiveObject()) {
        button->Clicked().Invoke();  // listeners may hide or destroy this screen; nothing here runs after
    }
    return true;
}

}  // namespace ScenesVTX9
