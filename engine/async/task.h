// Task<T>: an eager asynchronous operation on the main thread.
//
// Calling a task function runs it at once up to its first real wait. It ends with a value, an error, or
// as cancelled (an OperationCancelled error, which callers can tell apart). Any number of coroutines may
// await one task; they are resumed from the main queue in the order they started waiting, never from
// inside the call that completed it. Awaiting a finished task does not suspend.
//
// Lifetimes: the coroutine frame lives until the body ends, independent of the Task handles; a handle
// only shares the result. A frame still suspended when the engine shuts down is destroyed then and its
// task ends as cancelled. `OwnedBy(scope)` gives a fire-and-forget task to a TaskScope (a component
// holds one): when the scope closes the frame is destroyed and the task ends as cancelled, so it is never
// resumed into an owner that is gone. An error that nobody ever observes is written to the log as an
// unhandled error when the last reference to the result goes away.
#pragma once

#include <cassert>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/async/cancellation.h"
#include "engine/async/runtime.h"
#include "engine/async/task_scope.h"
#include "engine/async/wait_list.h"

namespace engine {

enum class TaskStatus { Running, Succeeded, Failed, Cancelled };

// The text an error renders as in log lines: its type and message.
std::string DescribeError(const std::exception_ptr& error);

namespace detail {

class TaskStateBase : public std::enable_shared_from_this<TaskStateBase> {
  public:
    TaskStateBase();
    virtual ~TaskStateBase();

    TaskStatus Status() const { return status_; }
    bool IsDone() const { return status_ != TaskStatus::Running; }
    const std::exception_ptr& Error() const { return error_; }
    void MarkObserved() { observed_ = true; }

    void AddWaiter(WaitNode& node) { waiters_.PushBack(node); }

    // Called by the promise, on the main thread.
    void Fail(std::exception_ptr error);
    void FinishSucceeded();
    // The frame was destroyed before it finished.
    void Abandon();

    // Frame handle while the body runs; used to destroy bound tasks.
    std::coroutine_handle<> frame;
    std::string name;  // for the unhandled-error line

    // Throws the stored error (the cancellation error for a cancelled task).
    void Rethrow() const;

  private:
    void Finish(TaskStatus status);

    TaskStatus status_ = TaskStatus::Running;
    std::exception_ptr error_;
    WaitList waiters_;
    bool observed_ = false;
    std::weak_ptr<Log> log_;
};

template <class T>
class TaskState final : public TaskStateBase {
  public:
    std::optional<T> value;
    bool valueTaken = false;  // move-only results
};

template <>
class TaskState<void> final : public TaskStateBase {};

template <class T>
class TaskAwaiter {
  public:
    explicit TaskAwaiter(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {
        if (!state_) {
            throw std::logic_error("awaiting an empty Task: the task was never started");
        }
    }
    bool await_ready() const noexcept { return state_->IsDone(); }
    void await_suspend(std::coroutine_handle<> h) {
        node_.handle = h;
        state_->AddWaiter(node_);
    }
    decltype(auto) await_resume() {
        state_->MarkObserved();
        if (state_->Status() != TaskStatus::Succeeded) {
            state_->Rethrow();
        }
        if constexpr (std::is_void_v<T>) {
            return;
        } else if constexpr (std::is_copy_constructible_v<T>) {
            return T(*state_->value);  // every awaiter gets its own copy
        } else {
            // A move-only result has one owner: the first awaiter to resume takes it.
            if (state_->valueTaken) {
                throw std::logic_error(
                    "the move-only result of this task was already taken by another awaiter; share the "
                    "result through one awaiter instead");
            }
            state_->valueTaken = true;
            return T(std::move(*state_->value));
        }
    }

  private:
    std::shared_ptr<TaskState<T>> state_;
    WaitNode node_;
};

class TaskPromiseBase {
  public:
    TaskPromiseBase() { CurrentRuntime().RegisterFrame(frameNode_); }
    ~TaskPromiseBase();
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { base_->Fail(std::current_exception()); }
    // For an awaiter that is a Task<void>'s last step and whose operation has really ended while the frame
    // is being destroyed (a file write that reached its rename): the task then ends with that outcome
    // (succeeded for no error) instead of as cancelled.
    void SettleOnDestroy(std::exception_ptr error) {
        settledOnDestroy_ = true;
        settledError_ = std::move(error);
    }

  protected:
    void Attach(std::shared_ptr<TaskStateBase> state, std::coroutine_handle<> h) {
        base_ = std::move(state);
        base_->frame = h;
        frameNode_.frame = h;
    }
    std::shared_ptr<TaskStateBase> base_;
    FrameNode frameNode_;
    AsyncRuntime* runtime_ = &CurrentRuntime();
    bool settledOnDestroy_ = false;
    std::exception_ptr settledError_;
};

}  // namespace detail

template <class T = void>
class Task;

namespace detail {
template <class T>
class TaskPromise final : public TaskPromiseBase {
  public:
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        state_->value.emplace(std::forward<U>(v));
        state_->FinishSucceeded();
    }

  private:
    std::shared_ptr<TaskState<T>> state_;
};

template <>
class TaskPromise<void> final : public TaskPromiseBase {
  public:
    Task<void> get_return_object();
    void return_void() { state_->FinishSucceeded(); }

  private:
    std::shared_ptr<TaskState<void>> state_;
};
}  // namespace detail

template <class T>
class Task {
  public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task() = default;

    // A task that has already ended.
    template <class U = T>
    requires(!std::is_void_v<U>) static Task FromResult(U value) {
        Task t(std::make_shared<detail::TaskState<T>>());
        t.state_->value.emplace(std::move(value));
        t.state_->FinishSucceeded();
        return t;
    }
    static Task FromError(std::exception_ptr error) {
        Task t(std::make_shared<detail::TaskState<T>>());
        t.state_->Fail(std::move(error));
        return t;
    }

    bool IsValid() const { return state_ != nullptr; }
    bool IsDone() const { return state_ && state_->IsDone(); }
    TaskStatus Status() const { return state_ ? state_->Status() : TaskStatus::Running; }
    bool IsSucceeded() const { return Status() == TaskStatus::Succeeded; }
    bool IsFailed() const { return state_ && state_->Status() == TaskStatus::Failed; }
    bool IsCancelled() const { return state_ && state_->Status() == TaskStatus::Cancelled; }

    // The error of a failed or cancelled task; marks it as observed.
    std::exception_ptr Error() const {
        if (!state_) {
            return nullptr;
        }
        state_->MarkObserved();
        return state_->Error();
    }

    // The value of a finished task; rethrows its error. Throws std::logic_error while running.
    decltype(auto) Result() const {
        if (!IsDone()) {
            throw std::logic_error("Task::Result() called on a task that has not finished; co_await it");
        }
        state_->MarkObserved();
        if (state_->Status() != TaskStatus::Succeeded) {
            state_->Rethrow();
        }
        if constexpr (!std::is_void_v<T>) {
            return static_cast<const T&>(*state_->value);
        }
    }

    // Destroys this task's frame when the scope closes (the task then ends as cancelled).
    Task& OwnedBy(TaskScope& scope) {
        if (state_) {
            scope.Add(state_);
        }
        return *this;
    }

    // Names the task in an unhandled-error line.
    Task& Named(std::string name) {
        if (state_) {
            state_->name = std::move(name);
        }
        return *this;
    }

    detail::TaskAwaiter<T> operator co_await() const { return detail::TaskAwaiter<T>(state_); }

    friend bool operator==(const Task& a, const Task& b) { return a.state_ == b.state_; }

  private:
    friend class detail::TaskPromise<T>;
    explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
    state_ = std::make_shared<TaskState<T>>();
    Attach(state_, std::coroutine_handle<TaskPromise>::from_promise(*this));
    return Task<T>(state_);
}

inline Task<void> TaskPromise<void>::get_return_object() {
    state_ = std::make_shared<TaskState<void>>();
    Attach(state_, std::coroutine_handle<TaskPromise>::from_promise(*this));
    return Task<void>(state_);
}
}  // namespace detail

}  // namespace engine
