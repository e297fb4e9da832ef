// The splash's progress bar: fills from left to right, then fires its event.
#pragma once

#include "engine/async/routine.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/ui/ui_rect.h"

class SplashAnimationVTX9 : public engine::Component {
  public:
    // The bar whose right anchor moves from 0 to 1. Scene setting.
    engine::WeakRef<engine::UiRect> barVTX9;
    // Scaled seconds from empty to full.
    double durationSecondsVTX9 = 1.0;
    // Fired once, when the bar is full.
    engine::Event<> finishedVTX9;

    void OnFirstFrame() override;

  private:
    engine::Routine PlayVTX9();
};
