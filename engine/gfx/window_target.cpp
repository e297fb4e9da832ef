// The window target: an SDL2 window with a hardware renderer (software as fallback), and its events.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/gfx/render_target.h"

namespace engine {

namespace {

// Input takes one path: PollEvents and WaitForEvents both take events off SDL's queue and hand
// them to Translate, which appends at most one InputEvent for each. Wake and the event signal only
// tell the owner that something is queued. The constructor acquires the SDL subsystems, window and
// renderer in that order, and the destructor releases them in reverse.
class WindowTarget final : public RenderTarget {
  public:
    WindowTarget(const std::string& title, int width, int height, Log& log) {
        detail::CheckScreenSize(width, height);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            throw std::runtime_error(std::string("cannot start SDL video: ") + SDL_GetError() +
                                     "; without a display, run offscreen (headless) instead");
        }
        window_ =
            SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            // The error text is copied first, since the cleanup calls may overwrite SDL's error.
            // The destructor does not run when a constructor throws, so each failure path undoes
            // the earlier steps itself.
            std::string why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            throw std::runtime_error("cannot open a window: " + why +
                                     "; is DISPLAY set? Without a display, run offscreen (headless) instead");
        }
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_) {
            std::string why = SDL_GetError();
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            if (renderer_) {
                log.Info("no hardware renderer (" + why + "); drawing the window in software");
            }
        }
        if (!renderer_) {
            std::string why = SDL_GetError();
            SDL_DestroyWindow(window_);
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            throw std::runtime_error("cannot create a renderer for the window: " + why);
        }
        UpdateSize();
        // SDL returns the value of -1 when no user event types are left. wakeEvent_ then stays 0,
        // Wake does nothing, and a wait ends only by input or timeout.
        if (Uint32 first = SDL_RegisterEvents(1); first != static_cast<Uint32>(-1)) {
            wakeEvent_ = first;
        }
    }
    ~WindowTarget() override {
        // The watch holds a raw `this`, so it goes before the members it uses and before the
        // teardown can raise further events.
        SetEventSignal(nullptr);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    RenderBackEnd BackEnd() const override { return RenderBackEnd::Window; }
    std::string VideoDriverName() const override {
        const char* name = SDL_GetCurrentVideoDriver();
        return name ? name : "";
    }
    void Present() override { SDL_RenderPresent(renderer_); }

    void PollEvents(std::vector<InputEvent>& out) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            Translate(e, out);
        }
    }

    bool CanWaitForEvents() const override { return true; }
    // Returns after the first event that yields input; later ones stay queued for the next poll or
    // wait. Events that Translate drops, such as a key repeat, do not end the wait: the loop goes
    // on with the time left.
    void WaitForEvents(std::vector<InputEvent>& out, std::chrono::nanoseconds timeout) override {
        const size_t before = out.size();
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() == before) {
            // Rounded up, since SDL waits in whole milliseconds: with 0.4 ms left this waits 1 ms,
            // where truncation would give 0 and return early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(left.count())) == 0) {
                return;  // the time is up (or the wait failed: the loop then paces on)
            }
            if (wakeEvent_ != 0 && e.type == wakeEvent_) {
                // Cleared as the event leaves the queue, so that the next Wake pushes a new one.
                wakePending_.store(false);
                return;
            }
            Translate(e, out);
        }
    }
    void Wake() override {
        // One wake event in the queue at a time: a burst of posts pushes one.
        if (wakeEvent_ != 0 && !wakePending_.exchange(true)) {
            SDL_Event e{};
            e.type = wakeEvent_;
            if (SDL_PushEvent(&e) != 1) {
                // Nothing was queued, so no reader would ever clear the flag, and every later Wake
                // would be swallowed.
                wakePending_.store(false);
            }
        }
    }

    void SetEventSignal(std::function<void()> signal) override {
        // SDL finds a watch by its callback and user data, so the old one is removed before the
        // function it calls is replaced. A watch exists only while eventSignal_ is non-empty,
        // which is why Watch calls it without a check.
        if (eventSignal_) {
            SDL_DelEventWatch(&WindowTarget::Watch, this);
        }
        eventSignal_ = std::move(signal);
        if (eventSignal_) {
            SDL_AddEventWatch(&WindowTarget::Watch, this);
        }
    }

    // Adds the input event `e` stands for, if any.
    void Translate(const SDL_Event& e, std::vector<InputEvent>& out) {
        // Reached when PollEvents, not a wait, takes the wake event; it yields no input but must
        // still clear the flag.
        if (wakeEvent_ != 0 && e.type == wakeEvent_) {
            wakePending_.store(false);
            return;
        }
        InputEvent ev;
        switch (e.type) {
            case SDL_QUIT:
                ev.kind = InputEvent::Kind::Quit;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT) {
                    return;
                }
                ev.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::PointerDown
                                                        : InputEvent::Kind::PointerUp;
                ev.position = ToScreen(e.button.x, e.button.y);
                break;
            case SDL_MOUSEMOTION:
                ev.kind = InputEvent::Kind::PointerMove;
                ev.position = ToScreen(e.motion.x, e.motion.y);
                break;
            case SDL_MOUSEWHEEL: {
                // With flipped ("natural") scrolling SDL reports the opposite sign; a preciseY of
                // -1 becomes 1 here.
                float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                ev.kind = InputEvent::Kind::Wheel;
                ev.wheel = {e.wheel.preciseX * flip, e.wheel.preciseY * flip};
                break;
            }
            case SDL_KEYDOWN:
                if (e.key.repeat) {
                    return;
                }
                ev.kind = InputEvent::Kind::Key;
                ev.key = e.key.keysym.sym;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    // Updated before the event is appended, so that pointer events translated
                    // after it use the new height and scale.
                    UpdateSize();
                    ev.kind = InputEvent::Kind::Resized;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    ev.kind = InputEvent::Kind::Exposed;
                } else {
                    return;
                }
                break;
            default:
                return;
        }
        out.push_back(ev);
    }

  private:
    // SDL calls this as an event is added, on whichever thread adds it, so the signal must
    // tolerate that. SDL ignores a watch's return value.
    static int Watch(void* self, SDL_Event* e) {
        (void)e;
        static_cast<WindowTarget*>(self)->eventSignal_();
        return 0;
    }
    void UpdateSize() {
        int w = 0, h = 0;
        // A failed query or an empty output keeps the last good size.
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0) {
            width_ = w;
            height_ = h;
        }
        int windowW = 0, windowH = 0;
        SDL_GetWindowSize(window_, &windowW, &windowH);
        // Output pixels per window point: 1600 pixels across a 800-point window give 2.
        pixelsPerPoint_ = windowW > 0 ? static_cast<float>(width_) / static_cast<float>(windowW) : 1.0f;
    }
    // SDL counts pixels from the top-left; the UI from the bottom-left. The pointer is at the pixel's
    // centre. A high-density screen (a phone's browser) gives the pointer in points of the window, the
    // frame in pixels.
    Vec2 ToScreen(int x, int y) const {
        // With a height of 1200 and a scale of 2, the point (10, 20) becomes (21, 1159): 10.5 * 2,
        // and 1200 - 20.5 * 2.
        return {(static_cast<float>(x) + 0.5f) * pixelsPerPoint_,
                static_cast<float>(height_) - (static_cast<float>(y) + 0.5f) * pixelsPerPoint_};
    }

    SDL_Window* window_ = nullptr;
    Uint32 wakeEvent_ = 0;  // ours, registered with SDL: it only ends a wait
    // True while a wake event is queued; the atomic exchange in Wake lets one of several
    // concurrent callers push it.
    std::atomic<bool> wakePending_{false};
    std::function<void()> eventSignal_;
    float pixelsPerPoint_ = 1;
};

}  // namespace

std::unique_ptr<RenderTarget> CreateWindowTarget(const std::string& title, int width, int height, Log& log) {
    return std::make_unique<WindowTarget>(title, width, height, log);
}

}  // namespace engine
