// Internal to engine/io: the file worker pool, the awaiter that runs one job on it, and the atomic
// write that both the synchronous and the asynchronous writes use.
//
// Threads. The pool's threads run only the job's own work (a whole-file read or write) and then post one
// job to the main queue; the awaiting coroutine is resumed from that posted job, on the main thread, so
// the task it belongs to completes there. Lifetimes: the job and the awaiter share a small state. The
// worker writes its result into it before posting (the queue's lock orders that write before the main
// thread's read); `waiter` is main-thread only and is cleared by the awaiter's destructor, so a frame
// destroyed before the job finishes is never resumed (and a job that has not started yet is skipped).
#pragma once

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/async/cancellation.h"
#include "engine/async/main_queue.h"

namespace engine::detail {

// Writes `size` bytes to `path` atomically: a temporary file "<name>.tmp-write-<16 hex>" in the same
// folder, fsync, rename over the target, fsync of the folder. A missing folder is an error (nothing is
// created). When `token` is cancelled at the commit point (after the bytes are on disk, before the
// rename) the temporary file is removed, the old file stays and OperationCancelled is thrown. On any
// failure the temporary file is removed and IoError names the path and the reason. A replaced file keeps
// its permission bits.
void WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         const CancellationToken* token = nullptr);

// A fixed pool of threads running jobs in the order they were submitted.
struct FileWorkers {
  public:
    FileWorkers(MainQueue& queue, size_t threads);
    // Drops the jobs that have not started and joins the threads (jobs that run finish first).
    ~FileWorkers();
    FileWorkers(const FileWorkers&) = delete;
    FileWorkers& operator=(const FileWorkers&) = delete;

    // Any thread.
    void Submit(std::function<void()> job);
    MainQueue& GetQueue() { return queue_; }

  private:
    void Run();

    MainQueue& queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    bool stopping_ = false;                   // guarded by mutex_
    std::vector<std::thread> threads_;
};

template <class T>
struct FileJobState {
    // Written by the worker before it posts; read on the main thread in the posted job.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    // Set on the main thread when the awaiting frame goes away; read by the worker before it starts.
    std::atomic<bool> abandoned{false};
    // Main thread only.
    std::coroutine_handle<> waiter;
};

// Awaiter for one job: `work(token)` runs on the pool; the token is checked before it starts (and the
// work itself checks it where it is sound: after a read, before a write's rename).
template <class T>
class FileJob {
  public:
    using Work = std::function<T(const CancellationToken&)>;

    FileJob(FileWorkers& workers, CancellationToken token, Work work)
        : workers_(&workers),
          token_(std::move(token)),
          work_(std::move(work)),
          state_(std::make_shared<FileJobState<T>>()) {}
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    ~FileJob() {
        // The awaiting frame is being destroyed (or the job is over): never resume it from now on.
        state_->waiter = nullptr;
        state_->abandoned.store(true, std::memory_order_release);
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> h) {
        state_->waiter = h;
        MainQueue* queue = &workers_->GetQueue();
        workers_->Submit([state = state_, work = std::move(work_), token = token_, queue] {
            if (state->abandoned.load(std::memory_order_acquire)) {
                return;  // nobody waits any more: do not start the work
            }
            try {
                token.ThrowIfCancellationRequested();
                if constexpr (std::is_void_v<T>) {
                    work(token);
                    state->value = true;
                } else {
                    state->value.emplace(work(token));
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            queue->Post([weak = std::weak_ptr<FileJobState<T>>(state)] {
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
    FileWorkers* workers_;
    CancellationToken token_;
    Work work_;
    std::shared_ptr<FileJobState<T>> state_;
};

}  // namespace engine::detail
