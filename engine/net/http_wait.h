// Sending a request and waiting for it from a coroutine.
//
// The done flag is polled once per frame, as the request's owner would; a cancellation requested
// meanwhile aborts the request and ends the wait with OperationCancelled. The request must outlive the
// wait (the caller owns it and reads the outcome afterwards). Main thread only.
#pragma once

#include "engine/async/cancellation.h"
#include "engine/async/task.h"

namespace engine {

class HttpRequest;

// Sends `request`, then waits a frame at a time until it is done.
Task<void> SendAndWait(HttpRequest& request, CancellationToken token = {});

}  // namespace engine
