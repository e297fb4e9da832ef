/*
 * Jobs enter at the back under the mutex and leave from the front on the main thread, in posting
 * order.
 */
#include "engine/async/main_queue.h"

namespace engine {

void MainQueue::Post(Job job) {
    Post(std::move(job), nullptr);
}

void MainQueue::Post(Job job, const std::function<void()>& thenLocked) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (thenLocked) {
            thenLocked();
        }
        if (postSignal_) {
            postSignal_();
        }
    }
    posted_.notify_all();
}

size_t MainQueue::Drain() {
    size_t ran = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                return ran;
            }
            // Taken out under the lock but run after it is released, so a job can itself post
            // without deadlocking.
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        ++ran_;
        job();
        ++ran;
    }
}

bool MainQueue::HasWork() const {
    std::lock_guard lock(mutex_);
    return !jobs_.empty();
}

bool MainQueue::WaitForWork(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition covers spurious wakes and a job posted before the wait began.
    return posted_.wait_for(lock, timeout, [&] { return !jobs_.empty(); });
}

void MainQueue::SetPostSignal(std::function<void()> signal) {
    std::lock_guard lock(mutex_);
    postSignal_ = std::move(signal);
}

void MainQueue::Clear() {
    // Swapped out so the jobs are destroyed after unlocking; a captured object's destructor may
    // use the queue.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(jobs_);
    }
}

}  // namespace engine
