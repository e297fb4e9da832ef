// Scroll views: a viewport that clips, and a content rectangle moved inside it by dragging, the mouse
// wheel or code, clamped so that it never leaves the viewport uncovered (content smaller than the
// viewport stays at its pivot's side).
//
// The normalised position runs from 0 to 1 on each axis: vertical 1 is the top and 0 the bottom,
// horizontal 0 is the left and 1 the right; an axis that cannot scroll reads 1 (vertical) or 0
// (horizontal). The value-changed event carries the normalised position (horizontal, vertical) whenever
// it changes: during drags and wheel turns (input step), when code sets it, and after a layout pass that
// moved or resized the content. The content is expected to be a child of the viewport.
//
// Inertia: a drag released while the pointer still moves lets the content coast at the speed of the last
// tenth of a second, slowing down exponentially (to `DecelerationRate` of its speed after one second of
// unscaled time), one move per frame, each reported through the value-changed event like any other
// move; it never starts faster than `kMaxFlingSpeed`. Coasting into an end stops there, without passing
// it. A press on the view, a new drag, the wheel, setting the position by code, disabling the view or
// destroying its content stops it at once. Main thread only.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/gfx/geometry.h"

namespace engine {

class Canvas;
class UiRect;

class ScrollView final : public Component {
  public:
    UiRect* Content() const { return content_.Get(); }
    void SetContent(UiRect* content);
    // The clipping viewport; by default the scroll view's own rectangle.
    UiRect* Viewport() const;
    void SetViewport(UiRect* viewport);
    bool Vertical() const { return vertical_; }
    void SetVertical(bool scrolls) { vertical_ = scrolls; }
    bool Horizontal() const { return horizontal_; }
    void SetHorizontal(bool scrolls) { horizontal_ = scrolls; }
    // Layout units per wheel notch.
    float ScrollSensitivity() const { return sensitivity_; }
    void SetScrollSensitivity(float units) { sensitivity_ = units; }

    Vec2 NormalizedPosition() const;
    // Values are clamped to 0..1; fires the value-changed event when the position changes.
    void SetNormalizedPosition(Vec2 position);
    float VerticalNormalizedPosition() const { return NormalizedPosition().y; }
    void SetVerticalNormalizedPosition(float value);
    float HorizontalNormalizedPosition() const { return NormalizedPosition().x; }
    void SetHorizontalNormalizedPosition(float value);

    Event<Vec2>& ValueChanged() { return valueChanged_; }

    // Pointer input: screen-pixel deltas and wheel notches (x to the right, y away from the user).
    bool IsDragging() const { return dragging_; }
    // Starts a drag whose press came at `pressTime` (the frame loop's unscaled time): the release speed
    // counts the travel from there.
    void BeginDrag(double pressTime);
    // Moves the content with the pointer; a delta that is not finite is ignored.
    void DragBy(Vec2 screenDelta);
    // Ends the drag; the content coasts on when the pointer was still moving.
    void EndDrag();
    void Wheel(Vec2 notches);
    // Whether dragging or the wheel can move the content along x (axis 0) or y (axis 1).
    bool ScrollsAxis(int axis) const { return axis == 0 ? horizontal_ : vertical_; }

    // The fastest a release sets the content coasting, in viewport units per second: a little over the
    // hardest flick a finger gives on a phone-sized layout. Faster readings come from stalled frames.
    static constexpr float kMaxFlingSpeed = 12000;

    bool Inertia() const { return inertia_; }
    void SetInertia(bool coasts);
    // The share of its speed that coasting content keeps after one second, in (0, 1).
    float DecelerationRate() const { return deceleration_; }
    void SetDecelerationRate(float rate);
    bool IsCoasting() const { return coasting_; }
    // Viewport units per second while coasting; zero otherwise.
    Vec2 Velocity() const { return coasting_ ? velocity_ : Vec2{}; }
    void StopMovement();

    void OnEnable() override;
    void OnFrame() override;
    void OnDisable() override;

  private:
    struct DragSample {
        double time;  // unscaled seconds
        Vec2 position;
    };

    friend class Canvas;

    // The content's rectangle and the viewport's, in the viewport's space.
    bool Bounds(Rect& content, Rect& view) const;
    // Moves the content by a delta in the viewport's space.
    void MoveContent(Vec2 viewportDelta);
    // Moves the content back inside the viewport; returns the move it made.
    Vec2 Clamp();
    double Now() const;
    void SetAxis(int axis, float value);
    void Report();
    void AfterLayout();
    void AttachViewport();

    WeakRef<UiRect> content_;
    WeakRef<UiRect> viewport_;
    WeakRef<UiRect> clipping_;  // the viewport whose clipping this view turned on
    WeakRef<Canvas> canvas_;
    bool vertical_ = true;
    bool horizontal_ = false;
    bool dragging_ = false;
    float sensitivity_ = 40;
    bool inertia_ = true;
    float deceleration_ = 0.135f;
    bool coasting_ = false;
    Vec2 velocity_;
    Vec2 dragTravel_;                  // the sum of a drag's moves, viewport units
    std::vector<DragSample> samples_;  // the drag's recent travel, oldest first
    Vec2 reported_{0, 1};
    Event<Vec2> valueChanged_;
};

}  // namespace engine
