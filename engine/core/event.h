// Events with or without arguments.
//
// Listeners may be bound to an owner component: once the owner is destroyed the listener is skipped and
// dropped. Invoking iterates a snapshot, so a listener added meanwhile waits for the next dispatch, and
// one removed meanwhile (or whose owner is destroyed meanwhile) is skipped. A listener may even destroy
// the object that holds the event: the dispatch keeps the listener list alive until it returns. Main
// thread only (checked in debug builds).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "engine/async/thread_affinity.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {

template <class... Args>
class Event {
  public:
    using Listener = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    // Destroyed during its own dispatch: the listeners not yet called are skipped.
    ~Event() {
        for (auto& e : state_->entries) {
            e->removed = true;
        }
    }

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
        thread_.Check("Event::RemoveListener");
        std::erase_if(state_->entries, [&](const auto& e) {
            if (e->id != id) {
                return false;
            }
            e->removed = true;
            return true;
        });
    }
    void RemoveAllListeners() {
        thread_.Check("Event::RemoveAllListeners");
        for (auto& e : state_->entries) {
            e->removed = true;
        }
        state_->entries.clear();
    }
    size_t ListenerCount() const { return state_->entries.size(); }

    void Invoke(Args... args) {
        thread_.Check("Event::Invoke");
        if (state_->entries.empty()) {
            return;
        }
        // A listener may destroy this event's holder: work on a list kept alive for the call.
        std::shared_ptr<State> state = state_;
        auto snapshot = state->entries;
        bool sawDead = false;
        for (auto& e : snapshot) {
            if (e->removed) {
                continue;
            }
            if (e->bound && e->owner.IsNone()) {
                sawDead = true;
                continue;
            }
            e->fn(args...);  // the snapshot keeps `e` alive even if it removes itself
        }
        if (sawDead) {
            std::erase_if(state->entries, [](const auto& e) {
                bool dead = e->bound && e->owner.IsNone();
                e->removed = e->removed || dead;
                return dead;
            });
        }
    }

  private:
    struct Entry {
        uint64_t id;
        WeakRef<Component> owner;
        bool bound;
        bool removed = false;
        Listener fn;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
        uint64_t nextId = 1;
    };
    uint64_t Add(WeakRef<Component> owner, bool bound, Listener fn) {
        thread_.Check("Event::AddListener");
        uint64_t id = state_->nextId++;
        state_->entries.push_back(
            std::make_shared<Entry>(Entry{id, std::move(owner), bound, false, std::move(fn)}));
        return id;
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
    detail::ThreadAffinity thread_;
};

}  // namespace engine
