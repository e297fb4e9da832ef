// The screens' one way to the host system: user messages and sharing.
//
// A static facade; on this platform it forwards to AndroidHostBridge. Nothing is caught: host errors
// reach the caller. Main thread only.
#pragma once

#include <stdexcept>
#include <string>

// Raised by operations this platform does not offer.
class NotImplementedErrorVTX9 : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class NativeBridgeProxyVTX9 {
  public:
    NativeBridgeProxyVTX9() = delete;

    // A short toast of the title; the message is not shown on this platform.
    static void ShowAlertVTX9(const std::string& title, const std::string& message);
    // Always throws NotImplementedErrorVTX9: neither this bridge nor the host plugin can share a file.
    static void ShareVTX9(const std::string& path);
};
