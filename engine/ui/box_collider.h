// 2D box colliders: a size and an offset from the object's pivot, in layout units. Only the shape is
// kept; nothing collides.
#pragma once

#include "engine/core/component.h"
#include "engine/gfx/geometry.h"

namespace engine {

class BoxCollider final : public Component {
  public:
    Vec2 Size() const { return size_; }
    void SetSize(Vec2 size) { size_ = size; }
    Vec2 Offset() const { return offset_; }
    void SetOffset(Vec2 offset) { offset_ = offset; }

  private:
    Vec2 size_{1, 1};
    Vec2 offset_{};
};

}  // namespace engine
