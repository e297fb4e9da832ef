/*
 * Emits one quad over the whole rectangle in the draw colour, textured when the sprite is alive.
 */
#include "engine/ui/image.h"

namespace engine {

void Image::SetSprite(WeakRef<Texture> sprite) {
    if (!(sprite == sprite_)) {
        sprite_ = std::move(sprite);
        Changed();
    }
}

void Image::Draw(const DrawContext& context) {
    DrawCommand command;
    command.color = DrawColor();
    // Checked at each draw, so a destroyed sprite drops out without a call to SetSprite.
    if (const Texture* t = sprite_.Get()) {
        command.kind = DrawCommand::Kind::Texture;
        command.texture = t;
    }
    AddQuad(context, context.localRect, std::move(command));
}

}  // namespace engine
