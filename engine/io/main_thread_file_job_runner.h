// The file job runner of platforms without threads (a browser's page): each job runs on the main thread,
// from the main queue's next drain, to its end, in the order given. The file calls then cost the frame
// that drains them; in a browser they are memory copies into its file system, and what makes a write
// persistent is asynchronous (the `afterJob` hook starts it, and returns at once).
//
// Destroying the runner drops the jobs that have not run; a job given from then on is dropped as well.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "engine/io/file_job_runner.h"

namespace engine {

class MainThreadFileJobRunner final : public FileJobRunner {
  public:
    // `afterJob` (may be empty) runs on the main thread after each job.
    explicit MainThreadFileJobRunner(MainQueue& queue, std::function<void()> afterJob = {});
    ~MainThreadFileJobRunner() override;
    MainThreadFileJobRunner(const MainThreadFileJobRunner&) = delete;
    MainThreadFileJobRunner& operator=(const MainThreadFileJobRunner&) = delete;

    // Main thread.
    void Run(Job job) override;
    MainQueue& GetQueue() override { return queue_; }

  private:
    struct Jobs {
        std::deque<Job> waiting;
        std::function<void()> afterJob;
    };

    MainQueue& queue_;
    // Shared with the drain jobs, weakly: a drain after the runner's end runs nothing.
    std::shared_ptr<Jobs> jobs_;
};

// For Engine::SetFileJobRunnerFactory, without a hook.
std::unique_ptr<FileJobRunner> MakeMainThreadFileJobRunner(MainQueue& queue);

}  // namespace engine
