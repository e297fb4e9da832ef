#include "bench/web-threads/threaded_file_jobs.h"

#include <emscripten/threading.h>
#include <pthread.h>

#include <utility>

// Emscripten 3.1.6 declares it but its libc has none; a thread's name is only for debuggers.
extern "C" int pthread_setname_np(pthread_t, const char*) {
    return 0;
}

namespace engine {

namespace {

// The same count as the desktop's pool; the page's link preallocates this many workers.
constexpr size_t kThreads = 2;

}  // namespace

PrototypeThreadedFileJobRunner::PrototypeThreadedFileJobRunner(MainQueue& main,
                                                               std::function<void()> afterJob)
    : relay_(std::make_shared<Relay>(main)) {
    relay_->afterJob = std::move(afterJob);
    // Runs on the posting thread, with the relay locked: only asks the main thread, never waits for it.
    relay_->queue.SetPostSignal([weak = std::weak_ptr<Relay>(relay_), raw = relay_.get()] {
        if (!raw->forwarding.exchange(true)) {
            emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_VI, &ForwardOnMainThread,
                                                        new std::weak_ptr<Relay>(weak));
        }
    });
    pool_ = std::make_unique<ThreadPoolFileJobRunner>(relay_->queue, kThreads);
}

PrototypeThreadedFileJobRunner::~PrototypeThreadedFileJobRunner() {
    pool_.reset();
    relay_->queue.SetPostSignal(nullptr);
    relay_->queue.Clear();
}

void PrototypeThreadedFileJobRunner::ForwardOnMainThread(void* weakRelay) {
    std::unique_ptr<std::weak_ptr<Relay>> weak(static_cast<std::weak_ptr<Relay>*>(weakRelay));
    std::shared_ptr<Relay> relay = weak->lock();
    if (!relay) {
        return;
    }
    relay->forwarding = false;  // a post from here on forwards again
    relay->main.Post([weak = *weak] {
        if (auto r = weak.lock()) {
            r->queue.Drain();
        }
    });
}

void PrototypeThreadedFileJobRunner::Run(Job job) {
    pool_->Run([job = std::move(job), weak = std::weak_ptr<Relay>(relay_)] {
        job();
        if (auto relay = weak.lock(); relay && relay->afterJob) {
            relay->queue.Post([weak] {
                if (auto r = weak.lock()) {
                    r->afterJob();
                }
            });
        }
    });
}

}  // namespace engine
