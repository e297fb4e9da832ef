// The main queue: the one way back to the main thread.
//
// Workers (HTTP, files) post completions from any thread; the main thread drains the queue between the
// steps of a frame. A drain runs until the queue is empty, so work posted while draining still runs in
// the same drain. `WaitForWork` lets a test or the frame's pause block until something is posted, with a
// bound on real time (the queue is the pause's wake source).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/core/clock.h"

namespace engine {

class MainQueue final : public WakeSource {
  public:
    using Job = std::function<void()>;

    // Any thread.
    void Post(Job job);
    // Any thread: posts, then runs `thenLocked` while the queue is still locked, so that a thread that
    // sees its effect knows the job is queued, and the job, once taken, sees it.
    void Post(Job job, const std::function<void()>& thenLocked);

    // Main thread: runs every posted job, including those posted meanwhile. Returns how many ran.
    size_t Drain();

    // Any thread: true when a job is waiting.
    bool HasWork() const;

    // Main thread: blocks until a job is posted or the time is up. True when there is work.
    bool WaitForWork(std::chrono::nanoseconds timeout) override;

    // Main thread, at shutdown: drops what is left without running it.
    void Clear();

    // Main thread: how many jobs have run since the queue was made.
    uint64_t RanCount() const { return ran_; }

    // Called by every post, on the posting thread, while the queue is locked: lets a pause that does not
    // wait on this queue (a window waiting for its events) be woken too. Empty to remove.
    void SetPostSignal(std::function<void()> signal);

  private:
    mutable std::mutex mutex_;
    std::function<void()> postSignal_;
    uint64_t ran_ = 0;
    std::condition_variable posted_;
    std::deque<Job> jobs_;
};

}  // namespace engine
