// Internal to engine/net: the state one HTTP transfer shares between its request (main thread) and the
// client that carries it (http_client.h), whatever the implementation. Only the engine's net sources
// include this header; what an implementation keeps per transfer while carrying it stays its own.
//
// Threads and ownership. A transfer is owned by its HttpRequest (main thread) and, while it is in
// flight, also by its client. Its fields fall into two groups with one owner each:
//  - the request (method, URL, headers, body, body sink): written on the main thread before Send, read-only
//  after
//    it; a client that works on another thread reads it only once the start has been handed over
//    through a lock;
//  - `outcome`, `sent` and `clientAlive`: main thread only; changed only by the request itself (Abort,
//    destruction) and by the completion job that the client posts to the main queue.
// A client never touches `outcome`: it hands its result over in a separate object captured by the
// posted job, which holds only a weak pointer to the transfer and ignores it once the outcome is set
// (aborted, released).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/body_sink.h"
#include "engine/core/byte_buffer.h"
#include "engine/net/http_request.h"

namespace engine::detail {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The outcome of a transfer, as the request reports it.
struct HttpOutcome {
    HttpResult result = HttpResult::InProgress;
    std::string error;
    long statusCode = 0;
    bool tlsFailure = false;  // the secure connection failed (an untrusted certificate, a failed handshake)
    bool bodySinkFailure = false;  // the body sink refused the body (its Open or Write threw)
    ByteBuffer body;
    HeaderList headers;
};

struct HttpTransfer {
    // The request: main thread until Send, then read-only.
    std::string method;
    std::string url;
    HeaderList headers;  // names validated, no CR / LF / NUL anywhere
    std::vector<uint8_t> body;
    std::string contentType;
    bool hasBody = false;
    // Where a successful answer's body goes instead of `outcome.body`; the client writes to it (see
    // body_sink.h for the thread that may).
    std::shared_ptr<BodySink> bodySink;

    // Main thread only.
    bool sent = false;
    HttpOutcome outcome;
    std::weak_ptr<void> clientAlive;  // expires when the client is destroyed
};

}  // namespace engine::detail
