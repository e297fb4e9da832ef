// Makes the 2D box collider of a UI element as large as its UI rectangle, one frame after its first
// frame, with the collider's centre half a height above the pivot; the horizontal offset is kept.
// Later size changes are not followed. Main thread only.
#pragma once

#include "engine/async/routine.h"
#include "engine/core/component.h"

class ColliderSizeAdjusterVTX9 : public engine::Component {
  public:
    void OnFirstFrame() override;

  private:
    engine::Routine AdjustRoutineVTX9();
};
