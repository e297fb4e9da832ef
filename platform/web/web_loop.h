// The web edition's loop: the one owner of the frame in a browser. The browser's animation frames run
// the engine's frame step; after each, the engine's answer decides what the page asks the browser for:
// the next animation frame (now), a timer and then an animation frame (a paced pause or a timed rest),
// or nothing at all (a rest): a resting page requests no frames until input arrives (the window's
// events signal it) or a job is posted (a completed request or file job), which request one. Nothing
// here blocks: every wait is the browser's. Main thread only; lives until the page goes.
#pragma once

#include <functional>

#include "engine/app/engine.h"

namespace engine {
class UiSystem;
}

namespace platform {

class WebFrameStats;

class WebLoop {
  public:
    // `ui` may be null (nothing to draw). `afterFrame` (may be empty) runs after each frame.
    WebLoop(engine::Engine& engine, engine::UiSystem* ui, std::function<void()> afterFrame);
    ~WebLoop();
    WebLoop(const WebLoop&) = delete;
    WebLoop& operator=(const WebLoop&) = delete;

    // Requests the first frame.
    void Start();
    // Frames requested so far (for tests and the frame statistics).
    unsigned long FramesRequested() const { return requested_; }
    // Each frame's figures go to `stats` (null: none); it must outlive the loop.
    void SetFrameStats(WebFrameStats* stats) { stats_ = stats; }

  private:
    static int OnAnimationFrame(double time, void* self);
    static void OnTimer(void* self);
    static void OnWake(void* self);
    void Frame(double frameTime);
    // After a frame, a timer or a wake: runs the posted work a rest allows, then asks for what is due.
    void Schedule();
    void RequestFrame();
    void SetTimer(double milliseconds);
    void ClearTimer();
    void Wake();  // a post: a look at the queue from the browser's next task

    engine::Engine& engine_;
    engine::UiSystem* ui_;
    std::function<void()> afterFrame_;
    bool framePending_ = false;
    bool wakePending_ = false;
    long timer_ = 0;  // 0: none
    unsigned long requested_ = 0;
    WebFrameStats* stats_ = nullptr;
};

}  // namespace platform
