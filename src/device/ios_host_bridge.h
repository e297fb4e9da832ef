// The other phone platform's counterparts of the host calls. This platform has none of them: every
// operation returns at once and does nothing.
#pragma once

#include <string>

class IOSHostBridge {
  public:
    IOSHostBridge() = delete;

    static void InitWithActivity(const std::string& /*pathToMode*/) {}
    static void ShowAlert(const std::string& /*title*/, const std::string& /*message*/) {}
    static void SaveImageToAlbum(const std::string& /*pathToImage*/) {}
    static void ShowActionSheet(const std::string& /*objectName*/, const std::string& /*methodName*/) {}
    static void SetNewFileName(const std::string& /*objectName*/, const std::string& /*methodName*/,
                               const std::string& /*fileName*/) {}
    static void ShowAlertWithCallBack(const std::string& /*title*/, const std::string& /*message*/,
                                      const std::string& /*objectName*/, const std::string& /*action*/) {}
    static void CopyText(const std::string& /*textToCopy*/) {}
};
