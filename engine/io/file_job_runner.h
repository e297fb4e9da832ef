// The seam between the file service and where its jobs run: each asynchronous read or write is handed
// to the runner as one job, which makes its file calls (posix_files.h, which a browser's file system
// serves too) and posts its completion to the runner's main queue itself. The engine's owner chooses the
// runner (Engine::SetFileJobRunnerFactory); on the desktop it is a pool of threads
// (thread_pool_file_job_runner.h).
//
// The contract. Run is called on the main thread. A job runs at most once, on a thread of the runner's
// or on the main thread from a drain, and jobs start in the order they were given. A job resumes nothing
// itself and catches its own errors, so a runner may even run it before Run returns. What a runner may
// not do is run a job once its own destruction has begun: destroying the runner drops (destroys unrun)
// every job not started, and any job given from then on, and waits for the jobs that run. The file
// service's awaiter (file_job.h) keeps its rules over any runner: a job whose frame went away before it
// started is skipped, and a queued write dropped at shutdown ends cancelled.
#pragma once

#include <functional>

namespace engine {

class MainQueue;

class FileJobRunner {
  public:
    using Job = std::function<void()>;

    virtual ~FileJobRunner() = default;

    // Main thread.
    virtual void Run(Job job) = 0;
    // The main thread's queue that jobs post their completions to.
    virtual MainQueue& GetQueue() = 0;
};

}  // namespace engine
