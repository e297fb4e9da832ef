// The engine: one per main thread. It owns the log, the asynchronous runtime, the frame loop, the scenes,
// the file service and the HTTP client (each on the platform part its owner chooses) and the host
// services, and binds the services to its thread. It is passive: the frame's owner (the player's loop, a
// test) asks it to run one frame now (Step), then when the next one is due (NextFrameDue: now, at a time, or
// at rest until input or posted work), and waits itself, running posted work that arrives meanwhile
// (RunPostedWork). The engine never sleeps or blocks.
//
// The clock is injected: real for the player, virtual for tests. Creating an engine binds it to the
// calling thread (Engine::Current); there may be one at a time per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/async/runtime.h"
#include "engine/core/clock.h"
#include "engine/core/frame_due.h"
#include "engine/core/frame_host.h"
#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/thread_service.h"

namespace engine {

class HttpClient;
class FileSystem;
class FileJobRunner;
class HostServices;
class ImageDecoder;

class Engine final : public FrameHost {
  public:
    using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(MainQueue&)>;
    using FileJobRunnerFactory = std::function<std::unique_ptr<FileJobRunner>(MainQueue&)>;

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
    // The owner chooses where file jobs run, before the file service is first used: the engine makes the
    // runner with `factory` then (MakeThreadPoolFileJobRunner on the desktop). There is no default, so
    // the platform's choice is always explicit. Throws std::logic_error once the file service exists.
    void SetFileJobRunnerFactory(FileJobRunnerFactory factory);
    // Throws std::logic_error when the owner has chosen no runner.
    FileSystem& GetFiles();
    // Where picture decodes run: a runner of their own, made on the first decode with `factory`, or,
    // when none is set, with the file job runner's factory (on the desktop two more worker threads; in a
    // page the main thread from the queue's next drain). Throws std::logic_error once decodes have run.
    void SetDecodeJobRunnerFactory(FileJobRunnerFactory factory);
    ImageDecoder& GetDecoder() { return *decoder_; }
    // The owner chooses the HTTP client, before the first request: the engine makes it with `factory`
    // on first use (MakeCurlHttpClient on the desktop). There is no default, so the platform's choice is
    // always explicit. Throws std::logic_error once the client exists.
    void SetHttpClientFactory(HttpClientFactory factory);
    // Throws std::logic_error when the owner has chosen none.
    HttpClient& GetHttp();
    // The host runtime bridge and push client.
    HostServices& GetHost();

    // Runs one frame now, at the clock's time.
    void Step();
    // After a frame: when the next one is due. While anything moves, a paced pause to the target frame
    // rate (At); when the frame left nothing to do and the clock allows it, a rest (Rest) until the rest
    // deadline, which input (a frame request) or posted work ends at once (Now from then on). Decided once
    // per frame; the first answer that rests makes the next frame count the whole rest.
    FrameDue NextFrameDue();
    // Between frames, when posted work is waiting: runs it now. In a paced pause, the jobs and then the
    // first-frame steps they made due (FrameLoop::RunPausedJobs); at rest, the jobs, and the next frame
    // is then due at once.
    void RunPostedWork();
    // See FrameLoop::RestDeadline.
    std::optional<Clock::Duration> RestDeadline() { return loop_.RestDeadline(*runtime_, *scenes_); }
    // The frame's owner needs the next frame, or one once the unscaled time since start reaches `time`.
    void RequestFrame() { loop_.RequestFrame(); }
    void RequestFrameAt(double unscaledTime) { loop_.RequestFrameAt(unscaledTime); }
    // The frame's owner stops after the current frame.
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
    // What the last frame did and how long it took (see FrameStats); read after Step.
    const FrameStats& LastFrameStats() const { return loop_.LastFrameStats(); }

    void SetFrameHooks(FrameHooks* hooks) override;
    void RequestRedraw() { loop_.RequestRedraw(); }
    bool RedrawRequested() const { return loop_.RedrawRequested(); }
    bool ConsumeRedraw() { return loop_.ConsumeRedraw(); }
    size_t PendingDestroyCount() const { return loop_.PendingDestroyCount(); }

  private:
    FrameDue Decide();

    Clock* clock_;
    std::shared_ptr<Log> log_;
    std::unique_ptr<detail::AsyncRuntime> runtime_;
    FrameLoop loop_;
    std::unique_ptr<SceneManager> scenes_;
    FileJobRunnerFactory fileJobsFactory_;
    std::unique_ptr<FileSystem> files_;
    FileJobRunnerFactory decodeJobsFactory_;
    std::unique_ptr<FileJobRunner> decodeJobs_;
    std::unique_ptr<ImageDecoder> decoder_;
    HttpClientFactory httpFactory_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<HostServices> host_;
    FrameHooks* hooks_ = nullptr;
    // What lower layers find on this thread; bound after the services' owners exist, unbound first.
    std::optional<ThreadService<Log>::Binding> logBinding_;
    std::optional<ThreadService<FrameLoop>::Binding> loopBinding_;
    std::optional<ThreadService<SceneManager>::Binding> scenesBinding_;
    std::optional<ThreadService<HttpClient>::Binding> httpBinding_;
    std::optional<ThreadService<FileSystem>::Binding> filesBinding_;
    std::optional<ThreadService<ImageDecoder>::Binding> decoderBinding_;
    std::optional<ThreadService<HostServices>::Binding> hostBinding_;

    FramePacer pacer_;
    Clock::Duration pacedDue_{};   // the next paced frame's time, set by each frame
    std::optional<FrameDue> due_;  // this frame's answer, once asked
    bool quit_ = false;
};

}  // namespace engine
