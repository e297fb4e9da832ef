// The HTTP client on libcurl's multi interface, driven by one worker thread.
//
// The client owns the worker; requests hand their transfers to it and receive their outcome through the
// main queue. Destroying the client stops and joins the worker first, then marks unfinished requests
// aborted. libcurl is initialised once per process before the first worker starts (curl_global_init
// under std::call_once); transfers use CURLOPT_NOSIGNAL and a 512 KB receive buffer. A body is reserved
// from Content-Length up to 64 MB (a length is only a claim) and grows past that as bytes arrive, without
// copying what arrived (ByteBuffer). TLS peers are verified with libcurl's defaults. Only this client's
// source includes libcurl.
#pragma once

#include <memory>
#include <string>

#include "engine/net/http_client.h"

namespace engine {

class MainQueue;

namespace detail {
struct CurlWorker;
}

class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(MainQueue& queue);
    ~CurlHttpClient() override;

    size_t ActiveTransfers() const override;
    void TrustAuthoritiesFromFile(const std::string& pemFile) override;

  private:
    void Start(std::shared_ptr<detail::HttpTransfer> transfer) override;
    void Cancel(std::shared_ptr<detail::HttpTransfer> transfer) override;

    std::unique_ptr<detail::CurlWorker> worker_;
    std::shared_ptr<const std::string> authorities_;  // the system's bundle and the added ones
};

// For Engine::SetHttpClientFactory.
std::unique_ptr<HttpClient> MakeCurlHttpClient(MainQueue& queue);

}  // namespace engine
