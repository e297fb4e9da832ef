#include "platform/web/web_loop.h"

#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>

#include <chrono>
#include <exception>

#include "engine/async/task.h"
#include "engine/core/log.h"
#include "engine/ui/ui_system.h"
#include "platform/web/web_frame_stats.h"

namespace platform {

namespace {

// A due time closer than this is met by the next animation frame itself (a display's frame or less).
constexpr double kFrameMilliseconds = 16.0;

// clang-format off
// Whether the page rests (no frame and no timer asked for): what a driver of the browser waits for
// before it reads a settled screen.
EM_JS(void, mc_set_resting, (int resting), {
    Module.mcResting = !!resting;
});
// A driver asks for the frame figures' summary now (a page that never rests has no other end).
EM_JS(int, mc_take_frame_stats_request, (), {
    const asked = !!Module.mcFrameStatsSummaryWanted;
    Module.mcFrameStatsSummaryWanted = false;
    return asked ? 1 : 0;
});
// clang-format on

}  // namespace

WebLoop::WebLoop(engine::Engine& engine, engine::UiSystem* ui, std::function<void()> afterFrame)
    : engine_(engine), ui_(ui), afterFrame_(std::move(afterFrame)) {
    engine_.GetQueue().SetPostSignal([this] { Wake(); });
    if (ui_) {
        // Input is the next frame's to handle (its input step reads the window's events).
        ui_->SetInputSignal([this] { RequestFrame(); });
    }
}

WebLoop::~WebLoop() {
    engine_.GetQueue().SetPostSignal(nullptr);
    if (ui_) {
        ui_->SetInputSignal(nullptr);
    }
    ClearTimer();
}

void WebLoop::Start() {
    RequestFrame();
}

int WebLoop::OnAnimationFrame(double time, void* self) {
    auto* loop = static_cast<WebLoop*>(self);
    loop->framePending_ = false;
    loop->Frame(time);
    return 0;  // one frame per request
}

void WebLoop::OnTimer(void* self) {
    auto* loop = static_cast<WebLoop*>(self);
    loop->timer_ = 0;
    loop->RequestFrame();
}

void WebLoop::OnWake(void* self) {
    auto* loop = static_cast<WebLoop*>(self);
    loop->wakePending_ = false;
    if (loop->framePending_ || loop->engine_.QuitRequested()) {
        return;  // the frame runs the work
    }
    // During a paced pause posted work runs at once, and the pause goes on; a rest ends.
    engine::FrameDue due = loop->engine_.NextFrameDue();
    if (due.kind == engine::FrameDue::Kind::At) {
        loop->engine_.RunPostedWork();
        return;
    }
    loop->Schedule();
}

void WebLoop::Frame(double frameTime) {
    const double started = emscripten_get_now();
    // The engine contains errors of components and waits; this is the last stop before the browser's.
    try {
        engine_.Step();
    } catch (...) {
        engine_.GetLog().Error("Unhandled error in a frame: " +
                               engine::DescribeError(std::current_exception()));
    }
    if (stats_) {
        stats_->Frame(frameTime, emscripten_get_now() - started, engine_.LastFrameStats());
        if (mc_take_frame_stats_request()) {
            stats_->Summary();
        }
    }
    if (afterFrame_) {
        afterFrame_();
    }
    if (!engine_.QuitRequested()) {
        Schedule();
    }
}

void WebLoop::Schedule() {
    using Kind = engine::FrameDue::Kind;
    for (;;) {
        engine::FrameDue due = engine_.NextFrameDue();
        if (due.kind == Kind::Rest && engine_.GetQueue().HasWork()) {
            engine_.RunPostedWork();
            continue;
        }
        if (due.kind == Kind::Now) {
            RequestFrame();
            return;
        }
        if (due.at == engine::Clock::Duration::max()) {
            ClearTimer();  // a rest without end: input or a post wakes the page
            mc_set_resting(1);
            if (stats_) {
                stats_->Rested();
            }
            return;
        }
        const double left =
            std::chrono::duration<double, std::milli>(due.at - engine_.GetClock().Now()).count();
        if (left <= kFrameMilliseconds) {
            RequestFrame();
        } else {
            SetTimer(left - kFrameMilliseconds);
        }
        return;
    }
}

void WebLoop::RequestFrame() {
    ClearTimer();
    mc_set_resting(0);
    if (!framePending_) {
        framePending_ = true;
        ++requested_;
        emscripten_request_animation_frame(&WebLoop::OnAnimationFrame, this);
    }
}

void WebLoop::SetTimer(double milliseconds) {
    ClearTimer();
    mc_set_resting(0);
    timer_ = emscripten_set_timeout(&WebLoop::OnTimer, milliseconds, this);
}

void WebLoop::ClearTimer() {
    if (timer_ != 0) {
        emscripten_clear_timeout(timer_);
        timer_ = 0;
    }
}

void WebLoop::Wake() {
    // Called from inside a post or an event handler: look at the queue from the browser's next task, never
    // from inside the caller.
    if (!wakePending_ && !framePending_) {
        wakePending_ = true;
        emscripten_set_timeout(&WebLoop::OnWake, 0, this);
    }
}

}  // namespace platform
