#include "src/scenes/ui_helpers.h"

#include <utility>

namespace ScenesVTX9 {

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

}  // namespace ScenesVTX9
