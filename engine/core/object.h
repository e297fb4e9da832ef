// The engine's objects and weak references.
//
// Every engine object (scene object, component, texture) can hand out a small life record. A `WeakRef<T>`
// holds that record and a raw pointer; it resolves to the object only while the record says the object
// is alive, so a reference to something destroyed reads as none instead of dangling. Destruction marks
// the record at once (the object stops counting from that call on), even where the memory is released
// later, at the end of the frame. The record is made on the first reference only, since most objects of
// a large tree are never referenced, and it is counted without atomics: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

namespace detail {
struct Life {
    bool alive = true;
    // The object itself while it lives, and each reference.
    uint32_t holders = 1;
};

// A counted hold on a life record.
class LifeHold {
  public:
    LifeHold() = default;
    explicit LifeHold(Life* life) : life_(life) {
        if (life_) {
            ++life_->holders;
        }
    }
    LifeHold(const LifeHold& other) : LifeHold(other.life_) {}
    LifeHold(LifeHold&& other) noexcept : life_(std::exchange(other.life_, nullptr)) {}
    LifeHold& operator=(LifeHold other) noexcept {
        std::swap(life_, other.life_);
        return *this;
    }
    ~LifeHold() { Release(life_); }

    static void Release(Life* life) {
        if (life && --life->holders == 0) {
            delete life;
        }
    }
    Life* Get() const { return life_; }
    void Reset() { LifeHold().swap(*this); }
    void swap(LifeHold& other) noexcept { std::swap(life_, other.life_); }

  private:
    Life* life_ = nullptr;
};
}  // namespace detail

class Object {
  public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() {
        MarkDestroyed();
        detail::LifeHold::Release(life_);
    }

    // False once the object has been destroyed (or its destruction requested).
    bool IsAlive() const { return alive_; }

    // How the object is named in log lines and error messages.
    virtual std::string DebugName() const { return {}; }

  protected:
    // Called by owners when destruction is requested; the object counts as none from here on.
    void MarkDestroyed() {
        alive_ = false;
        if (life_) {
            life_->alive = false;
        }
    }

  private:
    template <class T>
    friend class WeakRef;
    detail::Life* LifeRecord() const {
        if (!life_) {
            life_ = new detail::Life{alive_, 1};
        }
        return life_;
    }

    mutable detail::Life* life_ = nullptr;
    bool alive_ = true;
};

// Weak reference to an engine object; none once the object is destroyed.
template <class T>
class WeakRef {
  public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) {}
    WeakRef(T* object) {
        if (object) {
            ptr_ = object;
            life_ = detail::LifeHold(static_cast<const Object*>(object)->LifeRecord());
        }
    }
    WeakRef(T& object) : WeakRef(&object) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> WeakRef(const WeakRef<U>& other)
        : ptr_(other.ptr_), life_(other.life_) {}

    T* Get() const { return (life_.Get() && life_.Get()->alive) ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsNone() const { return Get() == nullptr; }
    void Reset() {
        ptr_ = nullptr;
        life_.Reset();
    }

    // Identity comparison, also for references whose object has died.
    friend bool operator==(const WeakRef& a, const WeakRef& b) {
        return a.ptr_ == b.ptr_ && a.life_.Get() == b.life_.Get();
    }
    friend bool operator==(const WeakRef& a, std::nullptr_t) { return a.IsNone(); }

  private:
    template <class U>
    friend class WeakRef;
    T* ptr_ = nullptr;
    detail::LifeHold life_;
};

}  // namespace engine
