// Input that a resting loop can wait for: a window's events. The render and input layer offers it; the
// frame's owner waits on it when the engine answers Rest.
#pragma once

#include <chrono>

namespace engine {

class InputWait {
  public:
    virtual bool CanWaitForInput() const = 0;
    // Blocks up to `timeout`, or until input arrives (kept for the next frame and reported with
    // FrameLoop::RequestFrame), or until WakeInputWait is called from any thread.
    virtual void WaitForInput(std::chrono::nanoseconds timeout) = 0;
    virtual void WakeInputWait() = 0;

  protected:
    ~InputWait() = default;
};

}  // namespace engine
