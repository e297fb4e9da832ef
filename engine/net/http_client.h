// HTTP on libcurl's multi interface, driven by one worker thread.
//
// The client owns the worker; requests (HttpRequest) hand their transfers to it and receive their
// outcome through the main queue, so a request's state changes only on the main thread, during a drain.
// Destroying the client aborts every transfer and joins the worker; it posts nothing more, and requests
// still unfinished then read as aborted (requests may outlive the client, and never touch it again).
// libcurl is initialised once per process before the first worker starts (curl_global_init under
// std::call_once); transfers use CURLOPT_NOSIGNAL and a 512 KB receive buffer. A body is reserved from
// Content-Length up to 64 MB (a length is only a claim) and grows past that as bytes arrive, without
// copying what arrived (ByteBuffer). TLS peers are verified with libcurl's defaults.
#pragma once

#include <memory>
#include <string>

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

    // Transfers currently handed to the worker (for tests and benchmarks): counted up by Send(), down on
    // the worker when a transfer ends, in the same locked step that queues its completion. So a count of
    // zero means every completion is on the main queue, and a request that reads as done is no longer
    // counted. An aborted request is done at once but counted until the worker removes it.
    size_t ActiveTransfers() const;

    // Main thread: TLS peers of every transfer sent afterwards may also be signed by the certificate
    // authorities in the PEM file `pemFile`; the system's authorities stay trusted and verification stays
    // on. Throws std::runtime_error naming the file when it cannot be read or holds no certificate.
    void TrustAuthoritiesFromFile(const std::string& pemFile);

  private:
    friend class HttpRequest;
    void Start(std::shared_ptr<detail::HttpTransfer> transfer);
    void Cancel(std::shared_ptr<detail::HttpTransfer> transfer);
    std::unique_ptr<detail::HttpWorker> worker_;
    std::shared_ptr<const std::string> authorities_;  // the system's bundle and the added ones
};

}  // namespace engine
