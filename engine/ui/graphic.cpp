/*
 * Ties a drawing component to the UI rectangle of its object. Enabling claims the rectangle's
 * single graphic slot and disabling gives it up, with the bounds invalidated both times. Colour
 * and tint setters ask for a redraw only when the value really changes.
 */
#include "engine/ui/graphic.h"

#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace engine {

UiRect& Graphic::GetRect() {
    if (!rect_) {
        rect_ = &GetOrAddComponent<UiRect>();
    }
    return *rect_;
}

void Graphic::OnEnable() {
    UiRect& rect = GetRect();
    if (Graphic* first = rect.GetGraphic(); first && first != this) {
        GetLog().Warning(Owner().Name() + " has two graphics; only " + first->DebugName() +
                             " draws. Put the other on a child object",
                         this);
        return;
    }
    rect.SetGraphic(UiRect::PartKey{}, this);
    rect.InvalidateBounds(UiRect::PartKey{});
}

void Graphic::OnDisable() {
    UiRect& rect = GetRect();
    // A graphic that was turned away in OnEnable must not clear the slot of the one that holds it.
    if (rect.GetGraphic() == this) {
        rect.SetGraphic(UiRect::PartKey{}, nullptr);
        rect.InvalidateBounds(UiRect::PartKey{});
    }
}

void Graphic::Changed() {
    if (IsAlive()) {
        GetFrameLoop().RequestRedraw();
    }
}

void Graphic::SetColor(Color color) {
    if (!(color == color_)) {
        color_ = color;
        Changed();
    }
}

void Graphic::SetStateTint(Color tint) {
    if (!(tint == tint_)) {
        tint_ = tint;
        Changed();
    }
}

// Only the corners, moved from own space to screen pixels, and the clip are filled in here;
// everything else in the command stays as the caller set it.
void Graphic::AddQuad(const DrawContext& context, const Rect& local, DrawCommand command) {
    auto corners = Corners(local);
    for (int i = 0; i < 4; ++i) {
        command.corners[i] = context.world.Apply(corners[i]);
    }
    command.clip = context.clip;
    context.list.commands.push_back(std::move(command));
}

}  // namespace engine
