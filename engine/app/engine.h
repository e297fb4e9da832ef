// The engine: the composition root, one per main thread. It owns the log, the asynchronous runtime, the
// frame loop, the scenes, the file and HTTP workers, the host services and the frame hooks, binds the
// services to its thread, and runs the frame (in the frame loop's order) and its pacing to the target
// frame rate, sleeping on the clock.
//
// The clock is injected: real for the player, virtual for tests. Creating an engine binds it to the
// calling thread (Engine::Current); there may be one at a time per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/async/runtime.h"
#include "engine/core/clock.h"
#include "engine/core/frame_host.h"
#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/thread_service.h"

namespace engine {

class HttpClient;
class FileSystem;
class HostServices;

class Engine final : public FrameHost {
  public:
    explicit Engine(Clock& clock);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of the calling thread; throws std::logic_error when there is none.
    static Engine& Current();
    static Engine* TryCurrent();

    Log& GetLog() override { return *log_; }
    MainQueue& GetQueue() { return runtime_->GetQueue(); }
    SceneManager& GetScenes() override { return *scenes_; }
    FrameLoop& GetFrameLoop() override { return loop_; }
    Clock& GetClock() { return *clock_; }
    FileSystem& GetFiles();
    HttpClient& GetHttp();
    // The host runtime bridge and push client.
    HostServices& GetHost();

    // Runs one frame without pacing.
    void Step();
    // Runs one frame, then WaitForNextFrame.
    void RunFrame();
    // After a frame that started at `start`: sleeps on the clock until the next frame is due, running
    // posted jobs meanwhile (see FramePacer). When the frame left nothing to do and the clock allows it,
    // rests instead until the rest deadline, a posted job or input.
    void WaitForNextFrame(Clock::Duration start);
    // See FrameLoop::RestDeadline.
    std::optional<Clock::Duration> RestDeadline() { return loop_.RestDeadline(*runtime_, *scenes_); }
    // The frame's owner needs the next frame, or one once the unscaled time since start reaches `time`.
    void RequestFrame() { loop_.RequestFrame(); }
    void RequestFrameAt(double unscaledTime) { loop_.RequestFrameAt(unscaledTime); }
    // Runs frames until Quit() is called.
    void Run();
    void Quit() override { quit_ = true; }
    bool QuitRequested() const { return quit_; }

    int TargetFrameRate() const { return loop_.TargetFrameRate(); }
    void SetTargetFrameRate(int fps) { loop_.SetTargetFrameRate(fps); }
    double TimeScale() const { return loop_.TimeScale(); }
    void SetTimeScale(double scale) { loop_.SetTimeScale(scale); }
    double FrameTime() const { return loop_.FrameTime(); }
    double UnscaledFrameTime() const { return loop_.UnscaledFrameTime(); }
    double TimeSinceStart() const { return loop_.TimeSinceStart(); }
    double UnscaledTimeSinceStart() const { return loop_.UnscaledTimeSinceStart(); }
    uint64_t FrameCount() const { return loop_.FrameCount(); }

    void SetFrameHooks(FrameHooks* hooks) override;
    void RequestRedraw() { loop_.RequestRedraw(); }
    bool RedrawRequested() const { return loop_.RedrawRequested(); }
    bool ConsumeRedraw() { return loop_.ConsumeRedraw(); }
    size_t PendingDestroyCount() const { return loop_.PendingDestroyCount(); }

  private:
    void Rest(Clock::Duration until);

    Clock* clock_;
    std::shared_ptr<Log> log_;
    std::unique_ptr<detail::AsyncRuntime> runtime_;
    FrameLoop loop_;
    std::unique_ptr<SceneManager> scenes_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<HostServices> host_;
    FrameHooks* hooks_ = nullptr;
    // What lower layers find on this thread; bound after the services' owners exist, unbound first.
    std::optional<ThreadService<Log>::Binding> logBinding_;
    std::optional<ThreadService<FrameLoop>::Binding> loopBinding_;
    std::optional<ThreadService<SceneManager>::Binding> scenesBinding_;
    std::optional<ThreadService<HttpClient>::Binding> httpBinding_;
    std::optional<ThreadService<FileSystem>::Binding> filesBinding_;
    std::optional<ThreadService<HostServices>::Binding> hostBinding_;

    FramePacer pacer_;
    bool quit_ = false;
};

}  // namespace engine
