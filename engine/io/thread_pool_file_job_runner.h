// The file job runner of platforms with threads: a fixed pool that runs the file service's jobs in the
// order they were given, each job's completion posted by the job to the main queue.
//
// Destroying the pool drops the jobs that have not started (they are destroyed unrun, on the destroying
// thread) and joins the threads, the jobs that run finishing first; a job given once the destruction has
// begun is dropped as well.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/io/file_job_runner.h"

namespace engine {

class ThreadPoolFileJobRunner final : public FileJobRunner {
  public:
    ThreadPoolFileJobRunner(MainQueue& queue, size_t threads);
    ~ThreadPoolFileJobRunner() override;
    ThreadPoolFileJobRunner(const ThreadPoolFileJobRunner&) = delete;
    ThreadPoolFileJobRunner& operator=(const ThreadPoolFileJobRunner&) = delete;

    // Any thread.
    void Run(Job job) override;
    MainQueue& GetQueue() override { return queue_; }

  private:
    void Work();

    MainQueue& queue_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::vector<std::thread> threads_;
};

// For Engine::SetFileJobRunnerFactory: a pool of two threads.
std::unique_ptr<FileJobRunner> MakeThreadPoolFileJobRunner(MainQueue& queue);

}  // namespace engine
