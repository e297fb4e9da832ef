// Events with or without arguments.
//
// Listeners may be bound to an owner component: once the owner is destroyed the listener is skipped and
// dropped. Invoking iterates the listeners there were when it began, so a listener added meanwhile waits
// for the next dispatch that begins after the outermost one has ended, and one removed meanwhile (or
// whose owner is destroyed meanwhile) is skipped. A listener may even destroy
// the object that holds the event: the dispatch keeps the listener list alive until it returns. Main
// thread only (checked in debug builds).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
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
            e.removed = true;
        }
    }

    // A listener not bound to any component; returns an id for RemoveListener.
    uint64_t AddListener(Listener fn) {
        Entry e = NewEntry(WeakRef<Component>(), false);
        new (e.storage) Listener(std::move(fn));
        e.call = &CallFunction;
        e.holdsFunction = true;
        return Add(std::move(e));
    }
    // A listener that lives as long as `owner`.
    uint64_t AddListener(Component& owner, Listener fn) {
        Entry e = NewEntry(WeakRef<Component>(owner), true);
        new (e.storage) Listener(std::move(fn));
        e.call = &CallFunction;
        e.holdsFunction = true;
        return Add(std::move(e));
    }
    // A method of `owner`: kept in the entry itself (no allocation of its own), since a list of
    // thousands of cards subscribes each card.
    template <class C>
    uint64_t AddListener(C& owner, void (C::*method)(Args...)) {
        static_assert(sizeof(method) <= sizeof(Entry::storage));
        Entry e = NewEntry(WeakRef<Component>(owner), true);
        std::memcpy(e.storage, &method, sizeof(method));
        e.call = &CallMethod<C>;
        return Add(std::move(e));
    }
    void RemoveListener(uint64_t id) {
        thread_.Check("Event::RemoveListener");
        State& s = *state_;
        std::vector<Entry> none;
        for (auto* list : {&s.entries, s.added ? s.added.get() : &none}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (it->id != id || it->removed) {
                    continue;
                }
                it->removed = true;
                if (s.dispatching == 0 || list != &s.entries) {
                    list->erase(it);  // not running: nothing calls it now
                } else {
                    s.tidy = true;
                }
                return;
            }
        }
    }
    void RemoveAllListeners() {
        thread_.Check("Event::RemoveAllListeners");
        State& s = *state_;
        for (auto& e : s.entries) {
            e.removed = true;
        }
        s.added.reset();
        if (s.dispatching == 0) {
            s.entries.clear();
        } else {
            s.tidy = true;
        }
    }
    size_t ListenerCount() const {
        size_t n = 0;
        for (const auto& e : state_->entries) {
            n += e.removed ? 0 : 1;
        }
        return n + (state_->added ? state_->added->size() : 0);
    }

    void Invoke(Args... args) {
        thread_.Check("Event::Invoke");
        if (state_->entries.empty()) {
            return;
        }
        // A listener may destroy this event's holder: work on a list kept alive for the call. The list
        // does not move meanwhile: listeners added during a dispatch wait in `added`, and removed ones
        // are only marked, so that a running listener stays where it is until the outermost dispatch ends.
        std::shared_ptr<State> state = state_;
        ++state->dispatching;
        const size_t n = state->entries.size();
        for (size_t i = 0; i < n; ++i) {
            Entry& e = state->entries[i];
            if (e.removed) {
                continue;
            }
            if (e.bound && e.owner.IsNone()) {
                state->tidy = true;
                continue;
            }
            e.call(e, args...);
        }
        if (--state->dispatching == 0) {
            state->Settle();
        }
    }

  private:
    struct Entry {
        uint64_t id = 0;
        WeakRef<Component> owner;
        void (*call)(Entry&, Args...) = nullptr;
        bool bound = false;
        bool removed = false;
        bool holdsFunction = false;  // the storage holds a Listener (else a method)
        // A Listener, or a method of the owner.
        alignas(Listener) unsigned char storage[sizeof(Listener)];

        Entry() = default;
        Entry(Entry&& other) noexcept
            : id(other.id),
              owner(std::move(other.owner)),
              call(other.call),
              bound(other.bound),
              removed(other.removed),
              holdsFunction(other.holdsFunction) {
            if (holdsFunction) {
                new (storage) Listener(std::move(*other.Function()));
            } else {
                std::memcpy(storage, other.storage, sizeof(storage));
            }
        }
        Entry& operator=(Entry&& other) noexcept {
            if (this != &other) {
                this->~Entry();
                new (this) Entry(std::move(other));
            }
            return *this;
        }
        ~Entry() {
            if (holdsFunction) {
                Function()->~Listener();
            }
        }
        Listener* Function() { return std::launder(reinterpret_cast<Listener*>(storage)); }
    };
    struct State {
        std::vector<Entry> entries;
        std::unique_ptr<std::vector<Entry>> added;  // during a dispatch; made when one is added
        uint32_t nextId = 1;                        // small: every button holds an event
        uint16_t dispatching = 0;
        bool tidy = false;  // removed entries, or ones whose owner is gone, are still in the list

        void Settle() {
            if (tidy) {
                tidy = false;
                std::erase_if(entries,
                              [](const Entry& e) { return e.removed || (e.bound && e.owner.IsNone()); });
            }
            if (added) {
                for (auto& e : *added) {
                    entries.push_back(std::move(e));
                }
                added.reset();
            }
        }
    };

    // A listener that removes itself, or its event, still finishes its call: the entry stays until the
    // dispatch ends.
    static void CallFunction(Entry& e, Args... args) { (*e.Function())(args...); }
    template <class C>
    static void CallMethod(Entry& e, Args... args) {
        void (C::*method)(Args...);
        std::memcpy(&method, e.storage, sizeof(method));
        (static_cast<C*>(e.owner.Get())->*method)(args...);
    }

    Entry NewEntry(WeakRef<Component> owner, bool bound) {
        Entry e;
        e.owner = std::move(owner);
        e.bound = bound;
        return e;
    }
    uint64_t Add(Entry e) {
        thread_.Check("Event::AddListener");
        State& s = *state_;
        const uint64_t id = s.nextId++;
        e.id = id;
        if (s.dispatching > 0) {
            if (!s.added) {
                s.added = std::make_unique<std::vector<Entry>>();
            }
            s.added->push_back(std::move(e));
        } else {
            s.entries.push_back(std::move(e));
        }
        return id;
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
    detail::ThreadAffinity thread_;
};

}  // namespace engine
