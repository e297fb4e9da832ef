// Internal to engine/net: the state one HTTP transfer shares between its request (main thread) and the
// libcurl worker, and the worker itself. Only the engine's net sources include this header.
//
// Threads and ownership. A transfer is owned by its HttpRequest (main thread) and, while it is in
// flight, also by the worker. Its fields fall into three groups with one owner each:
//  - the request (method, URL, headers, body): written on the main thread before Send, read-only after
//    it; the worker reads it once the start command has passed through the worker's lock;
//  - `outcome` and `sent`: main thread only; changed only by the request itself (Abort, destruction)
//    and by the completion job that the worker posts to the main queue;
//  - `work`: worker thread only, while the transfer is in the multi handle.
// The worker never touches `outcome`: it hands its result over in a separate object captured by the
// posted job, which holds only a weak pointer to the transfer and ignores it once the outcome is set
// (aborted, released).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/byte_buffer.h"
#include "engine/net/http_request.h"

namespace engine {
class MainQueue;
}

namespace engine::detail {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The outcome of a transfer, as the request reports it.
struct HttpOutcome {
    HttpResult result = HttpResult::InProgress;
    std::string error;
    long statusCode = 0;
    bool tlsFailure = false;  // the secure connection failed (an untrusted certificate, a failed handshake)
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
    // PEM of the authorities TLS peers are verified against, set by the client at Send; none keeps
    // libcurl's defaults. Shared and never changed, so the worker may read it for the transfer's life.
    std::shared_ptr<const std::string> authorities;

    // Main thread only.
    bool sent = false;
    HttpOutcome outcome;
    std::weak_ptr<void> clientAlive;  // expires when the client is destroyed

    // Worker thread only, while in flight.
    struct Work {
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        std::string statusLine;  // the last "HTTP/..." line, without CR LF
        HeaderList headers;      // of the last response (an interim 100 Continue resets them)
        ByteBuffer body;         // reserved from Content-Length (up to a bound) on the first body bytes
        bool reservationTried = false;
        std::string writeFailure;  // set when storing the body failed: a data processing error
    } work;
};

// The libcurl multi worker: one thread, fed by commands, woken with curl_multi_wakeup.
struct HttpWorker {
  public:
    explicit HttpWorker(MainQueue& queue);
    // Stops the thread, removes every transfer without posting anything, marks unfinished ones aborted.
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    // Main thread.
    void Start(std::shared_ptr<HttpTransfer> transfer);
    void Cancel(std::shared_ptr<HttpTransfer> transfer);
    size_t ActiveTransfers() const { return active_.load(std::memory_order_acquire); }
    std::weak_ptr<void> AliveToken() const { return alive_; }

  private:
    struct Command {
        bool start;
        std::shared_ptr<HttpTransfer> transfer;
    };

    void Run();
    void Begin(std::shared_ptr<HttpTransfer> transfer);
    void End(const std::shared_ptr<HttpTransfer>& transfer);
    void Complete(CURL* easy, CURLcode code);
    void Release(HttpTransfer& transfer);
    void Post(const std::shared_ptr<HttpTransfer>& transfer, HttpOutcome outcome);

    MainQueue& queue_;
    CURLM* multi_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // main thread only

    std::mutex mutex_;
    std::vector<Command> commands_;  // guarded by mutex_
    bool stopping_ = false;          // guarded by mutex_
    std::atomic<size_t> active_{
        0};  // started and not yet ended: counted down before the completion is posted

    // Worker thread only (and the destructor, after the join).
    std::unordered_map<HttpTransfer*, std::shared_ptr<HttpTransfer>> inFlight_;

    std::thread thread_;  // last: started after everything above exists
};

// Process-wide libcurl initialisation; called before the first worker thread starts.
void EnsureCurlGlobalInit();

}  // namespace engine::detail
