#include "src/device/android_host_bridge.h"

#include "engine/host/host_services.h"

std::unique_ptr<AndroidHostBridge> AndroidHostBridge::instance;

AndroidHostBridge& AndroidHostBridge::InsBridge() {
    engine::HostBridge& bridge = engine::HostServices::Current().Bridge();
    if (instance && !instance->bridgeLife_.expired()) {
        return *instance;
    }
    // Stored only once construction succeeded: a failed first call leaves no half-bound instance.
    instance.reset(new AndroidHostBridge(bridge));
    return *instance;
}

AndroidHostBridge::AndroidHostBridge(engine::HostBridge& bridge)
    : bridgeLife_(bridge.Lifetime()),
      _modClass(&bridge.FindClass(kModClassNameVTX9)),
      _currentActivity(
          bridge.GetStaticField(engine::kPlayerClassName, engine::kCurrentActivityField).AsObject()) {
    _modClass->CallStatic("setActivity", {_currentActivity});
}

void AndroidHostBridge::InstallMode(const std::string& pathToMode) {
    _modClass->CallStatic("installMode", {DataApp, pathToMode, _currentActivity});
}

std::string AndroidHostBridge::GetDataPath() {
    return _modClass->CallStatic("getDataPath").AsString();
}

void AndroidHostBridge::ShowToastShort(const std::string& showText) {
    _modClass->CallStatic("showToast", {showText});
}
