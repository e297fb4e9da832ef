// Internal to engine/io: the file worker pool, the awaiter that runs one job on it, and the writers that
// the synchronous and the asynchronous writes use (the atomic write beside its target, and the whole
// write through a staging folder).
//
// Threads. The pool's threads run only the job's own work (a whole-file read or write) and then post one
// job to the main queue; the awaiting coroutine is resumed from that posted job, on the main thread, so
// the task it belongs to completes there. Lifetimes: the job and the awaiter share a small state. The
// worker writes its result into it before posting (the queue's lock orders that write before the main
// thread's read); `waiter` is main-thread only and is cleared by the awaiter's destructor, so a frame
// destroyed before the job finishes is never resumed (and a job that has not started yet is skipped).
//
// Temporary files. Each is "<stem>.tmp-write-<16 hex>", created exclusively, and its writer holds an
// advisory lock (flock) on it from its creation until it is renamed into place or removed. A sweep, in
// this process or another, removes only files whose lock it can take, so it never takes a file that a
// live writer owns, and always takes the leftover of a writer that died (the system drops a dead
// process's locks). The stem is the final name, cut at a character boundary where the whole name would
// exceed NAME_MAX, so a final name of any length the system allows can be written.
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
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/async/cancellation.h"
#include "engine/async/main_queue.h"
#include "engine/async/task.h"

namespace engine::detail {

class JobPhase;

// A temporary file in `folder` for a file named `finalName`, locked by its writer as said above; removed
// (while still locked) when it goes without RenameTo. Errors are IoErrors naming `errorPath`, the file
// the caller writes, never the temporary.
class TempFile {
  public:
    TempFile(const std::string& folder, std::string_view finalName, std::string errorPath);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Append(const void* data, size_t size);
    // fsync: the bytes are on disk.
    void Sync();
    // Renames the temporary over `finalPath` and makes the rename durable (fsync of the folder); the
    // lock goes with the descriptor after the rename, never before.
    void RenameTo(const std::string& finalPath);
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::string errorPath_;
    int fd_ = -1;
    bool renamed_ = false;
};

// A whole write through a staging folder, in steps, so that a body may also be appended as it arrives:
// the constructor makes `stagingFolder` when missing, sweeps it (SweepStagingFolder) and stages a
// temporary there; Append adds bytes; Commit syncs them, checks the commit point (`token` cancelled, or
// `phase` refusing: OperationCancelled), makes the final path's missing folders and renames into place.
// A write that ends without committing (Abort, any error, or its destruction) removes its temporary:
// `finalPath` then holds the whole body or is as it was. The staging folder and the final path must be
// on one file system (the rename fails otherwise). Errors are IoErrors naming `finalPath`, or the folder
// that cannot be made.
class StagedWrite {
  public:
    StagedWrite(const std::string& stagingFolder, std::string finalPath);
    void Append(const void* data, size_t size);
    void Commit(const CancellationToken* token = nullptr, JobPhase* phase = nullptr);
    // Removes the temporary now; nothing is left of the write.
    void Abort() { temp_.reset(); }
    // Empty once committed or aborted.
    std::string TemporaryPath() const { return temp_ ? temp_->Path() : std::string(); }

  private:
    std::string finalPath_;
    std::optional<TempFile> temp_;
};

// Removes from `folder` every regular file whose lock it can take: leftovers of writers that ended (in
// any process) without committing. Files of running writers, and anything not a regular file, stay. A
// missing folder, or a file that cannot be removed, is no error.
void SweepStagingFolder(const std::string& folder);

// Writes `size` bytes to `path` atomically: a temporary file in the same folder, fsync, rename over the
// target, fsync of the folder. A missing folder is an error (nothing is
// created). When `token` is cancelled at the commit point (after the bytes are on disk, before the
// rename), or `phase` refuses the commit (its waiter went away), the temporary file is removed, the old
// file stays and OperationCancelled is thrown. On any failure the temporary file is removed and IoError
// names the path and the reason. A replaced file keeps its permission bits.
void WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         const CancellationToken* token = nullptr, JobPhase* phase = nullptr);

// Where one job is, settled between the worker and the awaiter's frame with compare-and-swap, so that a
// frame destroyed while its job runs and a write reaching its rename never both win:
// queued -> running -> (committing ->) done, or queued / running -> abandoned (the waiter went away; a
// queued job is skipped, a running write stops at its commit point).
class JobPhase {
  public:
    // Worker: false when the job was abandoned before it started.
    bool TryStart() { return Move(kQueued, kRunning); }
    // Worker, at a write's commit point: false when the waiter went away; the write must stop there.
    bool TryCommit() { return Move(kRunning, kCommitting); }
    // Worker: the job's outcome is stored.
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
    // Written by the worker before it posts (and before JobPhase::Finish); read on the main thread in the
    // posted job, or by a destroyed frame after WaitUntilDone.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    JobPhase phase;
    // Main thread only.
    std::coroutine_handle<> waiter;
};

// Awaiter for one job: `work(token, phase)` runs on the pool; the token is checked before it starts (and
// the work itself checks it where it is sound: after a read, before a write's rename, where a write also
// asks `phase` for the commit).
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

    FileJob(FileWorkers& workers, CancellationToken token, Work work, bool settlesTask = false)
        : workers_(&workers),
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
        MainQueue* queue = &workers_->GetQueue();
        workers_->Submit([state = state_, work = std::move(work_), token = token_, queue]() mutable {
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
    FileWorkers* workers_;
    CancellationToken token_;
    Work work_;
    std::shared_ptr<FileJobState<T>> state_;
    bool settlesTask_;
    TaskPromiseBase* settles_ = nullptr;
};

}  // namespace engine::detail
