/*
 * Turns a user message into a toast of its title through the shared Android bridge, and answers a
 * share request with an exception that names the path.
 */
#include "src/device/native_bridge_proxy.h"

#include "src/device/android_host_bridge.h"

void NativeBridgeProxyVTX9::ShowAlertVTX9(const std::string& title, const std::string& /*message*/) {
    AndroidHostBridge::InsBridge().ShowToastShort(title);
}

void NativeBridgeProxyVTX9::ShareVTX9(const std::string& path) {
    throw NotImplementedErrorVTX9("ShareVTX9: sharing " + path +
                                  " is not available on this platform; the host plugin offers no share call");
}
