// What the engine offers of its host: the bridge to the host runtime and the push service client.
//
// One per engine, bound to its thread (Current), so that code with no other way in (static facades)
// finds both. The bridge is always there and starts empty: the player registers the classes its
// platform offers. The push client is set by the player (its platform's client, a scripted one in
// tests). Main thread only.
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

    // The calling thread's host services; throws std::logic_error when none are bound.
    static HostServices& Current();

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
