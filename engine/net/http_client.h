// The seam between HTTP requests and the platform's HTTP stack: what carries the transfers that requests
// (HttpRequest) hand over. The engine's owner chooses the implementation (Engine::SetHttpClientFactory);
// on the desktop it is CurlHttpClient (curl_http_client.h).
//
// Every implementation keeps the same rules. A request's outcome arrives through the main queue, so its
// state changes only on the main thread, during a drain (see http_transfer.h for who owns which field).
// Destroying the client aborts every transfer; it posts nothing more, and requests still unfinished then
// read as aborted (requests may outlive the client, and never touch it again). TLS peers are verified,
// never less.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace engine {

namespace detail {
struct HttpTransfer;
}

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Transfers currently handed to the client (for tests and benchmarks): counted up by Send(), down
    // when a transfer ends, in the same locked step that queues its completion. So a count of zero means
    // every completion is on the main queue, and a request that reads as done is no longer counted. An
    // aborted request is done at once but counted until the client has dropped it.
    virtual size_t ActiveTransfers() const = 0;

    // Main thread: TLS peers of every transfer sent afterwards may also be signed by the certificate
    // authorities in the PEM file `pemFile`; the system's authorities stay trusted and verification stays
    // on. Throws std::runtime_error naming the file when it cannot be read or holds no certificate.
    virtual void TrustAuthoritiesFromFile(const std::string& pemFile) = 0;

  protected:
    HttpClient() = default;

  private:
    friend class HttpRequest;
    // Main thread. Start takes a transfer that is sent and not aborted; Cancel one that was started and
    // is now aborted or released, whose completion (if already on its way) is then ignored.
    virtual void Start(std::shared_ptr<detail::HttpTransfer> transfer) = 0;
    virtual void Cancel(std::shared_ptr<detail::HttpTransfer> transfer) = 0;
    // Expires when the client is destroyed, after it has aborted its transfers: requests check it
    // before they call in.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace engine
