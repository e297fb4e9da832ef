// Where frames go: an SDL2 window (hardware renderer, software fallback) for people
// (window_target.cpp), or an offscreen SDL2 software surface for tests and screenshots
// (offscreen_target.cpp). Both are driven through an SDL_Renderer created the
// way the player creates it, so batching behaves the same. The window also translates SDL events into
// engine input events (screen pixels, origin bottom-left, y up). Main thread only; a target owns its
// SDL objects and releases them when destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/gfx/geometry.h"

struct SDL_Renderer;

namespace engine {

class Log;

enum class RenderBackEnd { Window, Offscreen };

struct InputEvent {
    enum class Kind { PointerDown, PointerMove, PointerUp, Wheel, Key, Quit, Resized, Exposed };
    Kind kind = Kind::PointerMove;
    Vec2 position;  // pointer events: screen pixels
    Vec2 wheel;     // Kind::Wheel: notches, x to the right, y away from the user
    int key = 0;    // Kind::Key: SDL key code
};

class RenderTarget {
  public:
    virtual ~RenderTarget() = default;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    virtual RenderBackEnd BackEnd() const = 0;
    SDL_Renderer* Renderer() const { return renderer_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The SDL render driver in use ("software", "opengl", ...).
    std::string DriverName() const;
    // The SDL video driver of a window ("x11", "offscreen", "dummy", ...); empty offscreen.
    virtual std::string VideoDriverName() const { return {}; }

    virtual void Present() = 0;
    // Pending events (a window's SDL events; nothing offscreen).
    virtual void PollEvents(std::vector<InputEvent>& out) { (void)out; }
    // A window: blocks up to `timeout` for events, adding those that are input to `out`; returns at the
    // first input, on Wake, or when the time is up. Offscreen there is nothing to wait for.
    virtual bool CanWaitForEvents() const { return false; }
    virtual void WaitForEvents(std::vector<InputEvent>& out, std::chrono::nanoseconds timeout) {
        (void)out;
        (void)timeout;
    }
    // Any thread: ends a WaitForEvents early (or the next one, when none runs).
    virtual void Wake() {}
    // Where a loop that does not wait for events (a browser's) hears of them: `signal` (empty: none) is
    // called as each event arrives, on the thread and at the moment it is delivered, outside any frame.
    virtual void SetEventSignal(std::function<void()> signal) { (void)signal; }
    // The frame drawn so far (call before Present for a window): RGBA, rows top to bottom.
    bool ReadPixels(std::vector<uint8_t>& rgba, std::string& error) const;

  protected:
    RenderTarget() = default;
    SDL_Renderer* renderer_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

namespace detail {
// Throws std::runtime_error, with a size that works, for a size no target can have.
void CheckScreenSize(int width, int height);
}  // namespace detail

// Throws std::runtime_error when the surface or its renderer cannot be made. Needs no SDL_Init.
std::unique_ptr<RenderTarget> CreateOffscreenTarget(int width, int height);
// Throws std::runtime_error, saying how to run without a window, when there is no display.
std::unique_ptr<RenderTarget> CreateWindowTarget(const std::string& title, int width, int height, Log& log);

}  // namespace engine
