// The UI system: the engine's render and input layer.
//
// Built once by the player (or a test) with a back end (an SDL2 window, or an offscreen software
// surface) and a screen size, it registers itself as the engine's frame hooks. In the frame's input step
// it turns window events and injected test input into pointer presses, drags, wheel turns and key
// presses for the live scene's UI (a back key also hands the back intent to the scene, see
// back_input.h), and a window's close into the frame host's Quit. In the layout-and-render
// step it gives every root canvas of the live scene the screen size and the shared fonts, runs the layout
// that is due, and draws and presents a frame only when something requested a redraw (any visible UI
// change does; an idle frame draws nothing). It owns the render target, the renderer with its texture
// and glyph caches, the fonts and the pointer state; the scene's objects never refer to it. Main thread
// only; destroy it before the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/frame_host.h"
#include "engine/core/input_wait.h"
#include "engine/gfx/geometry.h"
#include "engine/gfx/render_target.h"
#include "engine/gfx/renderer.h"
#include "engine/ui/pointer_input.h"

namespace engine {

class Canvas;
class FontLibrary;
class UiRect;

struct UiSystemOptions {
    RenderBackEnd backEnd = RenderBackEnd::Offscreen;
    int width = 540;
    int height = 960;
    std::string windowTitle;  // empty: an untitled window
    std::string fontFolder;   // empty: the folder the engine was built with
    Color clearColor = Color::Black();
    float dragThreshold = 10;  // pixels
};

class UiSystem final : public FrameHooks, public InputWait {
  public:
    // Throws std::runtime_error when the back end cannot start (for a window: no display).
    UiSystem(FrameHost& host, UiSystemOptions options);
    ~UiSystem() override;
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;

    void ProcessInput() override;
    void LayoutAndRender() override;
    // Lays out, and does what the next render's walk would do but drawing (bounds, text layout).
    void PrepareNextFrame() override;
    bool CanWaitForInput() const override;
    void WaitForInput(std::chrono::nanoseconds timeout) override;
    void WakeInputWait() override;
    // For a loop that does not wait for input (a browser's, which schedules a frame on it): `signal`
    // (empty: none) is called as each window event arrives, outside any frame. Nothing offscreen.
    void SetInputSignal(std::function<void()> signal);

    RenderBackEnd BackEnd() const { return target_->BackEnd(); }
    // The SDL render driver ("software", "opengl", ...).
    std::string DriverName() const { return target_->DriverName(); }
    // The SDL video driver a window runs on ("x11", "wayland", or "offscreen" and "dummy", which show
    // nothing to anyone); empty offscreen.
    std::string VideoDriverName() const { return target_->VideoDriverName(); }
    Vec2 ScreenSize() const;

    // Injected input, in screen pixels (origin bottom-left, y up), handled at the next input step in
    // the order given.
    void PointerDown(float x, float y);
    void PointerMove(float x, float y);
    void PointerUp(float x, float y);
    // Notches: x to the right, y away from the user (positive y scrolls towards the top).
    void Wheel(float dx, float dy);
    // A key press (an SDL key code; KeyCodeNamed gives the named ones), as a window delivers it.
    void Key(int keyCode);
    // Key presses (SDL key codes), raised in the input step before a back key's intent is delivered.
    Event<int>& KeyPressed() { return keyPressed_; }

    // Lays out the live scene's canvases now.
    void LayoutNow();

    struct VisibleLabel {
        std::string text;
        Vec2 centre;  // screen pixels, origin bottom-left
    };
    // The labels a person could read now: texts of active objects whose rectangle's centre is on screen
    // and inside the viewport of every scroll view above them, in drawing order (the last on top).
    std::vector<VisibleLabel> VisibleLabels();
    // Draws the current state now and reads it back: RGBA, rows top to bottom. Logs and returns false
    // when the frame cannot be read.
    bool Capture(std::vector<uint8_t>& rgba);
    // Capture, written as a PNG file. Logs and returns false on failure.
    bool SaveScreenshot(const std::string& path);

    uint64_t RenderedFrames() const { return rendered_; }
    const Renderer::Stats& RenderStats() const { return renderer_->GetStats(); }
    void SetTextureCacheBudget(size_t bytes) { renderer_->SetTextureCacheBudget(bytes); }
    FontLibrary& Fonts() { return *fonts_; }
    PointerInput& Pointer() { return pointer_; }

  private:
    void Inject(const InputEvent& e);
    void Prepare();
    void Render();
    void Dispatch(const InputEvent& event);
    UiRect* HitTest(Vec2 point);

    FrameHost* host_;
    UiSystemOptions options_;
    std::unique_ptr<RenderTarget> target_;
    std::shared_ptr<FontLibrary> fonts_;
    std::unique_ptr<Renderer> renderer_;
    PointerInput pointer_;
    std::vector<InputEvent> pending_;
    std::vector<Canvas*> canvases_;  // refreshed by Prepare, valid within one step
    DrawList drawList_;
    Event<int> keyPressed_;
    uint64_t rendered_ = 0;
    uint64_t fontsSeen_ = 0;  // the fonts' generation last drawn with
};

}  // namespace engine
