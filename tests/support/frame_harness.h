// Test harness for the engine's lower layers: the core layer on a virtual clock with a log capture,
// stepped one frame at a time, with nothing above core; plus a component that records its lifecycle.
// The engine's own harness (harness.h) drives the whole engine the same way.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/async/main_queue.h"
#include "engine/async/runtime.h"
#include "engine/core/clock.h"
#include "engine/core/frame_host.h"
#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/thread_service.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// Waits in real time, running no frame, until the predicate holds; false when `limit` passes first.
bool WaitRealTime(const std::function<bool()>& predicate,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

// A test as the frame's owner: frames stepped on a virtual clock; the owner says how one paced frame runs.
class FrameOwner {
  public:
    engine::VirtualClock& Clock() { return clock_; }
    engine::CaptureSink& Logs() { return *capture_; }

    // A live scene named "test" with nothing in it yet.
    engine::Scene& Scene();

    // Runs `n` frames of 1/60 s of virtual time each.
    void StepFrames(int n = 1);
    // Runs frames until `seconds` of virtual time have passed.
    void RunFor(double seconds);
    // Runs frames until `condition` holds, waiting for real I/O between frames; fails the test (returns
    // false) when it does not hold within `realTimeout` of real time.
    bool RunUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(20));

  protected:
    FrameOwner() : capture_(std::make_shared<engine::CaptureSink>()) {}
    ~FrameOwner() = default;
    virtual void PacedFrame() = 0;
    virtual engine::SceneManager& OwnerScenes() = 0;
    virtual engine::FrameLoop& OwnerLoop() = 0;
    virtual engine::MainQueue& OwnerQueue() = 0;

    engine::VirtualClock clock_;
    std::shared_ptr<engine::CaptureSink> capture_;

  private:
    bool sceneLoaded_ = false;
};

// The core layer alone: log, runtime, frame loop and scenes bound to the thread, as the engine binds
// them, and the frame hooks and quit request of a frame host. Services above core are the test's own.
class TestFrames final : public FrameOwner, public engine::FrameHost {
  public:
    TestFrames();
    ~TestFrames();

    engine::Log& GetLog() override { return *log_; }
    engine::MainQueue& GetQueue() { return runtime_->GetQueue(); }
    engine::FrameLoop& GetFrameLoop() override { return loop_; }
    engine::SceneManager& GetScenes() override { return *scenes_; }
    void SetFrameHooks(engine::FrameHooks* hooks) override { hooks_ = hooks; }
    void Quit() override { quit_ = true; }
    bool QuitRequested() const { return quit_; }

    // A service of a higher layer (a file system, an HTTP client), bound to the thread as `Bound` and
    // made as `Made` (an implementation of the interface `Bound`, or the same class), owned the way the
    // engine owns its services: released after the suspended tasks, before the runtime.
    template <class Bound, class Made = Bound, class... Args>
    Made& AddService(Args&&... args) {
        auto service = std::make_shared<Made>(std::forward<Args>(args)...);
        services_.push_back(service);
        bindings_.push_back(std::make_shared<typename engine::ThreadService<Bound>::Binding>(*service));
        return *service;
    }

  private:
    void PacedFrame() override;
    engine::SceneManager& OwnerScenes() override { return *scenes_; }
    engine::FrameLoop& OwnerLoop() override { return loop_; }
    engine::MainQueue& OwnerQueue() override { return GetQueue(); }

    std::shared_ptr<engine::Log> log_;
    std::unique_ptr<engine::detail::AsyncRuntime> runtime_;
    engine::FrameLoop loop_;
    std::unique_ptr<engine::SceneManager> scenes_;
    engine::FramePacer pacer_;
    engine::FrameHooks* hooks_ = nullptr;
    bool quit_ = false;
    std::optional<engine::ThreadService<engine::Log>::Binding> logBinding_;
    std::optional<engine::ThreadService<engine::FrameLoop>::Binding> loopBinding_;
    std::optional<engine::ThreadService<engine::SceneManager>::Binding> scenesBinding_;
    std::vector<std::shared_ptr<void>> services_;
    std::vector<std::shared_ptr<void>> bindings_;
};

// Records "<name>.<step>" into a shared journal for each lifecycle call.
class Recorder : public engine::Component {
  public:
    Recorder(std::vector<std::string>& journal, std::string name)
        : journal_(&journal), name_(std::move(name)) {}
    void OnCreate() override { Note("create"); }
    void OnEnable() override { Note("enable"); }
    void OnFirstFrame() override { Note("first"); }
    void OnFrame() override { Note("frame"); }
    void OnDisable() override { Note("disable"); }
    void OnDestroy() override { Note("destroy"); }

  private:
    void Note(const char* step) { journal_->push_back(name_ + "." + step); }
    std::vector<std::string>* journal_;
    std::string name_;
};

}  // namespace testing_support
