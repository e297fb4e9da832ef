#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <random>

namespace testing_support {

TestEngine::TestEngine() : capture_(std::make_shared<engine::CaptureSink>()) {
    engine_ = std::make_unique<engine::Engine>(clock_);
    engine_->GetLog().AddSink(capture_);
}

TestEngine::~TestEngine() {
    engine_.reset();
}

engine::Scene& TestEngine::Scene() {
    if (!sceneLoaded_) {
        engine_->GetScenes().Register("test", [](engine::Scene&) {});
        engine_->GetScenes().LoadScene("test");
        sceneLoaded_ = true;
    }
    return *engine_->GetScenes().ActiveScene();
}

void TestEngine::StepFrames(int n) {
    for (int i = 0; i < n; ++i) {
        engine_->RunFrame();
    }
}

void TestEngine::RunFor(double seconds) {
    double end = engine_->UnscaledTimeSinceStart() + seconds;
    while (engine_->UnscaledTimeSinceStart() + 1e-9 < end) {
        engine_->RunFrame();
    }
}

bool TestEngine::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds realTimeout) {
    auto deadline = std::chrono::steady_clock::now() + realTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "condition not reached within " << realTimeout.count() << " ms of real time";
            return false;
        }
        // Frames stay deterministic in virtual time; between them wait (bounded) for a worker to post.
        engine_->GetQueue().WaitForWork(std::chrono::milliseconds(5));
        engine_->RunFrame();
    }
    return true;
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("mc-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_support
