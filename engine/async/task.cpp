/*
 * Settles the shared state of a task and wakes its waiters. A result, an escaped error or the
 * destruction of the frame all lead to `Finish`, which sets the final status once and posts one
 * job to the main queue to resume the waiters. A scope holds weak references to states and, on
 * closing, destroys the frames of unfinished tasks, whose promise destructor then settles them as
 * cancelled.
 */
#include "engine/async/task.h"

#include <typeinfo>

#include "engine/core/log.h"
#include "engine/core/type_name.h"

namespace engine {

std::string DescribeError(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ReadableTypeName(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "unknown error (not derived from std::exception)";
    }
}

namespace detail {

TaskStateBase::TaskStateBase() {
    if (auto* rt = TryCurrentRuntime()) {
        log_ = rt->LogHandle();
    }
}

TaskStateBase::~TaskStateBase() {
    // Cancelled tasks end silently. The log is held weakly, so a state that outlives it writes
    // nothing.
    if (status_ == TaskStatus::Failed && !observed_) {
        if (auto log = log_.lock()) {
            std::string who = name.empty() ? std::string("a task") : "task " + name;
            log->Error("Unhandled error in " + who + " that nobody awaited: " + DescribeError(error_));
        }
    }
}

void TaskStateBase::Rethrow() const {
    if (error_) {
        std::rethrow_exception(error_);
    }
    throw std::logic_error("task has no error to rethrow");
}

void TaskStateBase::Fail(std::exception_ptr error) {
    TaskStatus status = TaskStatus::Failed;
    try {
        // Rethrowing is how the stored error's type is tested: `OperationCancelled` gives
        // Cancelled, anything else Failed.
        std::rethrow_exception(error);
    } catch (const OperationCancelled&) {
        status = TaskStatus::Cancelled;
    } catch (...) {
    }
    error_ = std::move(error);
    Finish(status);
}

void TaskStateBase::FinishSucceeded() {
    Finish(TaskStatus::Succeeded);
}

void TaskStateBase::Abandon() {
    if (IsDone()) {
        return;
    }
    error_ = std::make_exception_ptr(OperationCancelled("The task was stopped before it finished."));
    Finish(TaskStatus::Cancelled);
}

void TaskStateBase::Finish(TaskStatus status) {
    if (IsDone()) {
        return;
    }
    status_ = status;
    frame = nullptr;
    if (waiters_.Empty()) {
        return;
    }
    auto* rt = TryCurrentRuntime();
    if (!rt) {
        return;  // shutting down: nobody is left to resume
    }
    // Resume awaiters from the queue, in the order they started waiting; one may destroy another,
    // which unlinks it, so pop one at a time.
    rt->GetQueue().Post([self = shared_from_this()] {
        while (WaitNode* node = self->waiters_.PopFront()) {
            node->handle.resume();
        }
    });
}

TaskPromiseBase::~TaskPromiseBase() {
    runtime_->UnregisterFrame(frameNode_);
    if (base_) {
        base_->frame = nullptr;
        if (!settledOnDestroy_) {
            // Also reached after a normal end, because the frame destroys itself at final suspend;
            // `Abandon` then returns at once since the status is already set.
            base_->Abandon();
        } else if (settledError_) {
            base_->Fail(settledError_);
        } else {
            base_->FinishSucceeded();
        }
    }
}

}  // namespace detail

void TaskScope::Add(const std::shared_ptr<detail::TaskStateBase>& state) {
    if (state->IsDone()) {
        return;
    }
    // Drop entries of finished tasks so a long-lived scope does not accumulate them.
    std::erase_if(tasks_, [](auto& w) {
        auto s = w.lock();
        return !s || s->IsDone();
    });
    tasks_.push_back(state);
}

void TaskScope::Close() {
    // Destroying a frame runs destructors that may reach this scope again, so the loop walks a
    // local list.
    auto held = std::move(tasks_);
    tasks_.clear();
    for (auto& weak : held) {
        if (auto state = weak.lock(); state && !state->IsDone() && state->frame) {
            state->frame.destroy();
        }
    }
}

size_t TaskScope::Count() const {
    size_t n = 0;
    for (auto& weak : tasks_) {
        // Finished tasks stay listed until the next `Add`, so they are skipped here.
        if (auto state = weak.lock(); state && !state->IsDone()) {
            ++n;
        }
    }
    return n;
}

}  // namespace engine
