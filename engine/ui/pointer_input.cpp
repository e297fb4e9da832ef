/*
 * Turns one pointer's presses, moves, releases and wheel turns into button clicks, scroll view
 * drags and selection changes. A press collects the candidates for the whole gesture: one button
 * to click and the scroll views above the hit element. Once a move passes the threshold and a view
 * takes the drag, the button is dropped, so a gesture ends as a drag or a click, not both. The
 * wheel works apart from the press state.
 */
#include "engine/ui/pointer_input.h"

#include <cmath>

#include "engine/core/frame_loop.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/selection.h"
#include "engine/ui/ui_rect.h"

namespace engine {

namespace {

// Climbs from the target's own object through its parents, so a hit on a child of a button finds
// the button. Disabled or inactive components are passed over and the climb goes on; a null target
// gives null.
template <class T>
T* NearestActive(UiRect* target) {
    for (SceneObject* o = target ? &target->Owner() : nullptr; o; o = o->Parent()) {
        if (T* t = o->GetComponent<T>(); t && t->IsEnabledInActiveObject()) {
            return t;
        }
    }
    return nullptr;
}

}  // namespace

void PointerInput::Down(Vec2 position, Scene* scene) {
    if (down_) {
        Up(lastPosition_);  // a lost release: end the previous press first
    }
    down_ = true;
    pressPosition_ = lastPosition_ = position;
    UiRect* target = hitTest_(position);
    Button* button = NearestActive<Button>(target);
    // If the nearest active button is not interactable, nothing is pressed; no button further up
    // takes its place.
    pressed_ = WeakRef<Button>(button && button->Interactable() ? button : nullptr);
    scrollChain_.clear();
    bool caughtCoasting = false;
    for (SceneObject* o = target ? &target->Owner() : nullptr; o; o = o->Parent()) {
        if (ScrollView* v = o->GetComponent<ScrollView>(); v && v->IsEnabledInActiveObject()) {
            scrollChain_.emplace_back(v);
            pressTime_ = v->GetFrameLoop().UnscaledTimeSinceStart();  // the clock its drag samples use
            // Read before StopMovement, which clears the coasting flag.
            caughtCoasting |= v->IsCoasting();
            v->StopMovement();
        }
    }
    // A press that stops a coasting list only stops it, as on a phone: it clicks nothing.
    if (caughtCoasting) {
        pressed_.Reset();
    }
    if (Button* b = pressed_.Get()) {
        b->SetPressed(true);
    }
    if (UiSelection* selection = scene ? UiSelection::Find(*scene) : nullptr) {
        Button* b = pressed_.Get();
        selection->Select(b ? &b->Owner() : nullptr);
    }
}

void PointerInput::StartDrag(Vec2 position) {
    Vec2 d = position - pressPosition_;
    // A tie counts as vertical: (8, 8) gives axis 1, (-12, 5) gives axis 0.
    int axis = std::fabs(d.x) > std::fabs(d.y) ? 0 : 1;
    ScrollView* chosen = nullptr;
    for (auto& ref : scrollChain_) {
        if (ScrollView* v = ref.Get(); v && v->IsEnabledInActiveObject() && v->ScrollsAxis(axis)) {
            chosen = v;
            break;
        }
    }
    if (!chosen) {
        for (auto& ref : scrollChain_) {
            if (ScrollView* v = ref.Get();
                v && v->IsEnabledInActiveObject() && (v->ScrollsAxis(0) || v->ScrollsAxis(1))) {
                chosen = v;
                break;
            }
        }
    }
    // The press stays clickable here, and each later move past the threshold tries again.
    if (!chosen) {
        return;
    }
    if (Button* b = pressed_.Get()) {
        b->SetPressed(false);
    }
    pressed_.Reset();
    dragging_ = WeakRef<ScrollView>(chosen);
    // BeginDrag comes first because DragBy records travel for the release speed only while the
    // view is dragging.
    chosen->BeginDrag(pressTime_);
    // The drag starts at the press: a fast swipe on a slow frame may arrive as this one move.
    chosen->DragBy(position - pressPosition_);
}

void PointerInput::Move(Vec2 position) {
    if (!IsFinite(position)) {
        return;  // the next move counts from the last real one
    }
    Vec2 previous = lastPosition_;
    lastPosition_ = position;
    if (!down_) {
        return;
    }
    if (ScrollView* v = dragging_.Get()) {
        v->DragBy(position - previous);
        return;
    }
    Vec2 d = position - pressPosition_;
    if (std::sqrt(d.x * d.x + d.y * d.y) > threshold_ && !scrollChain_.empty()) {
        StartDrag(position);
    }
}

void PointerInput::Up(Vec2 position) {
    if (!down_) {
        return;
    }
    // Runs while down_ is still set, so the last step reaches the dragged view, or starts a drag,
    // before EndDrag measures the speed.
    Move(position);
    down_ = false;
    if (ScrollView* v = dragging_.Get()) {
        v->EndDrag();
    }
    dragging_.Reset();
    scrollChain_.clear();
    WeakRef<Button> pressed = pressed_;
    pressed_.Reset();
    Button* b = pressed.Get();
    if (!b) {
        return;
    }
    b->SetPressed(false);
    if (NearestActive<Button>(hitTest_(position)) == b && b->Interactable() && b->IsEnabledInActiveObject()) {
        b->Clicked().Invoke();  // listeners may destroy the button; nothing here touches it afterwards
    }
}

void PointerInput::Wheel(Vec2 notches) {
    if (!IsFinite(notches)) {
        return;
    }
    UiRect* target = hitTest_(lastPosition_);
    int axis = std::fabs(notches.x) > std::fabs(notches.y) ? 0 : 1;
    ScrollView* fallback = nullptr;
    for (SceneObject* o = target ? &target->Owner() : nullptr; o; o = o->Parent()) {
        ScrollView* v = o->GetComponent<ScrollView>();
        if (!v || !v->IsEnabledInActiveObject()) {
            continue;
        }
        if (v->ScrollsAxis(axis)) {
            v->Wheel(notches);
            return;
        }
        // Remembers the nearest view that scrolls only the other way. A vertical turn over a
        // horizontal list inside a vertical page moves the page; without the page, the list gets
        // it.
        if (!fallback && (v->ScrollsAxis(0) || v->ScrollsAxis(1))) {
            fallback = v;
        }
    }
    if (fallback) {
        fallback->Wheel(notches);
    }
}

}  // namespace engine
