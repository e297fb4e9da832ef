/*
 * Lends out the push client it owns; the reference lasts only until SetPushClient puts another in
 * its place.
 */
#include "engine/host/host_services.h"

#include <stdexcept>

namespace engine {

PushClient& HostServices::Push() {
    if (!push_) {
        throw std::logic_error(
            "no push client is set: the player sets one with HostServices::SetPushClient "
            "(DesktopPushClient on the desktop)");
    }
    return *push_;
}

}  // namespace engine
