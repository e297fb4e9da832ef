// HTTP on libcurl's multi interface, driven by one worker thread.
//
// The client owns the worker; requests (HttpRequest) hand their transfers to it and receive their
// outcome through the main queue, so a request's state changes only on the main thread, during a drain.
// Destroying the client aborts every transfer and joins the worker. libcurl is initialised once per
// process before the worker starts. TLS peers are verified with libcurl's defaults.
#pragma once

#include <memory>

namespace engine {

class MainQueue;

namespace detail {
struct HttpWorker;
struct HttpTransfer;
}  // namespace detail

class HttpClient {
  public:
    explicit HttpClient(MainQueue& queue);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Transfers currently handed to the worker (for tests and benchmarks).
    size_t ActiveTransfers() const;

  private:
    friend class HttpRequest;
    void Start(std::shared_ptr<detail::HttpTransfer> transfer);
    void Cancel(std::shared_ptr<detail::HttpTransfer> transfer);
    std::unique_ptr<detail::HttpWorker> worker_;
};

}  // namespace engine
