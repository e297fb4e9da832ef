// The loading indicator's spin.
#pragma once

#include "engine/async/routine.h"
#include "engine/core/component.h"

namespace DetailedScreenVTX9 {

// Turns its object's UI rectangle one full turn a second, counter-clockwise, by the engine's (scaled)
// frame time, for as long as it is enabled; each enabling starts again from angle 0. Disabling stops the
// turning and keeps the angle. Needs a UiRect on the same object.
class PreloaderVTX9 : public engine::Component {
  public:
    void OnEnable() override;
    void OnDisable() override;

  private:
    engine::Routine SpinVTX9();
};

}  // namespace DetailedScreenVTX9
