/*
 * Run queues jobs under a mutex and wakes a worker, whose Work loop takes the oldest and runs it
 * unlocked, until the destructor sets the stop flag and joins.
 */
#include "engine/io/thread_pool_file_job_runner.h"

#include <pthread.h>

#include <string>
#include <utility>

namespace engine {

namespace {

// With two workers, jobs start in order but may overlap and finish out of order.
constexpr size_t kThreads = 2;

}  // namespace

ThreadPoolFileJobRunner::ThreadPoolFileJobRunner(MainQueue& queue, size_t threads) : queue_(queue) {
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this, i] {
            std::string name = "mc-file-" + std::to_string(i);
            pthread_setname_np(pthread_self(), name.c_str());
            Work();
        });
    }
}

ThreadPoolFileJobRunner::~ThreadPoolFileJobRunner() {
    // Outlives the locked block, so dropped jobs are destroyed after the joins, without mutex_
    // held.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
}

void ThreadPoolFileJobRunner::Run(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPoolFileJobRunner::Work() {
    for (;;) {
        // Scoped to one pass, so a finished job's captures are released before the next wait.
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so Run and the other workers aren't blocked meanwhile.
        job();  // jobs catch their own errors
    }
}

std::unique_ptr<FileJobRunner> MakeThreadPoolFileJobRunner(MainQueue& queue) {
    return std::make_unique<ThreadPoolFileJobRunner>(queue, kThreads);
}

}  // namespace engine
