// The frame loop: the order of one frame, and what scene objects and components ask of it.
//
// One frame, in order: (1) input; (2) the main queue drained; (3) before-first-frame steps of components
// enabled since the last frame, in the order they were enabled; (4) every-frame steps; (5) routines and
// tasks waiting for the next frame, condition waits, due timers and delayed calls, background scene loads;
// (6) deferred destruction; (7) layout and render through the frame hooks. The main queue is also drained
// after every step, so a continuation never waits a frame for nothing. The engine runs the frame for its
// owner and answers when the next is due: a pause to the target rate while anything moves (FramePacer),
// or a rest when nothing does (RestDeadline). On the real clock a pause runs posted jobs at once, then
// the before-first-frame steps they made due (RunPausedJobs): still before the next frame's every-frame
// steps, but no longer holding up its start.
//
// Scene objects queue their destruction for the end of the frame; components queue their
// before-first-frame step and add or remove their every-frame step; anything visible requests a
// redraw. Frame time is the scaled time since the previous frame (capped at a third of a second); time
// since start is scaled too. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/frame_stats.h"
#include "engine/core/object.h"

namespace engine {

class Component;
class SceneObject;
class SceneManager;
class MainQueue;
class FrameHooks;

namespace detail {
class AsyncRuntime;
}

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
    bool ConsumeRedraw() {
        drew_ = drew_ || redraw_;
        return std::exchange(redraw_, false);
    }

    // Something needs the next frame without drawing anything yet: a count-down, input to deliver. Holds
    // from the current frame to the start of the next one.
    void RequestFrame() { frameWanted_ = true; }
    bool FrameRequested() const { return frameWanted_; }
    // A frame is needed once the unscaled time since start reaches `unscaledTime`; same lifetime.
    void RequestFrameAt(double unscaledTime) {
        if (!frameAt_ || unscaledTime < *frameAt_) {
            frameAt_ = unscaledTime;
        }
    }

    // After a frame: none when the next frame is needed now (the frame drew or had input, jobs ran since
    // the previous frame, something waits for a frame, a first-frame step, a destruction or a scene load
    // is pending, or a frame was requested); otherwise the clock time up to which the loop may rest,
    // Clock::Duration::max() when nothing is due. Resting wakes for posted work and input, too.
    std::optional<Clock::Duration> RestDeadline(detail::AsyncRuntime& runtime, const SceneManager& scenes);
    // The loop rested after the last frame: the next frame counts the whole pause in the time lines
    // (its frame time stays capped), so timers come due when the pause planned.
    void NoteRested() { rested_ = true; }
    // Between frames, before posted jobs run at `now`: timers they start count from the time lines as
    // the next frame will see them at `now`, not from the last frame's start, so each waits its whole
    // time. The frame's own times (TimeSinceStart and the rest) stay those of the last frame.
    void TimeJobsAt(Clock::Duration now, detail::AsyncRuntime& runtime) const;

    // Something may stand elsewhere now (a UI rectangle moved or resized, an object moved to another
    // parent): places computed before are stale. Caches of computed places keep the count they were
    // computed at; it starts at 1, so 0 reads as never computed.
    void NotePlacementChange() { ++placementChanges_; }
    uint64_t PlacementChanges() const { return placementChanges_; }

    // The frame being counted (the layers doing the work add to it) and the last one finished, whose
    // duration the engine sets when it ends the frame.
    FrameStats& CountingStats() { return counting_; }
    const FrameStats& LastFrameStats() const { return lastStats_; }
    void EndFrameStats(double frameMs) {
        counting_.frameMs = frameMs;
        lastStats_ = std::exchange(counting_, FrameStats{});
    }

    // Frames a second while anything moves; the pacing of the frame's owner follows it.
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

    // Runs one frame (steps 1 to 7) at `now` on the thread's runtime and scenes; hooks may be null.
    void RunFrame(Clock::Duration now, detail::AsyncRuntime& runtime, SceneManager& scenes,
                  FrameHooks* hooks);
    // In the pause after a frame, when jobs have been posted: runs them (timed at `now`, see
    // TimeJobsAt), then the before-first-frame steps that are due (those the jobs enabled, and any left
    // from the frame's later steps) rather than at the start of the next frame, so that work such as
    // building a screen is done in the pause. They still run before the next frame's
    // every-frame steps, and see the last frame's times. Then, when the next frame will render, lets the
    // hooks (may be null) prepare it.
    void RunPausedJobs(Clock::Duration now, detail::AsyncRuntime& runtime, FrameHooks* hooks);
    // Shutdown: destroys the live scene's objects with their destroy steps, then every scene.
    void CloseScenes(SceneManager& scenes);

  private:
    void BeginFrame(Clock::Duration now);
    // The seconds the next frame adds to the time lines when it starts at `now`.
    double PassedBy(Clock::Duration now) const;
    void RunFirstFrameSteps(MainQueue& queue) {
        if (!firstFrame_.empty()) {
            RunFirstFrameStepsNow(queue);
        }
    }
    void RunFrameSteps(MainQueue& queue) {
        if (!frameSteps_.empty()) {
            RunFrameStepsNow(queue);
        }
    }
    void FlushDestroyed() {
        if (!pendingDestroy_.empty()) {
            FlushDestroyedNow();
        }
    }
    void RunFirstFrameStepsNow(MainQueue& queue);
    void RunFrameStepsNow(MainQueue& queue);
    void FlushDestroyedNow();
    // Takes the destroyed tops out of the tree and frees them.
    void FreeDestroyed(const std::vector<SceneObject*>& tops);

    std::vector<WeakRef<Component>> firstFrame_;
    std::vector<Component*> frameSteps_;
    std::vector<SceneObject*> pendingDestroy_;

    bool started_ = false;
    bool redraw_ = true;
    bool drew_ = false;
    bool frameWanted_ = false;
    bool rested_ = false;
    bool ranJobs_ = false;
    uint64_t jobsAtFrameEnd_ = 0;
    std::optional<double> frameAt_;
    double timeScale_ = 1;
    int targetFrameRate_ = 60;
    Clock::Duration lastFrameStart_{};
    double frameTime_ = 0;
    double unscaledFrameTime_ = 0;
    double scaledNow_ = 0;
    double unscaledNow_ = 0;
    uint64_t frameCount_ = 0;
    uint64_t placementChanges_ = 1;
    FrameStats counting_;
    FrameStats lastStats_;
};

// When the next paced frame is due: one period of the target rate after the last one's due time, never
// trying to catch up after a slow frame, never more than a period after the frame's start. It only
// computes; the frame's owner waits.
class FramePacer {
  public:
    // After a frame that started at `start`: the clock time the next one is due.
    Clock::Duration Advance(Clock::Duration start, int targetFrameRate);

  private:
    Clock::Duration nextFrameDue_{};
};

}  // namespace engine
