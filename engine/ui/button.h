// Buttons: a press and a release on the same interactable button click it. The button tints its
// target graphic (by default the graphic on its own object) while pressed, and dims it while not
// interactable. Pressing an interactable button also makes its object the selected UI element. Presses reach
// a button through the graphics of its object and its children that catch them (TakesPointerInput). Click
// listeners run during the frame's input step; a listener may destroy the button. Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/gfx/geometry.h"

namespace engine {

class Graphic;

class Button final : public Component {
  public:
    Event<>& Clicked() { return clicked_; }

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable);
    // By default the graphic on the button's own object.
    Graphic* TargetGraphic() const { return target_.Get(); }
    void SetTargetGraphic(Graphic* graphic);

    Color NormalTint() const { return normalTint_; }
    Color PressedTint() const { return pressedTint_; }
    Color DisabledTint() const { return disabledTint_; }
    void SetTints(Color normal, Color pressed, Color disabled);

    bool IsPressed() const { return pressed_; }
    // Used by pointer input.
    void SetPressed(bool pressed);

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    void ApplyTint();

    Event<> clicked_;
    bool interactable_ = true;
    bool pressed_ = false;
    WeakRef<Graphic> target_;
    bool targetChosen_ = false;
    Color normalTint_ = Color::White();
    Color pressedTint_{0.78f, 0.78f, 0.78f, 1};
    Color disabledTint_{0.78f, 0.78f, 0.78f, 0.5f};
};

}  // namespace engine
