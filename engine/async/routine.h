// Stepped routines and the waits coroutines use.
//
// A routine is a coroutine owned by a component (`Component::StartRoutine`): its first step runs at once,
// it resumes after each wait, and its frame is destroyed when the component's object is deactivated, the
// component's destruction is requested (`Destroy`), or `StopAllRoutines` is called. A routine stopped while
// one of its own steps runs is destroyed at its next wait. An error that escapes a routine is logged as
// unhandled.
//
// Waits (usable in routines and tasks): `NextFrame`, `WaitSeconds` (scaled time), `WaitUntil`, any Task,
// and `Delay` (a task: unscaled milliseconds, cancellable by a token).
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/async/cancellation.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace engine {

namespace detail {
class RoutineSet;
}

// Resumes at the next frame's wait step.
class NextFrame {
  public:
    NextFrame() = default;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        node_.handle = h;
        CurrentRuntime().WaitNextFrame(node_);
    }
    void await_resume() const noexcept {}

  private:
    static detail::AsyncRuntime& CurrentRuntime() { return detail::CurrentRuntime(); }
    detail::WaitNode node_;
};

// Resumes once the given scaled time has passed: a negative or NaN time as a zero one, +inf never.
class WaitSeconds {
  public:
    explicit WaitSeconds(double seconds) : seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto& rt = detail::CurrentRuntime();
        node_.handle = h;
        node_.scaled = true;
        rt.AddTimer(node_, seconds_);
    }
    void await_resume() const noexcept {}

  private:
    double seconds_;
    detail::TimerNode node_;
};

// Resumes in the first frame step in which the condition holds (at once when it already does). A
// condition that throws ends the wait with that error, thrown where the coroutine waits. A condition may
// stop its own routine; the routine then ends there.
class WaitUntil {
  public:
    explicit WaitUntil(std::function<bool()> condition) { node_.condition = std::move(condition); }
    bool await_ready() const { return node_.condition(); }
    void await_suspend(std::coroutine_handle<> h) {
        node_.handle = h;
        detail::CurrentRuntime().WaitCondition(node_);
    }
    void await_resume() {
        if (node_.error) {
            std::rethrow_exception(std::exchange(node_.error, nullptr));
        }
    }

  private:
    detail::ConditionNode node_;
};

// Waits the given unscaled time; ends as cancelled as soon as the token is cancelled (checked also
// before it starts).
Task<void> Delay(std::chrono::milliseconds duration, CancellationToken token = {});

class Routine {
  public:
    class promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Routine& operator=(Routine&&) = delete;
    ~Routine() {
        if (handle_) {
            handle_.destroy();  // never started
        }
    }

  private:
    friend class detail::RoutineSet;
    explicit Routine(Handle h) : handle_(h) {}
    Handle Release() { return std::exchange(handle_, nullptr); }
    Handle handle_;
};

namespace detail {

template <class A>
decltype(auto) GetAwaiter(A&& a) {
    if constexpr (requires { std::forward<A>(a).operator co_await(); }) {
        return std::forward<A>(a).operator co_await();
    } else {
        return std::forward<A>(a);
    }
}

template <class Inner>
class RoutineAwait;

}  // namespace detail

class Routine::promise_type {
  public:
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        void await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;

    template <class A>
    auto await_transform(A&& awaitable) {
        using Inner = std::remove_cvref_t<decltype(detail::GetAwaiter(std::forward<A>(awaitable)))>;
        return detail::RoutineAwait<Inner>(detail::GetAwaiter(std::forward<A>(awaitable)), *this);
    }

  private:
    friend class detail::RoutineSet;
    template <class Inner>
    friend class detail::RoutineAwait;
    detail::RoutineSet* owner_ = nullptr;
    bool running_ = false;
    bool stopRequested_ = false;
};

namespace detail {

// Marks the routine as suspended or running around each wait, and destroys a routine that was stopped
// while it ran, at its next wait.
template <class Inner>
class RoutineAwait {
  public:
    RoutineAwait(Inner inner, Routine::promise_type& promise)
        : inner_(std::move(inner)), promise_(&promise) {}

    bool await_ready() {
        if (promise_->stopRequested_) {
            return false;
        }
        // The check itself (a WaitUntil condition) may stop this routine: then it ends here too.
        return inner_.await_ready() && !promise_->stopRequested_;
    }

    bool await_suspend(Routine::Handle h) {
        if (promise_->stopRequested_) {
            h.destroy();  // this awaiter lives in the frame: touch nothing after this
            return true;
        }
        promise_->running_ = false;
        using R = decltype(inner_.await_suspend(h));
        if constexpr (std::is_void_v<R>) {
            inner_.await_suspend(h);
            return true;
        } else {
            static_assert(std::is_same_v<R, bool>,
                          "routine waits must return void or bool from await_suspend");
            bool suspended = inner_.await_suspend(h);
            if (!suspended) {
                promise_->running_ = true;
            }
            return suspended;
        }
    }

    decltype(auto) await_resume() {
        promise_->running_ = true;
        return inner_.await_resume();
    }

  private:
    Inner inner_;
    Routine::promise_type* promise_;
};

// The routines of one component.
class RoutineSet {
  public:
    RoutineSet() = default;
    RoutineSet(const RoutineSet&) = delete;
    RoutineSet& operator=(const RoutineSet&) = delete;
    ~RoutineSet() { StopAll(); }

    // Runs the first step at once. `ownerName` names the component in an unhandled-error line.
    void Start(Routine routine, std::string ownerName);
    void StopAll();
    size_t Count() const { return handles_.size(); }

  private:
    friend class Routine::promise_type;
    void Remove(Routine::Handle h);
    std::vector<Routine::Handle> handles_;
    std::string ownerName_;
};

}  // namespace detail
}  // namespace engine
