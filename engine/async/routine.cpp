/*
 * Provides a cancellable timed wait and carries a component's routines from their first step to
 * the destruction of their frames. A delay ends through its timer or its token, and each path
 * disarms the other so the coroutine resumes once. A routine that finishes leaves its set and
 * frees its own frame; stopping cuts that link first.
 */
#include "engine/async/routine.h"

#include <algorithm>

#include "engine/core/log.h"

namespace engine {

namespace {

// Timer that also wakes early, through the queue, when its token is cancelled.
class DelayAwaiter {
  public:
    DelayAwaiter(std::chrono::milliseconds duration, CancellationToken token)
        : duration_(duration), token_(std::move(token)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> h) {
        auto& rt = detail::CurrentRuntime();
        node_.handle = h;
        node_.scaled = false;
        // The timer takes seconds: 1500 ms becomes 1.5.
        rt.AddTimer(node_, std::chrono::duration<double>(duration_).count());
        // Cancellation resumes from the queue, not inside Cancel(); `alive_` guards a frame destroyed
        // before the queued resumption runs.
        registration_ = token_.Register([this, h, &rt, alive = std::weak_ptr<bool>(alive_)] {
            // Off its list or heap, the timer cannot resume the same handle a second time.
            node_.Unlink();
            rt.GetQueue().Post([h, alive] {
                if (alive.lock()) {
                    h.resume();
                }
            });
        });
    }

    void await_resume() {
        registration_.Dispose();
        token_.ThrowIfCancellationRequested();
    }

  private:
    std::chrono::milliseconds duration_;
    CancellationToken token_;
    detail::TimerNode node_;
    CancellationRegistration registration_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

Task<void> Delay(std::chrono::milliseconds duration, CancellationToken token) {
    token.ThrowIfCancellationRequested();
    DelayAwaiter awaiter(duration, token);
    co_await awaiter;
}

void Routine::promise_type::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    // Null when StopAll() ran during the last step; with no further wait to end it, the frame is
    // freed below.
    if (p.owner_) {
        p.owner_->Remove(h);
    }
    h.destroy();
}

void Routine::promise_type::unhandled_exception() noexcept {
    std::string owner = owner_ ? owner_->ownerName_ : std::string();
    if (auto* rt = detail::TryCurrentRuntime()) {
        rt->GetLog().Error("Unhandled error in a routine of " + (owner.empty() ? std::string("?") : owner) +
                           ": " + DescribeError(std::current_exception()));
    }
}

namespace detail {

void RoutineSet::Start(Routine routine, std::string ownerName) {
    ownerName_ = std::move(ownerName);
    Routine::Handle h = routine.Release();
    if (!h) {
        return;
    }
    h.promise().owner_ = this;
    // No wait precedes the first step, so it is marked here; otherwise a StopAll() from inside it
    // would destroy a running frame.
    h.promise().running_ = true;
    handles_.push_back(h);
    h.resume();  // the frame may be gone after this
}

void RoutineSet::StopAll() {
    // Destroying a frame runs its locals' destructors, which may reach this set again, so the walk
    // uses its own list.
    auto handles = std::move(handles_);
    handles_.clear();
    for (auto h : handles) {
        auto& p = h.promise();
        // A routine still running may outlive the set and must not call Remove() on it.
        p.owner_ = nullptr;
        if (p.running_) {
            p.stopRequested_ = true;  // it is running now: destroyed at its next wait
        } else {
            h.destroy();
        }
    }
}

void RoutineSet::Remove(Routine::Handle h) {
    handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
}

}  // namespace detail
}  // namespace engine
