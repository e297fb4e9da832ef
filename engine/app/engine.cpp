#include "engine/app/engine.h"

#include <algorithm>
#include <stdexcept>

#include "engine/host/host_services.h"
#include "engine/io/file_system.h"
#include "engine/net/http_client.h"

namespace engine {

namespace {
// The main thread's engine; set and cleared by the engine itself.
thread_local Engine* tEngine = nullptr;
constexpr double kMaxFrameTime = 1.0 / 3.0;
}  // namespace

Engine::Engine(Clock& clock) : clock_(&clock), log_(std::make_shared<Log>()) {
    if (tEngine) {
        throw std::logic_error("an engine already runs on this thread; destroy it before creating another");
    }
    runtime_ = std::make_unique<detail::AsyncRuntime>(log_);
    detail::BindRuntime(runtime_.get());
    tEngine = this;
    scenes_ = std::make_unique<SceneManager>(*this);
}

Engine::~Engine() {
    // Scenes first (their components stop their routines and bound tasks), with their destroy steps.
    scenes_->RetireActive();
    FlushDestroyed();
    scenes_->DestroyAll();
    host_.reset();
    // Then tasks still suspended (they may hold requests and file jobs), then the workers.
    runtime_->DestroyAllFrames();
    http_.reset();
    files_.reset();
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

FileSystem& Engine::GetFiles() {
    if (!files_) {
        files_ = std::make_unique<FileSystem>(GetQueue());
    }
    return *files_;
}

HttpClient& Engine::GetHttp() {
    if (!http_) {
        http_ = std::make_unique<HttpClient>(GetQueue());
    }
    return *http_;
}

HostServices& Engine::GetHost() {
    if (!host_) {
        host_ = std::make_unique<HostServices>();
    }
    return *host_;
}

void Engine::QueueDestroy(SceneObject& object) {
    pendingDestroy_.push_back(&object);
    RequestRedraw();
}

void Engine::QueueFirstFrame(Component& component) {
    firstFrame_.emplace_back(component);
}

void Engine::AddFrameStep(Component& component) {
    if (component.frameSlot_ != SIZE_MAX) {
        return;
    }
    component.frameSlot_ = frameSteps_.size();
    frameSteps_.push_back(&component);
}

void Engine::RemoveFrameStep(Component& component) {
    size_t slot = component.frameSlot_;
    if (slot == SIZE_MAX) {
        return;
    }
    Component* last = frameSteps_.back();
    frameSteps_[slot] = last;
    last->frameSlot_ = slot;
    frameSteps_.pop_back();
    component.frameSlot_ = SIZE_MAX;
}

void Engine::Step() {
    Clock::Duration now = clock_->Now();
    if (!started_) {
        started_ = true;
        lastFrameStart_ = now;
        unscaledFrameTime_ = 0;
    } else {
        unscaledFrameTime_ =
            std::min(std::chrono::duration<double>(now - lastFrameStart_).count(), kMaxFrameTime);
        lastFrameStart_ = now;
    }
    frameTime_ = unscaledFrameTime_ * timeScale_;
    unscaledNow_ += unscaledFrameTime_;
    scaledNow_ += frameTime_;
    runtime_->SetTimes(scaledNow_, unscaledNow_);
    runtime_->SetFrameCount(frameCount_);
    MainQueue& queue = runtime_->GetQueue();

    // 1. input
    if (hooks_) {
        hooks_->ProcessInput();
    }
    queue.Drain();

    // 3. before-first-frame steps, in the order the components were enabled. Steps may enable more
    // components; those run in this same step.
    for (size_t i = 0; i < firstFrame_.size(); ++i) {
        WeakRef<Component> ref = firstFrame_[i];
        if (Component* c = ref.Get(); c && c->enabledNow_) {
            c->RunFirstFrame();
            queue.Drain();
        } else if (c) {
            c->firstFramePending_ = false;  // disabled before its first frame: queue it again on enable
        }
    }
    firstFrame_.clear();

    // 4. every-frame steps, over a snapshot; skip what was disabled or destroyed meanwhile, and
    // components whose first-frame step has not run yet (enabled during this step).
    auto steps = frameSteps_;
    for (Component* c : steps) {
        if (c->IsAlive() && c->enabledNow_ && c->firstFrameDone_) {
            c->RunFrame();
            queue.Drain();
        }
    }

    // 5. next-frame waits, conditions, timers, then background scene loads.
    runtime_->RunFrameWaits();
    scenes_->Step();
    queue.Drain();

    // 6. deferred destruction, last of the logic.
    FlushDestroyed();
    scenes_->ReleaseRetired();

    // 7. layout and render.
    if (hooks_) {
        hooks_->LayoutAndRender();
    }
    ++frameCount_;
}

void Engine::FlushDestroyed() {
    while (!pendingDestroy_.empty()) {
        auto batch = std::move(pendingDestroy_);
        pendingDestroy_.clear();
        // Objects under another queued object go with it; everything is still allocated at this point.
        std::vector<SceneObject*> tops;
        for (SceneObject* o : batch) {
            bool underQueued = false;
            for (SceneObject* p = o->Parent(); p; p = p->Parent()) {
                if (p->destroyQueued_) {
                    underQueued = true;
                    break;
                }
            }
            if (!underQueued && std::find(tops.begin(), tops.end(), o) == tops.end()) {
                tops.push_back(o);
            }
        }
        for (SceneObject* o : tops) {
            o->RunDestroySteps();
        }
        for (SceneObject* o : tops) {
            std::unique_ptr<SceneObject> owned =
                o->Parent() ? o->Parent()->Detach(*o) : o->GetScene().DetachRoot(*o);
            owned.reset();
        }
    }
}

void Engine::RunFrame() {
    Clock::Duration start = clock_->Now();
    Step();
    Clock::Duration period = std::chrono::nanoseconds(1'000'000'000LL / targetFrameRate_);
    if (nextFrameDue_ <= Clock::Duration::zero() || start - nextFrameDue_ > period) {
        nextFrameDue_ = start;  // first frame, or we fell behind: do not try to catch up
    }
    nextFrameDue_ += period;
    clock_->SleepFor(nextFrameDue_ - clock_->Now());
}

void Engine::Run() {
    quit_ = false;
    while (!quit_) {
        RunFrame();
    }
}

}  // namespace engine
