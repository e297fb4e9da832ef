// Internal to engine/io: the awaiter that runs one file job on the file service's runner
// (file_job_runner.h), and the phase its job and its frame settle between them.
//
// Threads. The job runs only its own work (a whole-file read or write), wherever the runner runs it, and
// then posts one job to the main queue; the awaiting coroutine is resumed from that posted job, on the
// main thread, so the task it belongs to completes there (never from inside Run, whatever the runner).
// Lifetimes: the job and the awaiter share a small state. The job writes its result into it before
// posting (the queue's lock orders that write before the main thread's read); `waiter` is main-thread
// only and is cleared by the awaiter's destructor, so a frame destroyed before the job finishes is never
// resumed (and a job that has not started yet is skipped). A runner that runs jobs on the main thread
// runs each to its end before anything else happens there, so the destructor's wait for a committing
// write only ever waits for a job on another thread.
#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/async/cancellation.h"
#include "engine/async/main_queue.h"
#include "engine/async/task.h"
#include "engine/io/file_job_runner.h"

namespace engine::detail {

// Where one job is, settled between the job and the awaiter's frame with compare-and-swap, so that a
// frame destroyed while its job runs and a write reaching its rename never both win:
// queued -> running -> (committing ->) done, or queued / running -> abandoned (the waiter went away; a
// queued job is skipped, a running write stops at its commit point).
class JobPhase {
  public:
    // The job: false when the job was abandoned before it started.
    bool TryStart() { return Move(kQueued, kRunning); }
    // The job, at a write's commit point: false when the waiter went away; the write must stop there.
    bool TryCommit() { return Move(kRunning, kCommitting); }
    // The job: its outcome is stored.
    void Finish() {
        phase_.store(kDone, std::memory_order_release);
        phase_.notify_all();
    }
    // Main thread, as the waiter goes away: true when the job will not change anything any more (it was
    // queued, or runs and has not committed). Otherwise it has committed: wait for Finish.
    bool TryAbandon() { return Move(kQueued, kAbandoned) || Move(kRunning, kAbandoned); }
    void WaitUntilDone() {
        for (int p = phase_.load(std::memory_order_acquire); p != kDone;
             p = phase_.load(std::memory_order_acquire)) {
            phase_.wait(p, std::memory_order_acquire);
        }
    }

  private:
    enum : int { kQueued, kRunning, kCommitting, kDone, kAbandoned };
    bool Move(int from, int to) {
        return phase_.compare_exchange_strong(from, to, std::memory_order_acq_rel);
    }
    std::atomic<int> phase_{kQueued};
};

template <class T>
struct FileJobState {
    // Written by the job before it posts (and before JobPhase::Finish); read on the main thread in the
    // posted job, or by a destroyed frame after WaitUntilDone.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    JobPhase phase;
    // Main thread only.
    std::coroutine_handle<> waiter;
};

// Awaiter for one job: `work(token, phase)` runs where the runner runs it; the token is checked before it
// starts (and the work itself checks it where it is sound: after a read, before a write's rename, where
// a write also asks `phase` for the commit).
//
// A frame destroyed while it waits here (its owner closed, or the engine shut down) is never resumed. A
// job not started yet is skipped; a read that runs is left to finish unseen; a write that runs stops at
// its commit point. A write that has already reached its rename completes: with `settlesTask` (a
// Task<void> whose last step this is) the destruction waits for it, and the task ends with what happened,
// succeeded or failed, never cancelled.
template <class T>
class FileJob {
  public:
    using Work = std::function<T(const CancellationToken&, JobPhase&)>;

    FileJob(FileJobRunner& runner, CancellationToken token, Work work, bool settlesTask = false)
        : runner_(&runner),
          token_(std::move(token)),
          work_(std::move(work)),
          state_(std::make_shared<FileJobState<T>>()),
          settlesTask_(settlesTask) {}
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    ~FileJob() {
        // Still suspended here: the awaiting frame is being destroyed.
        bool destroyedWhileWaiting = state_->waiter != nullptr;
        state_->waiter = nullptr;
        if (state_->phase.TryAbandon() || !destroyedWhileWaiting || !settles_) {
            return;
        }
        state_->phase.WaitUntilDone();  // the rename and the folder's fsync
        settles_->SettleOnDestroy(state_->error);
    }

    bool await_ready() const noexcept { return false; }

    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> h) {
        if constexpr (std::is_base_of_v<TaskPromiseBase, Promise> && std::is_void_v<T>) {
            if (settlesTask_) {
                settles_ = &h.promise();
            }
        }
        state_->waiter = h;
        MainQueue* queue = &runner_->GetQueue();
        runner_->Run([state = state_, work = std::move(work_), token = token_, queue]() mutable {
            if (!state->phase.TryStart()) {
                return;  // nobody waits any more: do not start the work
            }
            try {
                token.ThrowIfCancellationRequested();
                if constexpr (std::is_void_v<T>) {
                    work(token, state->phase);
                    state->value = true;
                } else {
                    state->value.emplace(work(token, state->phase));
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            std::weak_ptr<FileJobState<T>> weak = state;
            state->phase.Finish();
            // Let go before posting: the outcome (an error's exception too) is then released on the main
            // thread, which reads it, and never by this thread afterwards.
            state.reset();
            queue->Post([weak] {
                auto s = weak.lock();
                if (s && s->waiter) {
                    std::exchange(s->waiter, nullptr).resume();
                }
            });
        });
    }

    T await_resume() {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state_->value);
        }
    }

  private:
    FileJobRunner* runner_;
    CancellationToken token_;
    Work work_;
    std::shared_ptr<FileJobState<T>> state_;
    bool settlesTask_;
    TaskPromiseBase* settles_ = nullptr;
};

}  // namespace engine::detail
