/*
 * Stands in for a push service: commands from the code under test are logged and stored, and the
 * test's own calls fire the matching event with the given text. Register() opens the gate for
 * those events, but reports neither success nor failure itself.
 */
#include "tests/support/scripted_push_client.h"

#include <stdexcept>

namespace testing_support {

void ScriptedPushClient::SetApplicationCode(std::string code) {
    // Logged first, because the next line moves the string away.
    calls_.push_back("setApplicationCode " + code);
    applicationCode_ = std::move(code);
}

void ScriptedPushClient::SetSenderId(std::string senderId) {
    calls_.push_back("setSenderId " + senderId);
    senderId_ = std::move(senderId);
}

void ScriptedPushClient::Register() {
    calls_.push_back("register");
    ++registerCount_;
}

void ScriptedPushClient::RequireRegistered(const char* command) const {
    // `command` is the caller's method name, so the message shows which step came too early.
    if (registerCount_ == 0) {
        throw std::logic_error(std::string("ScriptedPushClient::") + command +
                               " before Register(): the code under test never asked to register");
    }
}

void ScriptedPushClient::SucceedWithToken(const std::string& token) {
    RequireRegistered("SucceedWithToken");
    registrationSucceeded_.Invoke(token);
}

void ScriptedPushClient::Fail(const std::string& error) {
    RequireRegistered("Fail");
    registrationFailed_.Invoke(error);
}

void ScriptedPushClient::DeliverNotification(const std::string& payload) {
    RequireRegistered("DeliverNotification");
    notificationReceived_.Invoke(payload);
}

}  // namespace testing_support
