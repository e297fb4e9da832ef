// A job runner for tests that must see what happens while a worker's job is under way: it holds every job
// given to it until the test lets them go, then runs them on a real worker thread (a pool of one), whose
// completions post to the main queue as any runner's do.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/io/file_job_runner.h"
#include "engine/io/thread_pool_file_job_runner.h"

namespace testing_support {

class HeldJobRunner final : public engine::FileJobRunner {
  public:
    // What the test keeps to let the jobs go; it outlives the runner harmlessly.
    struct Gate {
        std::vector<Job> held;
        engine::FileJobRunner* worker = nullptr;  // null once the runner is gone
        size_t Held() const { return held.size(); }
        void Release() {
            for (Job& job : held) {
                if (worker) {
                    worker->Run(std::move(job));
                }
            }
            held.clear();
        }
    };

    HeldJobRunner(engine::MainQueue& queue, std::shared_ptr<Gate> gate)
        : worker_(queue, 1), gate_(std::move(gate)) {
        gate_->worker = &worker_;
    }
    ~HeldJobRunner() override { gate_->worker = nullptr; }

    void Run(Job job) override { gate_->held.push_back(std::move(job)); }
    engine::MainQueue& GetQueue() override { return worker_.GetQueue(); }

    // For Engine::SetDecodeJobRunnerFactory.
    static std::function<std::unique_ptr<engine::FileJobRunner>(engine::MainQueue&)> Factory(
        std::shared_ptr<Gate> gate) {
        return [gate](engine::MainQueue& queue) {
            return std::make_unique<HeldJobRunner>(queue, gate);
        };
    }

  private:
    engine::ThreadPoolFileJobRunner worker_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace testing_support
