/*
 * Finds the host services bound to the calling thread, and hands out their push client or throws
 * while none is set.
 */
#include "engine/host/host_services.h"

#include <stdexcept>

#include "engine/core/thread_service.h"

namespace engine {

HostServices& HostServices::Current() {
    return ThreadService<HostServices>::Require("host services");
}

// The reference lasts only until SetPushClient replaces the client.
PushClient& HostServices::Push() {
    if (!push_) {
        throw std::logic_error(
            "no push client is set: the player sets one with HostServices::SetPushClient "
            "(its platform's client)");
    }
    return *push_;
}

}  // namespace engine
