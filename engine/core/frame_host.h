// What the render and input layer needs of the frame's owner, without depending on it.
//
// FrameHooks is where that layer plugs into the frame (input first, layout and render last). FrameHost
// is the owner as that layer sees it: the frame loop, the scenes, the log, the place to plug in, and a
// way to stop running frames. Main thread only.
#pragma once

namespace engine {

class FrameLoop;
class SceneManager;
class Log;

class FrameHooks {
  public:
    virtual ~FrameHooks() = default;
    virtual void ProcessInput() {}
    virtual void LayoutAndRender() {}
    // The loop is in the pause before a frame that will render, and posted jobs or first-frame steps have
    // just run: the layer may do now what its next LayoutAndRender would do (layout), but draw nothing.
    virtual void PrepareNextFrame() {}
};

class FrameHost {
  public:
    virtual FrameLoop& GetFrameLoop() = 0;
    virtual SceneManager& GetScenes() = 0;
    virtual Log& GetLog() = 0;
    virtual void SetFrameHooks(FrameHooks* hooks) = 0;
    // Ends the run after the current frame.
    virtual void Quit() = 0;

  protected:
    ~FrameHost() = default;
};

}  // namespace engine
