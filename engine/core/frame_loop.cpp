#include "engine/core/frame_loop.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "engine/async/main_queue.h"
#include "engine/async/runtime.h"
#include "engine/core/component.h"
#include "engine/core/frame_host.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace engine {

namespace {
constexpr double kMaxFrameTime = 1.0 / 3.0;
}  // namespace

void FrameLoop::QueueDestroy(SceneObject& object) {
    pendingDestroy_.push_back(&object);
    RequestRedraw();
}

void FrameLoop::QueueFirstFrame(Component& component) {
    firstFrame_.emplace_back(component);
}

void FrameLoop::AddFrameStep(Component& component) {
    if (component.frameSlot_ != Component::kNoFrameSlot) {
        return;
    }
    component.frameSlot_ = static_cast<uint32_t>(frameSteps_.size());
    frameSteps_.push_back(&component);
}

void FrameLoop::RemoveFrameStep(Component& component) {
    uint32_t slot = component.frameSlot_;
    if (slot == Component::kNoFrameSlot) {
        return;
    }
    Component* last = frameSteps_.back();
    frameSteps_[slot] = last;
    last->frameSlot_ = slot;
    frameSteps_.pop_back();
    component.frameSlot_ = Component::kNoFrameSlot;
}

void FrameLoop::BeginFrame(Clock::Duration now) {
    double passed = 0;
    if (!started_) {
        started_ = true;
        lastFrameStart_ = now;
        unscaledFrameTime_ = 0;
    } else {
        const double elapsed = std::chrono::duration<double>(now - lastFrameStart_).count();
        unscaledFrameTime_ = std::min(elapsed, kMaxFrameTime);
        passed = PassedBy(now);
        lastFrameStart_ = now;
    }
    rested_ = false;
    frameWanted_ = false;
    frameAt_.reset();
    drew_ = false;
    frameTime_ = unscaledFrameTime_ * timeScale_;
    unscaledNow_ += passed;
    scaledNow_ += passed * timeScale_;
}

double FrameLoop::PassedBy(Clock::Duration now) const {
    const double elapsed = std::chrono::duration<double>(now - lastFrameStart_).count();
    return rested_ ? std::max(elapsed, 0.0) : std::min(elapsed, kMaxFrameTime);
}

void FrameLoop::TimeJobsAt(Clock::Duration now, detail::AsyncRuntime& runtime) const {
    if (started_) {
        const double passed = PassedBy(now);
        runtime.SetTimes(scaledNow_ + passed * timeScale_, unscaledNow_ + passed);
    }
}

std::optional<Clock::Duration> FrameLoop::RestDeadline(detail::AsyncRuntime& runtime,
                                                       const SceneManager& scenes) {
    if (drew_ || frameWanted_ || ranJobs_ || redraw_ || !firstFrame_.empty() || !pendingDestroy_.empty() ||
        runtime.HasFrameWaits() || scenes.Loading() || runtime.GetQueue().HasWork()) {
        return std::nullopt;
    }
    Clock::Duration deadline = Clock::Duration::max();
    auto consider = [&](std::optional<double> due, double now, double scale) {
        if (!due || !(scale > 0)) {
            return;
        }
        const double wait = std::max(*due - now, 0.0) / scale;
        // Beyond a day the pause is as good as endless (and the conversion stays in range).
        if (wait < 86400.0) {
            deadline = std::min(deadline, lastFrameStart_ + std::chrono::duration_cast<Clock::Duration>(
                                                                std::chrono::duration<double>(wait)));
        }
    };
    consider(runtime.NextTimerDue(false), unscaledNow_, 1);
    consider(frameAt_, unscaledNow_, 1);
    consider(runtime.NextTimerDue(true), scaledNow_, timeScale_);
    return deadline;
}

void FrameLoop::RunFrame(Clock::Duration now, detail::AsyncRuntime& runtime, SceneManager& scenes,
                         FrameHooks* hooks) {
    BeginFrame(now);
    runtime.SetTimes(scaledNow_, unscaledNow_);
    runtime.SetFrameCount(frameCount_);
    MainQueue& queue = runtime.GetQueue();

    // 1. input
    if (hooks) {
        hooks->ProcessInput();
    }
    queue.Drain();

    // 3. before-first-frame steps; 4. every-frame steps.
    RunFirstFrameSteps(queue);
    RunFrameSteps(queue);

    // 5. next-frame waits, conditions, timers, then background scene loads.
    runtime.RunFrameWaits();
    const bool switched = scenes.Step();
    queue.Drain();

    // 6. deferred destruction, last of the logic.
    FlushDestroyed();
    scenes.ReleaseRetired();

    // 7. layout and render; not in the frame a held-back scene went live: the screen keeps the old
    // scene's last frame until the new one's first-frame steps have run, so no half-made frame shows.
    if (hooks && !switched) {
        hooks->LayoutAndRender();
    }
    ++frameCount_;
    // Jobs that ran since the previous frame ended (in its pause or in this frame) may have changed what
    // the next frame's steps look at.
    ranJobs_ = queue.RanCount() != jobsAtFrameEnd_;
    jobsAtFrameEnd_ = queue.RanCount();
}

void FrameLoop::CloseScenes(SceneManager& scenes) {
    // Their components stop their routines and bound tasks in their destroy steps.
    // Retired, so that an OnDestroy can make no new root that would be freed without its destroy steps.
    scenes.RetireActive();
    FlushDestroyed();
    scenes.DestroyAll();
}

Clock::Duration FramePacer::Advance(Clock::Duration start, int targetFrameRate) {
    Clock::Duration period = std::chrono::nanoseconds(1'000'000'000LL / std::max(targetFrameRate, 1));
    if (nextFrameDue_ <= Clock::Duration::zero() || start - nextFrameDue_ > period) {
        nextFrameDue_ = start;  // first frame, or we fell behind: do not try to catch up
    }
    // On the grid of due times while frames start late by a little; never more than a period ahead of
    // this frame, so frames run without waits (a test's bare steps) push no later frame out.
    nextFrameDue_ = std::min(nextFrameDue_ + period, start + period);
    return nextFrameDue_;
}

void FrameLoop::RunPausedJobs(Clock::Duration now, detail::AsyncRuntime& runtime, FrameHooks* hooks) {
    TimeJobsAt(now, runtime);
    runtime.DrainQueue();
    if (!firstFrame_.empty()) {
        RunFirstFrameStepsNow(runtime.GetQueue());
        runtime.DrainQueue();
    }
    if (hooks && redraw_) {  // the next frame renders
        hooks->PrepareNextFrame();
    }
}

void FrameLoop::RunFirstFrameStepsNow(MainQueue& queue) {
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
}

void FrameLoop::RunFrameStepsNow(MainQueue& queue) {
    // Over a snapshot; skip what was disabled or destroyed meanwhile, and components whose first-frame
    // step has not run yet (enabled during this step).
    auto steps = frameSteps_;
    for (Component* c : steps) {
        if (c->IsAlive() && c->enabledNow_ && c->firstFrameDone_) {
            c->RunFrame();
            queue.Drain();
        }
    }
}

void FrameLoop::FreeDestroyed(const std::vector<SceneObject*>& tops) {
    // Taken out in one pass over each parent's children: one by one, each would shift the rest of a
    // long list (a category's cards). Freed in queue order all the same.
    std::vector<std::pair<const SceneObject*, size_t>> place;  // sorted by object: its place in the queue
    place.reserve(tops.size());
    for (size_t i = 0; i < tops.size(); ++i) {
        place.emplace_back(tops[i], i);
    }
    std::sort(place.begin(), place.end());
    std::vector<std::unique_ptr<SceneObject>> owned(tops.size());
    for (size_t i = 0; i < tops.size(); ++i) {
        SceneObject* o = tops[i];
        if (owned[i]) {
            continue;  // taken with an earlier sibling
        }
        SceneObject* parent = o->Parent();
        if (!parent) {
            owned[i] = o->GetScene().DetachRoot(*o);
            continue;
        }
        parent->DetachEach([&](std::unique_ptr<SceneObject>& child) {
            auto it = std::lower_bound(place.begin(), place.end(),
                                       std::pair<const SceneObject*, size_t>(child.get(), 0));
            if (it == place.end() || it->first != child.get()) {
                return false;
            }
            owned[it->second] = std::move(child);
            return true;
        });
    }
    for (auto& o : owned) {
        o.reset();
    }
}

void FrameLoop::FlushDestroyedNow() {
    while (!pendingDestroy_.empty()) {
        auto batch = std::move(pendingDestroy_);
        pendingDestroy_.clear();
        // Objects under another queued object go with it; everything is still allocated at this point.
        // Each object is queued at most once (Destroy queues only a live object that is not queued yet).
        std::vector<SceneObject*> tops;
        tops.reserve(batch.size());
        for (SceneObject* o : batch) {
            bool underQueued = false;
            for (SceneObject* p = o->Parent(); p; p = p->Parent()) {
                if (p->destroyQueued_) {
                    underQueued = true;
                    break;
                }
            }
            if (!underQueued) {
                tops.push_back(o);
            }
        }
        for (SceneObject* o : tops) {
            o->RunDestroySteps();
        }
        FreeDestroyed(tops);
    }
}

}  // namespace engine
