/*
 * Turns queued window and injected input into pointer, wheel and key handling, then lays out and
 * draws the live scene's canvases. Events gather in `pending_` until the input step takes the
 * whole batch and dispatches it in order. Layout, drawing, hit tests, label queries and captures
 * all start from one shared preparation step that refreshes `canvases_`. That list holds raw
 * pointers, and rendering reads it as it stands, so preparation must come first in the same step.
 * The frame loop's redraw request decides whether a prepared frame is also drawn.
 */
#include "engine/ui/ui_system.h"

#include <stdexcept>

#include "engine/core/frame_loop.h"
#include "engine/core/frame_stats.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/gfx/font_library.h"
#include "engine/gfx/png_write.h"
#include "engine/ui/back_input.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_walker.h"

namespace engine {

// The hit-test callback captures `this`, so the object has to stay at one address while `pointer_`
// lives. The body reads `options_`, because `options` has been moved from by then.
UiSystem::UiSystem(FrameHost& host, UiSystemOptions options)
    : host_(&host), options_(std::move(options)), pointer_([this](Vec2 p) { return HitTest(p); }) {
    if (options_.backEnd == RenderBackEnd::Window) {
        target_ = CreateWindowTarget(options_.windowTitle, options_.width, options_.height, host.GetLog());
    } else {
        target_ = CreateOffscreenTarget(options_.width, options_.height);
    }
    fonts_ = std::make_shared<FontLibrary>(options_.fontFolder, host.GetLog());
    renderer_ = std::make_unique<Renderer>(*target_, *fonts_, host.GetLog());
    pointer_.SetDragThreshold(options_.dragThreshold);
    // Registered only once the target, fonts and renderer exist. If creating one of them throws,
    // the destructor does not run, and the host would otherwise keep a pointer to a dead object.
    host.SetFrameHooks(this);
    host.GetFrameLoop().RequestRedraw();
}

UiSystem::~UiSystem() {
    host_->SetFrameHooks(nullptr);
    renderer_.reset();  // its SDL textures go before the renderer they belong to
    target_.reset();
}

Vec2 UiSystem::ScreenSize() const {
    return {static_cast<float>(target_->Width()), static_cast<float>(target_->Height())};
}

void UiSystem::PointerDown(float x, float y) {
    Inject({InputEvent::Kind::PointerDown, {x, y}, {}, 0});
}

void UiSystem::PointerMove(float x, float y) {
    Inject({InputEvent::Kind::PointerMove, {x, y}, {}, 0});
}

void UiSystem::PointerUp(float x, float y) {
    Inject({InputEvent::Kind::PointerUp, {x, y}, {}, 0});
}

void UiSystem::Wheel(float dx, float dy) {
    Inject({InputEvent::Kind::Wheel, {}, {dx, dy}, 0});
}

void UiSystem::Key(int keyCode) {
    Inject({InputEvent::Kind::Key, {}, {}, keyCode});
}

void UiSystem::Inject(const InputEvent& e) {
    pending_.push_back(e);
    host_->GetFrameLoop().RequestFrame();  // delivered by the next frame, even after a rest
}

bool UiSystem::CanWaitForInput() const {
    return target_->CanWaitForEvents();
}

void UiSystem::WaitForInput(std::chrono::nanoseconds timeout) {
    // Events that end the wait land in `pending_`, where the next input step finds them. After a
    // timeout it may still be empty, and then no frame is requested.
    target_->WaitForEvents(pending_, timeout);
    if (!pending_.empty()) {
        host_->GetFrameLoop().RequestFrame();
    }
}

void UiSystem::WakeInputWait() {
    target_->Wake();
}

void UiSystem::SetInputSignal(std::function<void()> signal) {
    target_->SetEventSignal(std::move(signal));
}

void UiSystem::ProcessInput() {
    target_->PollEvents(pending_);
    if (pending_.empty()) {
        return;
    }
    // Input in this frame: its effects (a press, a drag) need the next frame too.
    host_->GetFrameLoop().RequestFrame();
    // Handlers may inject more input; that waits for the next frame.
    auto events = std::move(pending_);
    // A moved-from vector has an unspecified content, so it is emptied explicitly before handlers
    // add to it. The loop walks the local batch, which their additions cannot reallocate.
    pending_.clear();
    for (const InputEvent& e : events) {
        Dispatch(e);
    }
}

void UiSystem::Dispatch(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Kind::PointerDown:
            pointer_.Down(e.position, host_->GetScenes().ActiveScene());
            break;
        case InputEvent::Kind::PointerMove:
            pointer_.Move(e.position);
            break;
        case InputEvent::Kind::PointerUp:
            pointer_.Up(e.position);
            break;
        case InputEvent::Kind::Wheel:
            pointer_.Wheel(e.wheel);
            break;
        case InputEvent::Kind::Key:
            keyPressed_.Invoke(e.key);
            // The scene is looked up after the key listeners ran, so the back intent goes to
            // whichever scene is active by then.
            if (Scene* scene = IsBackKey(e.key) ? host_->GetScenes().ActiveScene() : nullptr) {
                DeliverBack(*scene);
            }
            break;
        case InputEvent::Kind::Quit:
            host_->Quit();
            break;
        case InputEvent::Kind::Resized:
        case InputEvent::Kind::Exposed:
            // No size is stored here: the next preparation reads the target's current size and
            // hands it to the canvases.
            host_->GetFrameLoop().RequestRedraw();
            break;
    }
}

void UiSystem::Prepare() {
    // One redraw per change: with 3 seen and the generation at 4, this requests a redraw and
    // stores 4, and the next call finds them equal.
    if (fonts_->Generation() != fontsSeen_) {
        // A fetched font arrived: texts lay themselves out again as they are drawn.
        fontsSeen_ = fonts_->Generation();
        host_->GetFrameLoop().RequestRedraw();
    }
    // Emptied before the scene check, so without an active scene no pointers from an earlier step
    // remain.
    canvases_.clear();
    Scene* scene = host_->GetScenes().ActiveScene();
    if (!scene) {
        return;
    }
    Vec2 screen = ScreenSize();
    for (size_t i = 0; i < scene->RootCount(); ++i) {
        if (auto* camera = scene->Root(i).GetComponent<Camera>()) {
            camera->SetScreenSize(screen);
        }
    }
    detail::UiWalker::FindRootCanvases(*scene, canvases_);
    // A loop of its own, so every canvas found has its fonts and size before the first layout can
    // run listeners.
    for (Canvas* canvas : canvases_) {
        canvas->SetFonts(fonts_);
        canvas->SetScreenSize(screen);
    }
    // Layout may run listeners (scroll positions) that change the tree; each canvas is looked up again.
    std::vector<WeakRef<Canvas>> refs(canvases_.begin(), canvases_.end());
    for (auto& ref : refs) {
        if (Canvas* canvas = ref.Get()) {
            canvas->UpdateLayout();
        }
    }
    // Searched again because those listeners may have added or destroyed canvases since the first
    // search.
    detail::UiWalker::FindRootCanvases(*scene, canvases_);
}

void UiSystem::PrepareNextFrame() {
    Prepare();
    Vec2 screen = ScreenSize();
    detail::UiWalker::PrepareDraw(canvases_, {0, 0, screen.x, screen.y}, *fonts_);
}

void UiSystem::LayoutNow() {
    Prepare();
}

std::vector<UiSystem::VisibleLabel> UiSystem::VisibleLabels() {
    Prepare();
    Vec2 screen = ScreenSize();
    std::vector<detail::UiWalker::VisibleText> found;
    detail::UiWalker::FindVisibleTexts(canvases_, {0, 0, screen.x, screen.y}, found);
    std::vector<VisibleLabel> labels;
    labels.reserve(found.size());
    for (auto& f : found) {
        labels.push_back({std::move(f.text), f.centre});
    }
    return labels;
}

// Prepares on every call, since a handler earlier in the same batch may have changed the tree.
UiRect* UiSystem::HitTest(Vec2 point) {
    Prepare();
    Vec2 screen = ScreenSize();
    return detail::UiWalker::HitTest(canvases_, {0, 0, screen.x, screen.y}, point);
}

void UiSystem::Render() {
    Vec2 screen = ScreenSize();
    drawList_.commands.clear();
    drawList_.clearColor = options_.clearColor;
    detail::UiWalker::BuildDrawList(canvases_, {0, 0, screen.x, screen.y}, *fonts_, drawList_);
    renderer_->Draw(drawList_);
    ++rendered_;
}

void UiSystem::LayoutAndRender() {
    // Counted as the frame's work: the layout and draw of its last step (a script's look at the screen
    // between frames, or the layout in a pause, is no part of any frame's time).
    FrameStats& stats = host_->GetFrameLoop().CountingStats();
    const WorkTimer layout;
    Prepare();
    stats.layoutMs += layout.Milliseconds();
    // Asked after the layout, so a redraw that the layout itself requests is drawn in this frame.
    // Without a request the layout time is still counted.
    if (!host_->GetFrameLoop().ConsumeRedraw()) {
        return;
    }
    const WorkTimer draw;
    Render();
    target_->Present();
    stats.drawMs += draw.Milliseconds();
}

bool UiSystem::Capture(std::vector<uint8_t>& rgba) {
    Prepare();
    // The capture draws whether or not a redraw was requested. Consuming the request keeps the
    // next frame from drawing the same state again.
    host_->GetFrameLoop().ConsumeRedraw();
    Render();
    std::string error;
    // Read before presenting, because SDL does not keep the back buffer's content valid after a
    // present.
    bool ok = target_->ReadPixels(rgba, error);
    target_->Present();
    if (!ok) {
        host_->GetLog().Error("cannot capture the screen: " + error);
    }
    return ok;
}

bool UiSystem::SaveScreenshot(const std::string& path) {
    std::vector<uint8_t> rgba;
    if (!Capture(rgba)) {
        // Capture has already logged the reason.
        return false;
    }
    std::string error;
    if (!WritePngFile(path, target_->Width(), target_->Height(), rgba, error)) {
        host_->GetLog().Error("screenshot not saved: " + error);
        return false;
    }
    host_->GetLog().Info("screenshot saved to " + path);
    return true;
}

}  // namespace engine
