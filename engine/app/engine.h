// The engine: one per main thread; owns the scenes, the log, the asynchronous runtime, the file and
// HTTP workers, and runs the frame.
//
// One frame, in order: (1) input; (2) the main queue drained; (3) before-first-frame steps of components
// enabled since the last frame, in the order they were enabled; (4) every-frame steps; (5) routines and
// tasks waiting for the next frame, condition waits, due timers and delayed calls, background scene loads;
// (6) deferred destruction; (7) layout and render through the frame hooks; then (8) pacing to the target
// frame rate by sleeping on the clock. The main queue is also drained after every step, so a continuation
// never waits a frame for nothing, and during the pause: on the real clock a job posted while the loop
// sleeps (a worker's completion) runs at once, and the pause then goes on to the frame's due time. The
// virtual clock's pause runs nothing, so tests see the same frames whenever a worker posts.
//
// Time: frame time is the scaled time since the previous frame (capped at a third of a second); time
// since start is scaled too; delays use unscaled time. The clock is injected: real for the player,
// virtual for tests. Creating an engine binds it to the calling thread (Engine::Current); there may be
// one at a time per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/async/runtime.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

class HttpClient;
class FileSystem;
class HostServices;

// The render and input layer plugs in here.
class FrameHooks {
  public:
    virtual ~FrameHooks() = default;
    virtual void ProcessInput() {}
    virtual void LayoutAndRender() {}
};

class Engine {
  public:
    explicit Engine(Clock& clock);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of the calling thread; throws std::logic_error when there is none.
    static Engine& Current();
    static Engine* TryCurrent();

    Log& GetLog() { return *log_; }
    MainQueue& GetQueue() { return runtime_->GetQueue(); }
    SceneManager& GetScenes() { return *scenes_; }
    Clock& GetClock() { return *clock_; }
    FileSystem& GetFiles();
    HttpClient& GetHttp();
    // The host runtime bridge and push client.
    HostServices& GetHost();

    // Runs one frame (steps 1 to 7) without pacing.
    void Step();
    // Runs one frame, then sleeps on the clock until the next frame is due, running posted jobs meanwhile.
    void RunFrame();
    // Runs frames until Quit() is called.
    void Run();
    void Quit() { quit_ = true; }
    bool QuitRequested() const { return quit_; }

    int TargetFrameRate() const { return targetFrameRate_; }
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps > 0 ? fps : 60; }
    double TimeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
    // Scaled seconds since the previous frame.
    double FrameTime() const { return frameTime_; }
    double UnscaledFrameTime() const { return unscaledFrameTime_; }
    // Scaled seconds since the first frame.
    double TimeSinceStart() const { return scaledNow_; }
    double UnscaledTimeSinceStart() const { return unscaledNow_; }
    uint64_t FrameCount() const { return frameCount_; }

    void SetFrameHooks(FrameHooks* hooks) { hooks_ = hooks; }
    // Something visible changed: the next frame renders.
    void RequestRedraw() { redraw_ = true; }
    bool RedrawRequested() const { return redraw_; }
    // Read and clear; called by the render layer.
    bool ConsumeRedraw() { return std::exchange(redraw_, false); }

    // Engine-side bookkeeping used by scene objects and components.
    void QueueDestroy(SceneObject& object);
    void QueueFirstFrame(Component& component);
    void AddFrameStep(Component& component);
    void RemoveFrameStep(Component& component);
    size_t PendingDestroyCount() const { return pendingDestroy_.size(); }

  private:
    void FlushDestroyed();
    void PauseUntil(Clock::Duration due);

    Clock* clock_;
    std::shared_ptr<Log> log_;
    std::unique_ptr<detail::AsyncRuntime> runtime_;
    std::unique_ptr<SceneManager> scenes_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<HostServices> host_;
    FrameHooks* hooks_ = nullptr;

    std::vector<WeakRef<Component>> firstFrame_;
    std::vector<Component*> frameSteps_;
    std::vector<SceneObject*> pendingDestroy_;

    bool started_ = false;
    bool redraw_ = true;
    bool quit_ = false;
    int targetFrameRate_ = 60;
    double timeScale_ = 1;
    Clock::Duration lastFrameStart_{};
    Clock::Duration nextFrameDue_{};
    double frameTime_ = 0;
    double unscaledFrameTime_ = 0;
    double scaledNow_ = 0;
    double unscaledNow_ = 0;
    uint64_t frameCount_ = 0;
};

}  // namespace engine
