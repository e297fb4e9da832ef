// Cancellation: a source, its tokens, and registrations.
//
// A source requests cancellation once; every token made from it sees the request. Code observes it only
// where it looks (delays, file work, the download poll). A registration runs its callback on the thread
// that cancels (the main thread) and, once destroyed, guarantees the callback will not run afterwards.
// Cancel() runs every callback still registered exactly once, whatever an earlier one does: one may
// dispose others (they are skipped), destroy the source, or throw. Errors are logged as unhandled after
// all callbacks have run; Cancel() itself never throws. The flag itself may be read from worker threads;
// everything else is main thread only (checked in debug builds).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/async/thread_affinity.h"

namespace engine {

// Thrown where cancellation is observed; tasks that end with it count as cancelled, not failed.
class OperationCancelled : public std::runtime_error {
  public:
    OperationCancelled() : std::runtime_error("The operation was canceled.") {}
    explicit OperationCancelled(const std::string& what) : std::runtime_error(what) {}
};

namespace detail {
struct CancellationState {
    std::atomic<bool> requested{false};
    // Main thread only.
    struct Callback {
        uint64_t id;
        std::function<void()> fn;
    };
    std::vector<Callback> callbacks;
    uint64_t nextId = 1;
    bool dispatching = false;  // Cancel() is running the callbacks: disposal empties an entry in place
    ThreadAffinity thread;
};
}  // namespace detail

class CancellationRegistration;

class CancellationToken {
  public:
    // A token that is never cancelled.
    CancellationToken() = default;

    bool IsCancellationRequested() const { return state_ && state_->requested.load(); }
    bool CanBeCancelled() const { return state_ != nullptr; }
    // Throws OperationCancelled when cancellation has been requested.
    void ThrowIfCancellationRequested() const;

    // Runs `callback` when cancellation is requested (at once if it already was). Main thread only.
    [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;

  private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::CancellationState> state_;
};

class CancellationRegistration {
  public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&& other) noexcept { *this = std::move(other); }
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    ~CancellationRegistration() { Dispose(); }
    void Dispose();

  private:
    friend class CancellationToken;
    std::weak_ptr<detail::CancellationState> state_;
    uint64_t id_ = 0;
};

class CancellationSource {
  public:
    CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}
    CancellationSource(const CancellationSource&) = delete;
    CancellationSource& operator=(const CancellationSource&) = delete;

    CancellationToken Token() const { return CancellationToken(state_); }
    bool IsCancellationRequested() const { return state_->requested.load(); }
    // Requests cancellation and runs the registered callbacks, once. Main thread only.
    void Cancel() noexcept;

  private:
    std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace engine
