#include "engine/io/main_thread_file_job_runner.h"

#include <utility>

#include "engine/async/main_queue.h"

namespace engine {

MainThreadFileJobRunner::MainThreadFileJobRunner(MainQueue& queue, std::function<void()> afterJob)
    : queue_(queue), jobs_(std::make_shared<Jobs>()) {
    jobs_->afterJob = std::move(afterJob);
}

MainThreadFileJobRunner::~MainThreadFileJobRunner() {
    // Destroyed here, unrun, rather than by a later drain.
    std::deque<Job> dropped;
    dropped.swap(jobs_->waiting);
}

void MainThreadFileJobRunner::Run(Job job) {
    jobs_->waiting.push_back(std::move(job));
    // One drain job per job: each runs the oldest waiting one, so the order holds whatever else the queue
    // carries in between.
    queue_.Post([weak = std::weak_ptr<Jobs>(jobs_)] {
        std::shared_ptr<Jobs> jobs = weak.lock();
        if (!jobs || jobs->waiting.empty()) {
            return;
        }
        Job next = std::move(jobs->waiting.front());
        jobs->waiting.pop_front();
        next();  // jobs catch their own errors
        if (jobs->afterJob) {
            jobs->afterJob();
        }
    });
}

std::unique_ptr<FileJobRunner> MakeMainThreadFileJobRunner(MainQueue& queue) {
    return std::make_unique<MainThreadFileJobRunner>(queue);
}

}  // namespace engine
