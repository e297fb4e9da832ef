/*
 * Adds a texture as one coloured quad over the graphic's local rectangle, and calls Changed only
 * when a different texture is set.
 */
#include "engine/ui/raw_image.h"

namespace engine {

void RawImage::SetTexture(WeakRef<Texture> texture) {
    if (!(texture == texture_)) {
        texture_ = std::move(texture);
        Changed();
    }
}

void RawImage::Draw(const DrawContext& context) {
    const Texture* t = texture_.Get();
    if (!t) {
        return;
    }
    DrawCommand command;
    command.kind = DrawCommand::Kind::Texture;
    command.texture = t;
    command.color = DrawColor();
    AddQuad(context, context.localRect, std::move(command));
}

}  // namespace engine
