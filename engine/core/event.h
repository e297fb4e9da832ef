// Events with or without arguments.
//
// Listeners may be bound to an owner component: once the owner is destroyed the listener is skipped and
// dropped. Invoking iterates a snapshot, so listeners added or removed meanwhile do not disturb it.
// Main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {

template <class... Args>
class Event {
  public:
    using Listener = std::function<void(Args...)>;

    // A listener not bound to any component; returns an id for RemoveListener.
    uint64_t AddListener(Listener fn) { return Add(WeakRef<Component>(), false, std::move(fn)); }
    // A listener that lives as long as `owner`.
    uint64_t AddListener(Component& owner, Listener fn) {
        return Add(WeakRef<Component>(owner), true, std::move(fn));
    }
    template <class C>
    uint64_t AddListener(C& owner, void (C::*method)(Args...)) {
        C* self = &owner;
        return Add(WeakRef<Component>(owner), true, [self, method](Args... a) { (self->*method)(a...); });
    }
    void RemoveListener(uint64_t id) {
        listeners_.erase(
            std::remove_if(listeners_.begin(), listeners_.end(), [&](auto& l) { return l.id == id; }),
            listeners_.end());
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t ListenerCount() const { return listeners_.size(); }

    void Invoke(Args... args) {
        auto snapshot = listeners_;
        bool sawDead = false;
        for (auto& l : snapshot) {
            if (l.bound && l.owner.IsNone()) {
                sawDead = true;
                continue;
            }
            l.fn(args...);
        }
        if (sawDead) {
            listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                            [](auto& l) { return l.bound && l.owner.IsNone(); }),
                             listeners_.end());
        }
    }

  private:
    struct Entry {
        uint64_t id;
        WeakRef<Component> owner;
        bool bound;
        Listener fn;
    };
    uint64_t Add(WeakRef<Component> owner, bool bound, Listener fn) {
        uint64_t id = nextId_++;
        listeners_.push_back(Entry{id, std::move(owner), bound, std::move(fn)});
        return id;
    }
    std::vector<Entry> listeners_;
    uint64_t nextId_ = 1;
};

}  // namespace engine
