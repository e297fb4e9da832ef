// Images: a rectangle filled with a colour, or with a sprite texture tinted by the colour. A sprite
// that has been destroyed counts as none, and the image shows its plain colour.
#pragma once

#include "engine/core/object.h"
#include "engine/gfx/texture.h"
#include "engine/ui/graphic.h"

namespace engine {

class Image final : public Graphic {
  public:
    // The live sprite, or null.
    Texture* Sprite() const { return sprite_.Get(); }
    void SetSprite(WeakRef<Texture> sprite);

    void Draw(const DrawContext& context) override;

  private:
    WeakRef<Texture> sprite_;
};

}  // namespace engine
