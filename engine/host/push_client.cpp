#include "engine/host/push_client.h"

#include "engine/async/routine.h"

namespace engine {

void DesktopPushClient::Register() {
    // The task holds itself until it ends; an engine shutdown first ends it as cancelled.
    FailAtNextFrame(life_);
}

Task<void> DesktopPushClient::FailAtNextFrame(std::weak_ptr<int> life) {
    co_await NextFrame();
    if (life.expired()) {
        co_return;  // the client is gone: `this` dangles
    }
    registrationFailed_.Invoke(std::string(kUnavailable));
}

}  // namespace engine
