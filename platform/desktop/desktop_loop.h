// The desktop's loop: the one owner of the frame on the desktop. It runs a frame, then waits as the
// engine's answer says: a paced pause sleeps on the clock (a job a worker posts meanwhile runs at once,
// and the pause goes on), a rest waits for the window's input when there is a window (else on the
// clock) until the answer's time, input or posted work. On the virtual clock nothing wakes a pause, so a
// test's frames do not depend on when a worker posts. Main thread only.
#pragma once

#include <functional>

#include "engine/app/engine.h"
#include "engine/core/input_wait.h"

namespace platform {

class DesktopLoop {
  public:
    // `input` may be null (offscreen, or a test without a render layer).
    DesktopLoop(engine::Engine& engine, engine::InputWait* input);
    ~DesktopLoop();
    DesktopLoop(const DesktopLoop&) = delete;
    DesktopLoop& operator=(const DesktopLoop&) = delete;

    // After a frame: returns when the next one is due (or the engine was asked to quit).
    void WaitForNextFrame();
    // Runs frames until the engine's Quit: each frame, then `afterFrame` (may be empty), then the wait.
    // An error that escapes a frame or a wait is logged, and the loop goes on.
    void Run(const std::function<void()>& afterFrame);

  private:
    bool WaitsForInput() const { return input_ && input_->CanWaitForInput(); }

    engine::Engine& engine_;
    engine::InputWait* input_;
};

}  // namespace platform
