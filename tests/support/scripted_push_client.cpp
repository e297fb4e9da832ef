/*
 * A push client for tests that logs what the code under test asks of it and raises registration
 * and notification events when the test says so. Calls are logged as they happen, but
 * subscriptions are found afterwards by comparing listener counts, so the logging methods begin
 * with that comparison. The test can raise events only after Register().
 */
#include "tests/support/scripted_push_client.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

// The event accessors return before the caller adds its listener, so a new subscription is logged
// by the next method that calls this. With 1 seen and 3 listeners now, two lines are added; if the
// count drops to 0, seen follows, and the next listener is logged as new.
void ScriptedPushClient::NoteSubscriptions() const {
    auto note = [this](const TextEvent& event, size_t& seen, const char* name) {
        // Listeners of a destroyed owner are dropped at a dispatch: fewer is no subscription.
        seen = std::min(seen, event.ListenerCount());
        for (; seen < event.ListenerCount(); ++seen) {
            calls_.push_back(std::string("subscribe ") + name);
        }
    };
    // Subscriptions found in the same pass are logged in this order, whatever order they were made
    // in.
    note(registrationSucceeded_, seenSucceeded_, "registrationSucceeded");
    note(registrationFailed_, seenFailed_, "registrationFailed");
    note(notificationReceived_, seenReceived_, "notificationReceived");
}

const std::vector<std::string>& ScriptedPushClient::Calls() const {
    // Catches listeners added since the last call, which would otherwise be absent from the
    // returned list.
    NoteSubscriptions();
    return calls_;
}

std::string ScriptedPushClient::LaunchNotification() const {
    NoteSubscriptions();
    return launchNotification_;
}

engine::PushClient::TextEvent& ScriptedPushClient::RegistrationSucceeded() {
    NoteSubscriptions();
    return registrationSucceeded_;
}

engine::PushClient::TextEvent& ScriptedPushClient::RegistrationFailed() {
    NoteSubscriptions();
    return registrationFailed_;
}

engine::PushClient::TextEvent& ScriptedPushClient::NotificationReceived() {
    NoteSubscriptions();
    return notificationReceived_;
}

void ScriptedPushClient::SetApplicationCode(std::string code) {
    // Has to come before the push below, or an earlier subscription would be logged after this
    // call.
    NoteSubscriptions();
    calls_.push_back("setApplicationCode " + code);
    applicationCode_ = std::move(code);
}

void ScriptedPushClient::SetSenderId(std::string senderId) {
    NoteSubscriptions();
    calls_.push_back("setSenderId " + senderId);
    senderId_ = std::move(senderId);
}

void ScriptedPushClient::Register() {
    NoteSubscriptions();
    calls_.push_back("register");
    ++registerCount_;
}

void ScriptedPushClient::RequireRegistered(const char* command) const {
    // The count is never lowered here, so one Register() permits any number of later events,
    // successes and failures alike.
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

HeardPushEvents::HeardPushEvents(engine::PushClient& client) {
    // The listeners hold this object's address, so it must stay in place for as long as the client
    // may raise events.
    client.RegistrationSucceeded().AddListener([this](const std::string& s) { succeeded.push_back(s); });
    client.RegistrationFailed().AddListener([this](const std::string& s) { failed.push_back(s); });
    client.NotificationReceived().AddListener([this](const std::string& s) { received.push_back(s); });
}

}  // namespace testing_support
