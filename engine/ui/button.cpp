/*
 * Keeps two flags, interactable and pressed, and turns them into one tint on the target graphic.
 * Changes of state end in ApplyTint, which works the tint out afresh from both flags.
 */
#include "engine/ui/button.h"

#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_rect.h"

namespace engine {

void Button::OnCreate() {
    if (!GetComponent<UiRect>()) {
        Owner().AddComponent<UiRect>();
    }
}

void Button::OnEnable() {
    ApplyTint();
}

void Button::OnDisable() {
    // A button disabled in mid-press must not come back still pressed.
    pressed_ = false;
    ApplyTint();
}

void Button::SetInteractable(bool interactable) {
    if (interactable != interactable_) {
        interactable_ = interactable;
        if (!interactable) {
            pressed_ = false;
        }
        ApplyTint();
    }
}

void Button::SetTargetGraphic(Graphic* graphic) {
    // The graphic being left goes back to white, which leaves its own colour unchanged when
    // multiplied.
    if (Graphic* old = target_.Get(); old && old != graphic) {
        old->SetStateTint(Color::White());
    }
    target_ = WeakRef<Graphic>(graphic);
    // Set even for a null graphic, so that ApplyTint stops falling back to the object's own
    // graphic.
    targetChosen_ = true;
    ApplyTint();
}

void Button::SetTints(Color normal, Color pressed, Color disabled) {
    normalTint_ = normal;
    pressedTint_ = pressed;
    disabledTint_ = disabled;
    ApplyTint();
}

void Button::SetPressed(bool pressed) {
    if (pressed != pressed_) {
        pressed_ = pressed && interactable_;
        ApplyTint();
    }
}

void Button::ApplyTint() {
    if (!targetChosen_ && target_.IsNone()) {
        // The graphic may be added after the button.
        target_ = WeakRef<Graphic>(GetComponent<Graphic>());
    }
    if (Graphic* g = target_.Get()) {
        g->SetStateTint(!interactable_ ? disabledTint_ : (pressed_ ? pressedTint_ : normalTint_));
    }
}

}  // namespace engine
