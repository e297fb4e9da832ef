// Raw images: a texture shown in a rectangle, tinted by the colour. Without a texture (none set, or the
// one set has been destroyed by its owner) a raw image draws nothing.
#pragma once

#include "engine/core/object.h"
#include "engine/gfx/texture.h"
#include "engine/ui/graphic.h"

namespace engine {

class RawImage final : public Graphic {
  public:
    // The live texture, or null.
    Texture* GetTexture() const { return texture_.Get(); }
    bool HasTexture() const { return texture_.Get() != nullptr; }
    void SetTexture(WeakRef<Texture> texture);

    void Draw(const DrawContext& context) override;

  private:
    WeakRef<Texture> texture_;
};

}  // namespace engine
