// Graphics: the UI elements that draw (images, raw images, texts). A graphic fills its object's UI
// rectangle, tinted by its colour times a state tint (a button's pressed or disabled look), and by
// default catches pointer presses inside that rectangle (`TakesPointerInput`). An object draws at most one
// graphic. Graphics draw in tree order, so later siblings and children draw on top. Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/gfx/draw_list.h"
#include "engine/gfx/geometry.h"

namespace engine {

class FontLibrary;
class UiRect;

namespace detail {
class LayoutPass;
class UiWalker;
}  // namespace detail

class Graphic : public Component {
  public:
    Color GetColor() const { return color_; }
    void SetColor(Color color);
    bool TakesPointerInput() const { return takesPointerInput_; }
    void SetTakesPointerInput(bool catches) { takesPointerInput_ = catches; }
    Color StateTint() const { return tint_; }
    void SetStateTint(Color tint);
    // What is drawn: colour times state tint.
    Color DrawColor() const { return color_ * tint_; }

    UiRect& GetRect();

    void OnEnable() override;
    void OnDisable() override;

  protected:
    struct DrawContext {
        DrawList& list;
        Affine2 world;   // own space to screen pixels
        Rect localRect;  // own rectangle, own space
        Rect clip;       // screen pixels
        float canvasScale;
        FontLibrary& fonts;
        bool inViewport = false;  // a clipping viewport (a scroll view's) stands above
    };

    Graphic() = default;
    virtual void Draw(const DrawContext& context) = 0;
    // Does ahead of time what the next Draw in this place would, without drawing (a text's layout).
    virtual void PrepareDraw(const DrawContext& context) { (void)context; }
    // Widens `bounds` (own space) by what draws outside the rectangle (overflowing text).
    virtual void ExtendBounds(const Rect& localRect, Rect& bounds) const {
        (void)localRect;
        (void)bounds;
    }
    // The content's preferred size in layout units for the given width, for layout groups and
    // content-size rules; false when the graphic has none (its rectangle's size counts).
    virtual bool MeasurePreferred(float width, Vec2& out) {
        (void)width;
        (void)out;
        return false;
    }
    void Changed();
    static void AddQuad(const DrawContext& context, const Rect& local, DrawCommand command);

  private:
    friend class UiRect;
    friend class detail::LayoutPass;
    friend class detail::UiWalker;

    Color color_ = Color::White();
    Color tint_ = Color::White();
    bool takesPointerInput_ = true;
    UiRect* rect_ = nullptr;
};

}  // namespace engine
