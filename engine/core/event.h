// Events with or without arguments.
//
// Listeners may be bound to an owner component: once the owner is destroyed the listener is skipped and
// dropped. Invoking iterates a snapshot, so listeners added or removed meanwhile do not disturb it. The
// snapshot is shared, not copied: the list is copied only when it changes while a dispatch holds it, so
// an event with ten thousand listeners costs no allocation per invocation. Main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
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
        auto& list = Mutable();
        list.erase(std::remove_if(list.begin(), list.end(), [&](auto& l) { return l.id == id; }), list.end());
    }
    void RemoveAllListeners() { Mutable().clear(); }
    size_t ListenerCount() const { return listeners_ ? listeners_->size() : 0; }

    void Invoke(Args... args) {
        if (!listeners_) {
            return;
        }
        std::shared_ptr<const List> snapshot = listeners_;
        bool sawDead = false;
        for (auto& l : *snapshot) {
            if (l.bound && l.owner.IsNone()) {
                sawDead = true;
                continue;
            }
            l.fn(args...);
        }
        if (sawDead) {
            auto& list = Mutable();
            list.erase(
                std::remove_if(list.begin(), list.end(), [](auto& l) { return l.bound && l.owner.IsNone(); }),
                list.end());
        }
    }

  private:
    struct Entry {
        uint64_t id;
        WeakRef<Component> owner;
        bool bound;
        Listener fn;
    };
    using List = std::vector<Entry>;
    uint64_t Add(WeakRef<Component> owner, bool bound, Listener fn) {
        uint64_t id = nextId_++;
        Mutable().push_back(Entry{id, std::move(owner), bound, std::move(fn)});
        return id;
    }
    // The list to change: a copy of its own while a dispatch still iterates the current one.
    List& Mutable() {
        if (!listeners_) {
            listeners_ = std::make_shared<List>();
        } else if (listeners_.use_count() > 1) {
            listeners_ = std::make_shared<List>(*listeners_);
        }
        return *listeners_;
    }
    std::shared_ptr<List> listeners_;
    uint64_t nextId_ = 1;
};

}  // namespace engine
