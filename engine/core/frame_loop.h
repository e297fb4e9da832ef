// The frame loop's bookkeeping: what scene objects and components ask of the frame.
//
// Scene objects queue their destruction for the end of the frame; components queue their
// before-first-frame step and add or remove their every-frame step; anything visible requests a
// redraw. The frame times live here too: frame time is the scaled time since the previous frame
// (capped at a third of a second), time since start is scaled too. The frame's owner drives the steps,
// in the order of the methods below `BeginFrame`. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/object.h"

namespace engine {

class Component;
class SceneObject;
class MainQueue;

class FrameLoop {
  public:
    FrameLoop() = default;
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    void QueueDestroy(SceneObject& object);
    void QueueFirstFrame(Component& component);
    void AddFrameStep(Component& component);
    void RemoveFrameStep(Component& component);
    size_t PendingDestroyCount() const { return pendingDestroy_.size(); }

    // Something visible changed: the next frame renders.
    void RequestRedraw() { redraw_ = true; }
    bool RedrawRequested() const { return redraw_; }
    // Read and clear; called by the render layer.
    bool ConsumeRedraw() { return std::exchange(redraw_, false); }

    double TimeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
    // Scaled seconds since the previous frame.
    double FrameTime() const { return frameTime_; }
    double UnscaledFrameTime() const { return unscaledFrameTime_; }
    // Scaled seconds since the first frame.
    double TimeSinceStart() const { return scaledNow_; }
    double UnscaledTimeSinceStart() const { return unscaledNow_; }
    uint64_t FrameCount() const { return frameCount_; }

    // Advances the frame times to `now`.
    void BeginFrame(Clock::Duration now);
    // Before-first-frame steps of the components enabled since the last frame, in the order they were
    // enabled (steps may enable more: those run in this same step); the queue is drained after each.
    void RunFirstFrameSteps(MainQueue& queue) {
        if (!firstFrame_.empty()) {
            RunFirstFrameStepsNow(queue);
        }
    }
    // Every-frame steps, draining the queue after each.
    void RunFrameSteps(MainQueue& queue) {
        if (!frameSteps_.empty()) {
            RunFrameStepsNow(queue);
        }
    }
    // Deferred destruction, last of the logic (also at shutdown).
    void FlushDestroyed() {
        if (!pendingDestroy_.empty()) {
            FlushDestroyedNow();
        }
    }
    void EndFrame() { ++frameCount_; }

  private:
    void RunFirstFrameStepsNow(MainQueue& queue);
    void RunFrameStepsNow(MainQueue& queue);
    void FlushDestroyedNow();

    std::vector<WeakRef<Component>> firstFrame_;
    std::vector<Component*> frameSteps_;
    std::vector<SceneObject*> pendingDestroy_;

    bool started_ = false;
    bool redraw_ = true;
    double timeScale_ = 1;
    Clock::Duration lastFrameStart_{};
    double frameTime_ = 0;
    double unscaledFrameTime_ = 0;
    double scaledNow_ = 0;
    double unscaledNow_ = 0;
    uint64_t frameCount_ = 0;
};

}  // namespace engine
