/*
 * Builds, binds and tears down the services of one thread's engine, and decides after a frame when
 * the next one is due. The HTTP client, file service, decode runner and host services are made on
 * first use, the first three through factories that must be set by then. Step drops the previous
 * answer in due_ and sets the next paced time; NextFrameDue works out a new answer once and keeps
 * it. RunPostedWork asks for that answer to choose how waiting jobs run, and can change it to due
 * now.
 */
#include "engine/app/engine.h"

#include <stdexcept>
#include <utility>

#include "engine/gfx/image_decoder.h"
#include "engine/host/host_services.h"
#include "engine/io/file_job_runner.h"
#include "engine/io/file_system.h"
#include "engine/net/http_client.h"

namespace engine {

namespace {
// The main thread's engine; set and cleared by the engine itself.
thread_local Engine* tEngine = nullptr;
}  // namespace

Engine::Engine(Clock& clock) : clock_(&clock), log_(std::make_shared<Log>()) {
    // Checked before any member binds to the thread: a throwing constructor runs no destructor, so
    // the engine already here keeps its bindings.
    if (tEngine) {
        throw std::logic_error("an engine already runs on this thread; destroy it before creating another");
    }
    log_->StartClock(clock);
    runtime_ = std::make_unique<detail::AsyncRuntime>(log_);
    detail::BindRuntime(runtime_.get());
    tEngine = this;
    scenes_ = std::make_unique<SceneManager>(loop_);
    logBinding_.emplace(*log_);
    loopBinding_.emplace(loop_);
    scenesBinding_.emplace(*scenes_);
    // Bound as a function, not an object, so the client is made by the first lookup and the owner
    // still has time to set its factory after construction.
    httpBinding_.emplace([this]() -> HttpClient& { return GetHttp(); });
    filesBinding_.emplace([this]() -> FileSystem& { return GetFiles(); });
    decoder_ = std::make_unique<ImageDecoder>(runtime_->GetQueue(), [this](ImageDecoder::Job job) {
        if (!decodeJobs_) {
            // With only the file factory set, it is called once here and once in GetFiles, giving
            // two separate runners. The choice is settled by the first decode.
            FileJobRunnerFactory& factory = decodeJobsFactory_ ? decodeJobsFactory_ : fileJobsFactory_;
            if (!factory) {
                throw std::logic_error(
                    "no runner for picture decodes: the engine's owner sets a file job runner factory (or a "
                    "decode one) before the first decode");
            }
            decodeJobs_ = factory(GetQueue());
        }
        decodeJobs_->Run(std::move(job));
    });
    decoderBinding_.emplace(*decoder_);
    hostBinding_.emplace([this]() -> HostServices& { return GetHost(); });
}

Engine::~Engine() {
    // Scenes first, with their destroy steps, then the host services.
    loop_.CloseScenes(*scenes_);
    // Unbound before the object goes, because the binding calls GetHost, which would make a new
    // one. The HTTP and file bindings below follow the same order.
    hostBinding_.reset();
    host_.reset();
    // Then tasks still suspended (they may hold requests and file jobs), then what carries those.
    runtime_->DestroyAllFrames();
    httpBinding_.reset();
    http_.reset();
    filesBinding_.reset();
    files_.reset();
    decoderBinding_.reset();
    decodeJobs_.reset();  // joins its threads; a decode that ran posts into the queue cleared below
    decoder_.reset();
    scenesBinding_.reset();
    loopBinding_.reset();
    logBinding_.reset();
    // Cleared only after the HTTP client, file service and decode runner are gone, while the
    // runtime that owns the queue still exists.
    runtime_->GetQueue().Clear();
    tEngine = nullptr;
    detail::BindRuntime(nullptr);
    runtime_.reset();
}

Engine& Engine::Current() {
    if (!tEngine) {
        throw std::logic_error("no engine on this thread: create an engine::Engine on the main thread first");
    }
    return *tEngine;
}

Engine* Engine::TryCurrent() {
    return tEngine;
}

void Engine::SetFileJobRunnerFactory(FileJobRunnerFactory factory) {
    if (files_) {
        throw std::logic_error(
            "the file job runner is chosen before the file service is first used: the service exists "
            "already, and its jobs use it");
    }
    fileJobsFactory_ = std::move(factory);
}

void Engine::SetDecodeJobRunnerFactory(FileJobRunnerFactory factory) {
    if (decodeJobs_) {
        throw std::logic_error("the decode job runner is chosen before the first decode: it exists already");
    }
    decodeJobsFactory_ = std::move(factory);
}

FileSystem& Engine::GetFiles() {
    if (!files_) {
        if (!fileJobsFactory_) {
            throw std::logic_error(
                "no file job runner chosen: the engine's owner sets one with SetFileJobRunnerFactory before "
                "the file service is first used");
        }
        files_ = std::make_unique<FileSystem>(fileJobsFactory_(GetQueue()));
    }
    return *files_;
}

void Engine::SetHttpClientFactory(HttpClientFactory factory) {
    if (http_) {
        throw std::logic_error(
            "the HTTP client is chosen before the first request: it exists already, and requests use it");
    }
    httpFactory_ = std::move(factory);
}

HttpClient& Engine::GetHttp() {
    if (!http_) {
        if (!httpFactory_) {
            throw std::logic_error(
                "no HTTP client chosen: the engine's owner sets one with SetHttpClientFactory before the "
                "first request");
        }
        http_ = httpFactory_(GetQueue());
    }
    return *http_;
}

HostServices& Engine::GetHost() {
    if (!host_) {
        host_ = std::make_unique<HostServices>();
    }
    return *host_;
}

void Engine::Step() {
    const WorkTimer work;
    const Clock::Duration start = clock_->Now();
    due_.reset();
    loop_.RunFrame(start, *runtime_, *scenes_, hooks_);
    // Paced from the frame's start, not from the time its work ended.
    pacedDue_ = pacer_.Advance(start, loop_.TargetFrameRate());
    loop_.EndFrameStats(work.Milliseconds());
}

void Engine::SetFrameHooks(FrameHooks* hooks) {
    // Kept as a plain pointer without ownership: the hooks must outlive their use here or be
    // replaced first.
    hooks_ = hooks;
}

FrameDue Engine::Decide() {
    if (clock_->CanRest()) {
        if (auto until = RestDeadline()) {
            loop_.NoteRested();
            return {FrameDue::Kind::Rest, *until};
        }
    }
    return {FrameDue::Kind::At, pacedDue_};
}

FrameDue Engine::NextFrameDue() {
    if (!due_) {
        due_ = Decide();
    }
    // Only a rest is cut short by a frame request or by quitting; a paced time stands. The changed
    // answer is stored, so it holds until the next Step.
    if (due_->kind == FrameDue::Kind::Rest && (loop_.FrameRequested() || quit_)) {
        due_ = FrameDue{};
    }
    return *due_;
}

void Engine::RunPostedWork() {
    if (NextFrameDue().kind == FrameDue::Kind::At) {
        loop_.RunPausedJobs(clock_->Now(), *runtime_, hooks_);
        return;
    }
    loop_.TimeJobsAt(clock_->Now(), *runtime_);
    runtime_->DrainQueue();
    due_ = FrameDue{};
}

}  // namespace engine
