// Pointer input for the UI: one pointer (mouse or first finger) in screen pixels.
//
// A press goes to the topmost target under the pointer (the last drawn element that takes presses),
// and to the nearest button and scroll views above that element. Releasing on the same interactable
// button clicks it. Moving further than the drag threshold from the press turns the press into a drag of
// the nearest scroll view that scrolls along the drag's main direction (or any scroll view above the
// target): the content follows the pointer from the press on (the move past the threshold counts in full)
// and the press will not click; released while moving, the content coasts on. A press on a coasting scroll
// view stops it and clicks nothing. The wheel scrolls the scroll view under the pointer. A press also sets
// the scene's selection (see UiSelection). Everything it holds is a WeakRef, so a listener that destroys what
// was pressed is harmless. Moves and wheel turns that are not finite are ignored. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/object.h"
#include "engine/gfx/geometry.h"

namespace engine {

class Button;
class Scene;
class ScrollView;
class UiRect;

class PointerInput {
  public:
    // Finds the target under a screen point (the UI system lays out first).
    using HitTest = std::function<UiRect*(Vec2)>;

    explicit PointerInput(HitTest hitTest) : hitTest_(std::move(hitTest)) {}

    float DragThreshold() const { return threshold_; }
    void SetDragThreshold(float pixels) { threshold_ = pixels; }

    void Down(Vec2 position, Scene* scene);
    void Move(Vec2 position);
    void Up(Vec2 position);
    void Wheel(Vec2 notches);
    bool IsDown() const { return down_; }

  private:
    void StartDrag(Vec2 position);

    HitTest hitTest_;
    float threshold_ = 10;
    bool down_ = false;
    Vec2 pressPosition_;
    Vec2 lastPosition_;
    double pressTime_ = 0;  // unscaled, on the scroll views' frame loop
    WeakRef<Button> pressed_;
    std::vector<WeakRef<ScrollView>> scrollChain_;  // above the pressed target, nearest first
    WeakRef<ScrollView> dragging_;
};

}  // namespace engine
