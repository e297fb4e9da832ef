// Sending a request and waiting for it from a coroutine (a task or a routine).
//
// `co_await SendAndWait(request, token)` sends the request at once, then polls its done flag once per
// frame, at the frame's next-frame step, as a loop over NextFrame would; a cancellation requested
// meanwhile aborts the request and ends the wait with OperationCancelled. The polling lives in the
// waiting coroutine's own frame: when that frame is destroyed (a stopped routine, a cancelled scope, the
// shutdown) the polling goes with it, so the request may go with it too. Main thread only.
#pragma once

#include <coroutine>
#include <utility>

#include "engine/async/cancellation.h"

namespace engine {

class HttpRequest;

class SendAndWait {
  public:
    explicit SendAndWait(HttpRequest& request, CancellationToken token = {});
    // Moved only before it suspends (a routine wraps its waits).
    SendAndWait(SendAndWait&& other) noexcept
        : request_(other.request_), token_(std::move(other.token_)), poll_(std::exchange(other.poll_, {})) {}
    SendAndWait& operator=(SendAndWait&&) = delete;
    ~SendAndWait();

    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> waiter);
    // Aborts the request and throws OperationCancelled when cancellation came first.
    void await_resume();

  private:
    HttpRequest* request_;
    CancellationToken token_;
    std::coroutine_handle<> poll_;
};

}  // namespace engine
