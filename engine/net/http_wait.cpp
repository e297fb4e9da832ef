#include "engine/net/http_wait.h"

#include <exception>

#include "engine/async/routine.h"
#include "engine/net/http_request.h"

namespace engine {

namespace {

// A lazy coroutine that waits frame by frame, then hands control straight back to the waiter. Its frame
// belongs to the SendAndWait awaiter.
struct PollLoop {
    struct promise_type {
        std::coroutine_handle<> waiter;

        PollLoop get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct ToWaiter {
                bool await_ready() noexcept { return false; }
                // Resumed from here rather than by symmetric transfer, which needs tail calls that wasm
                // without its tail-call feature lacks; one frame of stack, once per wait. The waiter
                // may destroy this frame: nothing here touches it after the resume.
                void await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                    std::coroutine_handle<> waiter = self.promise().waiter;
                    waiter.resume();
                }
                void await_resume() noexcept {}
            };
            return ToWaiter{};
        }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

PollLoop Poll(const HttpRequest* request, CancellationToken token) {
    // Waits before checking, because await_ready() has just tested both conditions.
    do {
        co_await NextFrame();
    } while (!request->IsDone() && !token.IsCancellationRequested());
}

}  // namespace

SendAndWait::SendAndWait(HttpRequest& request, CancellationToken token)
    : request_(&request), token_(std::move(token)) {
    request_->Send();
}

SendAndWait::~SendAndWait() {
    if (poll_) {
        poll_.destroy();
    }
}

bool SendAndWait::await_ready() const {
    return request_->IsDone() || token_.IsCancellationRequested();
}

void SendAndWait::await_suspend(std::coroutine_handle<> waiter) {
    PollLoop loop = Poll(request_, token_);
    // Must be set before resume(), since final_suspend() transfers control to this handle.
    loop.handle.promise().waiter = waiter;
    poll_ = loop.handle;
    loop.handle.resume();  // runs up to its first wait
}

void SendAndWait::await_resume() {
    // A finished request wins over a cancelled token, so its outcome is kept.
    if (!request_->IsDone() && token_.IsCancellationRequested()) {
        request_->Abort();
        throw OperationCancelled();
    }
}

}  // namespace engine
