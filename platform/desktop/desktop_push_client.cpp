#include "platform/desktop/desktop_push_client.h"

#include "engine/async/routine.h"

namespace platform {

void DesktopPushClient::Register() {
    // The task holds itself until it ends; an engine shutdown first ends it as cancelled.
    FailAtNextFrame(life_);
}

engine::Task<void> DesktopPushClient::FailAtNextFrame(std::weak_ptr<int> life) {
    co_await engine::NextFrame();
    if (life.expired()) {
        co_return;  // the client is gone: `this` dangles
    }
    registrationFailed_.Invoke(unavailable_);
}

}  // namespace platform
