// What the engine offers of its host: the bridge to the host runtime and the push service client.
//
// One per engine, so that code with no other way in (static facades) finds both through
// the engine. The bridge is always there and starts empty: the player registers the classes the
// platform offers. The push client is set by the player (DesktopPushClient on the desktop, a scripted
// client in tests). Main thread only.
#pragma once

#include <memory>

#include "engine/host/host_bridge.h"
#include "engine/host/push_client.h"

namespace engine {

class HostServices {
  public:
    HostServices() = default;
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    HostBridge& Bridge() { return bridge_; }

    // Replaces the client; listeners of the old one go with it.
    void SetPushClient(std::unique_ptr<PushClient> client) { push_ = std::move(client); }
    bool HasPushClient() const { return push_ != nullptr; }
    // Throws std::logic_error when no client was set.
    PushClient& Push();

  private:
    HostBridge bridge_;
    std::unique_ptr<PushClient> push_;
};

}  // namespace engine
