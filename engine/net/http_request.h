// One HTTP request, owned by the caller, used on the main thread.
//
// Create it, set headers, Send(), then poll IsDone() once per frame; the done flag flips on the main
// thread when the main queue is drained. The outcome: Result() (success, connection error, protocol
// error for a status of 400 or more, data processing error), Error() (a readable description), the
// status code and the body as bytes or UTF-8 text. Abort() ends it at once as a connection error
// ("Request aborted"); a completion racing an abort is ignored. Destroying the request releases it: an
// unfinished transfer is aborted and nothing calls back afterwards. No retries and no time limit beyond
// libcurl's own. Header names and values containing CR or LF are refused with std::invalid_argument.
// Only http:// and https:// URLs are fetched; TLS peers are verified (libcurl's defaults, never off);
// redirects are not followed (libcurl's default: a 3xx is reported with its status, and no header is
// ever sent to a host other than the one named). POST form values are percent-encoded with RFC 3986's
// unreserved set kept as it is (a space is %20). Nothing here writes to the log: headers carry tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_buffer.h"

namespace engine {

class BodySink;
class HttpClient;

namespace detail {
struct HttpTransfer;
}

enum class HttpResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

const char* HttpResultName(HttpResult result);

class HttpRequest {
  public:
    using FormFields = std::vector<std::pair<std::string, std::string>>;

    // Requests on the HTTP client bound to the calling thread; std::logic_error when there is none.
    static std::unique_ptr<HttpRequest> Get(std::string url);
    // application/x-www-form-urlencoded body from the fields, in order, values percent-encoded.
    static std::unique_ptr<HttpRequest> PostForm(std::string url, const FormFields& fields);

    HttpRequest(HttpClient& client, std::string method, std::string url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Replaces an earlier value of the same header. Throws std::invalid_argument for CR or LF.
    void SetHeader(const std::string& name, const std::string& value);
    // The value set for a header, or empty (for tests and logs that must not see secrets: callers decide).
    std::string Header(const std::string& name) const;
    void SetBody(std::vector<uint8_t> body, std::string contentType);
    // The body of a successful answer (a status under 400) goes to `sink` as it arrives, on the client's
    // thread, instead of into Bytes(), which then reads empty; an error answer's body (the server's
    // explanation) is still kept in Bytes(). When the sink refuses the body (its Open or Write throws),
    // the transfer stops there: DataProcessingError, Error() the sink's message, IsBodySinkFailure().
    // The sink is the client's until the request is done; see body_sink.h.
    void SetBodySink(std::shared_ptr<BodySink> sink);

    // Starts the transfer. Throws std::logic_error when sent twice.
    void Send();
    bool IsSent() const;
    bool IsDone() const;
    HttpResult Result() const;
    const std::string& Error() const;
    const std::string& Url() const;
    const std::string& Method() const;
    long StatusCode() const;
    // A connection error in TLS: the peer's certificate was not trusted, or the handshake failed. Error()
    // says why.
    bool IsTlsFailure() const;
    // The request ended because its body sink refused the body; Error() says why, in the sink's words.
    bool IsBodySinkFailure() const;
    const ByteBuffer& Bytes() const;
    // Moves the body out, without copying it, for a caller that hands it on (a file write); Bytes() and
    // Text() read empty afterwards.
    ByteBuffer TakeBytes();
    // The body as UTF-8: returned unchanged when it is valid UTF-8; otherwise each ill-formed byte
    // becomes U+FFFD, so the text is always valid UTF-8. No byte-order mark is removed or added.
    std::string Text() const;
    // Response header (case-insensitive name), empty when absent; repeated headers joined with ", ".
    std::string ResponseHeader(const std::string& name) const;
    // Every header of the final response, in the order received (an interim 100 Continue is dropped).
    const std::vector<std::pair<std::string, std::string>>& ResponseHeaders() const;

    // Ends the request at once (done, ConnectionError, "Request aborted") and tells the worker to drop
    // the transfer. On a request that was never sent it ends it too (a later Send() throws); on a
    // finished one it does nothing.
    void Abort();

  private:
    HttpClient* client_;
    std::shared_ptr<detail::HttpTransfer> transfer_;
};

}  // namespace engine
