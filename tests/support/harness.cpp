#include "tests/support/harness.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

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

namespace testing_support {

TmpfsMount::~TmpfsMount() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

bool TmpfsMount::Mount(const std::string& options) {
    unsigned long flags = 0;
    std::string data;
    // "ro" is a flag of the call; the rest goes to tmpfs as its data.
    size_t start = 0;
    while (start <= options.size()) {
        size_t comma = options.find(',', start);
        std::string part =
            options.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (part == "ro") {
            flags |= MS_RDONLY;
        } else if (!part.empty()) {
            data += (data.empty() ? "" : ",") + part;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", flags, data.c_str()) != 0) {
        problem_ = "cannot mount a tmpfs on " + folder_.string() + " (" + std::strerror(errno) +
                   "); this test needs a machine that allows mounting";
        return false;
    }
    mounted_ = true;
    return true;
}

}  // namespace testing_support
