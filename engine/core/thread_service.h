// Services that the frame's owner offers to the code of its thread.
//
// The owner binds each one while it lives, the way the asynchronous runtime is bound, so that code
// with no other way in finds it without naming the owner: a texture finds the frame loop, a request
// finds its HTTP client. A binding may create its service on first use. Main thread only.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

template <class T>
class ThreadService {
  public:
    using Source = std::function<T&()>;

    // The calling thread's service, or null when none is bound.
    static T* TryCurrent() { return source_ ? &source_() : nullptr; }
    // The calling thread's service; throws std::logic_error naming `what` when none is bound.
    static T& Require(const char* what) {
        if (!source_) {
            throw std::logic_error(std::string("no ") + what +
                                   " on this thread: it runs on the main thread of a running engine");
        }
        return source_();
    }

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
