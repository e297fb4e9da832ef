// The engine's objects and weak references.
//
// Every engine object (scene object, component, texture) carries a small shared life record. A `WeakRef<T>`
// holds that record and a raw pointer; it resolves to the object only while the record says the object
// is alive, so a reference to something destroyed reads as none instead of dangling. Destruction marks
// the record at once (the object stops counting from that call on), even where the memory is released
// later, at the end of the frame. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace engine {

namespace detail {
struct Life {
    bool alive = true;
};
}  // namespace detail

class Object {
  public:
    Object() : life_(std::make_shared<detail::Life>()) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { life_->alive = false; }

    // False once the object has been destroyed (or its destruction requested).
    bool IsAlive() const { return life_->alive; }

    // How the object is named in log lines and error messages.
    virtual std::string DebugName() const { return {}; }

  protected:
    // Called by owners when destruction is requested; the object counts as none from here on.
    void MarkDestroyed() { life_->alive = false; }

  private:
    template <class T>
    friend class WeakRef;
    std::shared_ptr<detail::Life> life_;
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
            life_ = static_cast<const Object*>(object)->life_;
        }
    }
    WeakRef(T& object) : WeakRef(&object) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> WeakRef(const WeakRef<U>& other)
        : ptr_(other.ptr_), life_(other.life_) {}

    T* Get() const { return (life_ && life_->alive) ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsNone() const { return Get() == nullptr; }
    void Reset() {
        ptr_ = nullptr;
        life_.reset();
    }

    // Identity comparison, also for references whose object has died.
    friend bool operator==(const WeakRef& a, const WeakRef& b) {
        return a.ptr_ == b.ptr_ && a.life_ == b.life_;
    }
    friend bool operator==(const WeakRef& a, std::nullptr_t) { return a.IsNone(); }

  private:
    template <class U>
    friend class WeakRef;
    T* ptr_ = nullptr;
    std::shared_ptr<detail::Life> life_;
};

}  // namespace engine
