// The catalog scene's single main manager: the way from any component to the home screen.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"

class HomeScreenManagerVTX9;

class MainManagerVTX9 : public engine::Component {
  public:
    // The registered instance; none before the first one is created and once its object is destroyed.
    // Never cleared: the next manager created while it reads as none registers in its place.
    static engine::WeakRef<MainManagerVTX9> InstanceVTX9;

    // The home screen component. Scene setting.
    engine::WeakRef<HomeScreenManagerVTX9> homeScreenManagerVTX9;

    // Null when the setting is missing or its component has been destroyed.
    HomeScreenManagerVTX9* HomeManagerVTX9() const { return homeScreenManagerVTX9.Get(); }

    // Registers this manager, or destroys this manager's object when a live one is registered already.
    void OnCreate() override;
};
