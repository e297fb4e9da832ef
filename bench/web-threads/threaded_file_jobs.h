// PROTOTYPE, not the product: the web edition's file jobs on a pool of pthreads (Emscripten -pthread),
// for measuring against the single-threaded page (bench/web/threads.md). Built only by
// bench/web-threads/build.sh.
//
// The jobs run on engine::ThreadPoolFileJobRunner. Their completions do not go to the main queue
// straight from a worker: the main queue's post signal (the page's loop) arms the browser's timers,
// which only the main thread may do. Workers post to a relay queue instead; its signal asks the main
// thread (emscripten_async_run_in_main_runtime_thread) to post one drain of the relay to the main queue,
// so the loop sees every completion as a main-thread post. `afterJob` (the page's write-back to its
// storage) is posted the same way after each job, behind the job's own completion.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "engine/async/main_queue.h"
#include "engine/io/file_job_runner.h"
#include "engine/io/thread_pool_file_job_runner.h"

namespace engine {

class PrototypeThreadedFileJobRunner final : public FileJobRunner {
  public:
    // Main thread. `afterJob` (may be empty) runs on the main thread after each job.
    PrototypeThreadedFileJobRunner(MainQueue& main, std::function<void()> afterJob = {});
    ~PrototypeThreadedFileJobRunner() override;
    PrototypeThreadedFileJobRunner(const PrototypeThreadedFileJobRunner&) = delete;
    PrototypeThreadedFileJobRunner& operator=(const PrototypeThreadedFileJobRunner&) = delete;

    void Run(Job job) override;
    MainQueue& GetQueue() override { return relay_->queue; }

  private:
    struct Relay {
        explicit Relay(MainQueue& m) : main(m) {}
        MainQueue& main;
        MainQueue queue;                      // what workers post to
        std::atomic<bool> forwarding{false};  // a forward to the main thread is on its way
        std::function<void()> afterJob;
    };
    static void ForwardOnMainThread(void* weakRelay);

    std::shared_ptr<Relay> relay_;
    std::unique_ptr<ThreadPoolFileJobRunner> pool_;  // after relay_: joined before it goes
};

}  // namespace engine
