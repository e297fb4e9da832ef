// Services that the frame's owner offers to the code of its thread.
//
// The owner binds each one while it lives, the way the asynchronous runtime is bound, so that code
// with no other way in finds it without naming the owner: a texture finds the frame loop, a request
// finds its HTTP client. A binding may create its service on first use. Main thread only.
#pragma once

#include <functional>
#include <utility>

namespace engine {

template <class T>
class ThreadService {
  public:
    using Source = std::function<T&()>;

    // The calling thread's service, or null when none is bound.
    static T* TryCurrent() { return source_ ? &source_() : nullptr; }

    // Binds a service to the calling thread until destroyed, then restores the earlier binding.
    class Binding {
      public:
        explicit Binding(Source source) : previous_(std::exchange(source_, std::move(source))) {}
        explicit Binding(T& service) : Binding([&service]() -> T& { return service; }) {}
        ~Binding() { source_ = std::move(previous_); }
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

      private:
        Source previous_;
    };

  private:
    static inline thread_local Source source_;
};

}  // namespace engine
