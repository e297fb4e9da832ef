// Cameras. The UI's world is the screen: one world unit is one pixel, origin bottom-left, y up. So a
// camera's projection is the identity; it is there so that code written against a camera (visibility
// tests of UI corners) reads naturally, and so that "no camera" and "the main camera" agree. The UI
// system tells the cameras on the live scene's root objects the screen size each frame.
#pragma once

#include "engine/core/component.h"
#include "engine/gfx/geometry.h"

namespace engine {

class Scene;

class Camera final : public Component {
  public:
    bool IsMain() const { return main_; }
    void SetMain(bool main) { main_ = main; }
    Vec2 WorldToScreen(Vec2 world) const { return world; }
    Vec2 ScreenToWorld(Vec2 screen) const { return screen; }
    Vec2 ScreenSize() const { return screen_; }
    void SetScreenSize(Vec2 pixels) { screen_ = pixels; }

    // The first enabled main camera on a root object of the scene, or null.
    static Camera* FindMain(const Scene& scene);
    // The same for the live scene of the calling thread's engine.
    static Camera* Main();

  private:
    bool main_ = true;
    Vec2 screen_{};
};

}  // namespace engine
