// The HTTP client of the web edition, on the browser's fetch (built only by the web compiler).
//
// Each transfer is one fetch on the page's thread with an AbortController; the browser runs it in the
// background, and its end arrives as a callback on the main thread, between frames, which posts the
// outcome to the main queue as every client does (so the outcome still changes only in a drain, and the
// post wakes a resting page). Requests never send the page's cookies (`credentials: "omit"`: the app
// authorises with its own header) and never use the HTTP cache (`cache: "no-store"`). The browser's
// rules apply on top of the interface: a server of another origin must allow the request (CORS), only
// the response headers it exposes can be read, and its trust store decides about TLS peers
// (TrustAuthoritiesFromFile throws: a page cannot add authorities). A failed fetch tells only that it
// failed, so every connection error reads as curl's "Couldn't connect to server", followed by the
// browser's own words; a body cut short after the answer began reads as curl says it ("transfer closed
// with N bytes remaining to read") when its length was announced. A request's body sink gets a
// successful answer's body as it arrives, on the page's thread between frames: the page keeps it in its
// own storage itself when it keeps such files (the web edition's downloads, in the origin-private file
// system), and the sink's staged file then stays empty; otherwise each piece goes through the module's
// heap into the sink. Either way the body never crosses the heap whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/net/http_client.h"

namespace engine {

class MainQueue;

namespace detail {
struct HttpOutcome;
}

class FetchHttpClient final : public HttpClient {
  public:
    explicit FetchHttpClient(MainQueue& queue);
    ~FetchHttpClient() override;

    size_t ActiveTransfers() const override { return inFlight_.size(); }
    void TrustAuthoritiesFromFile(const std::string& pemFile) override;

    // Called back from the page's script (fetch_http_client.cpp); not for other callers.
    uint8_t* BodyStorage(int id, size_t size);
    void Completed(int id, int status, const char* statusText, const char* headers);
    // `status` 0: the server was never reached; else the answer's status, its body cut short.
    void Failed(int id, const char* why, int status);
    // A request with a body sink: opens it for a successful answer's body (its staged file's path, or
    // null when it refused), writes a piece to it (false when it refused), or ends the request because
    // the sink, or the page's own storage of the body (`why`), refused it.
    const char* OpenSink(int id);
    bool WriteToSink(int id, const uint8_t* data, size_t size);
    void SinkFailed(int id, const char* why);

  private:
    struct InFlight;

    void Start(std::shared_ptr<detail::HttpTransfer> transfer) override;
    void Cancel(std::shared_ptr<detail::HttpTransfer> transfer) override;
    void Finish(int id, detail::HttpOutcome outcome);

    MainQueue& queue_;
    int nextId_ = 1;
    std::unordered_map<int, std::unique_ptr<InFlight>> inFlight_;
};

// For Engine::SetHttpClientFactory.
std::unique_ptr<HttpClient> MakeFetchHttpClient(MainQueue& queue);

}  // namespace engine
