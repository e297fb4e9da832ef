// The bridge to the host application's plugin class, reached through the engine's host bridge.
//
// One lazy instance per process: the first InsBridge() binds the plugin class, reads the running
// activity once from the engine's player class and introduces it to the plugin ("setActivity"); every
// later call reuses it. On the desktop the player registers in-process stand-ins for both classes, and
// a test process may make one engine after another: an instance bound to a bridge that has been
// destroyed since is made anew on the current one, as a new process would. Nothing is caught here: a
// missing class or method and every host-side error reach the caller as engine::HostError. Main thread
// only; no lock.
#pragma once

#include <memory>
#include <string>

#include "engine/host/host_bridge.h"
#include "engine/host/host_value.h"

class AndroidHostBridge {
  public:
    // The Android package of the game the mods are for.
    static constexpr const char* DataApp = "com.mojang.minecraftpe";
    // The host application's plugin class.
    static constexpr const char* kModClassNameVTX9 = "com.example.open.OpenUrl";

    // The instance, made on first use (see above). Throws engine::HostError when the plugin class, the
    // player class's activity field or the plugin's "setActivity" is missing or fails.
    static AndroidHostBridge& InsBridge();

    AndroidHostBridge(const AndroidHostBridge&) = delete;
    AndroidHostBridge& operator=(const AndroidHostBridge&) = delete;

    // Hands the mod file to the plugin for installation into the game; the host's result is not used.
    void InstallMode(const std::string& pathToMode);
    // The plugin's data path, as it comes.
    std::string GetDataPath();
    // A short toast of `showText`; the host's result is not used.
    void ShowToastShort(const std::string& showText);

  private:
    AndroidHostBridge(engine::HostBridge& bridge);

    static std::unique_ptr<AndroidHostBridge> instance;

    // The bridge this instance was made on expires with it.
    std::weak_ptr<const void> bridgeLife_;
    engine::HostClass* _modClass;
    engine::HostObject _currentActivity;
};
