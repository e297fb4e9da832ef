// HttpRequest: the main-thread side of one transfer. See http_transfer.h for the threading rules.
#include "engine/net/http_request.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "engine/core/thread_service.h"
#include "engine/net/http_client.h"
#include "engine/net/http_transfer.h"

namespace engine {

namespace {

// The destructor and Abort() share this text, so a released request and an aborted one read the
// same.
constexpr const char* kAborted = "Request aborted";

// Folds only A to Z, by hand, so the result does not depend on the C locale; bytes from 0x80 up
// must match exactly. The length check comes first because the loop indexes both views with one
// counter.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// RFC 9110 token characters (header names, methods).
bool IsTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    // A string_view search rather than strchr, which would also match the terminating NUL and so
    // accept a zero byte.
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A name as it may appear in an error message: line breaks and other controls shown as escapes.
std::string Printable(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            // The high and low four bits index the digit table, so 0x1B comes out as \x1B. Reading
            // the bytes as unsigned char keeps both indexes within 0 to 15.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            // Bytes from 0x80 up pass through, so UTF-8 names stay legible. A backslash is not
            // escaped either: the result is for reading, not for parsing back.
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Returns only when the name is a non-empty run of token characters and the value holds no CR, LF
// or NUL; an empty value passes.
void ValidateHeader(const std::string& name, const std::string& value) {
    if (name.empty()) {
        throw std::invalid_argument("HTTP header refused: the name is empty; give the header a name");
    }
    // The token check below would refuse these characters too; testing them first gives a message
    // that names the actual problem.
    if (name.find_first_of("\r\n") != std::string::npos) {
        throw std::invalid_argument("HTTP header \"" + Printable(name) +
                                    "\" refused: its name contains CR or LF; remove the line break");
    }
    for (unsigned char c : name) {
        if (!IsTokenChar(c)) {
            throw std::invalid_argument("HTTP header \"" + Printable(name) +
                                        "\" refused: a header name may hold only letters, digits and "
                                        "!#$%&'*+-.^_`|~ (no spaces, colons or control characters)");
        }
    }
    // The value itself is never quoted in the message: it may be a secret (a bearer token).
    if (value.find_first_of("\r\n") != std::string::npos) {
        // The name goes into the message without Printable(), since the loop above has already
        // limited it to token characters.
        throw std::invalid_argument("HTTP header \"" + name +
                                    "\" refused: its value contains CR or LF, which would start a new "
                                    "header; remove the line breaks from the value");
    }
    if (value.find('\0') != std::string::npos) {
        throw std::invalid_argument("HTTP header \"" + name +
                                    "\" refused: its value contains a NUL character; remove it");
    }
}

// Percent-encoding for application/x-www-form-urlencoded bodies: every byte outside RFC 3986's
// unreserved set (ALPHA / DIGIT / "-" / "." / "_" / "~") becomes %XX with upper-case hex digits, a
// space included (%20, not "+"). This is what curl_easy_escape produces too; both decoders that
// servers use (with or without "+" as space) read it back unchanged.
void AppendPercentEncoded(std::string& out, std::string_view s) {
    // Appends to `out` and leaves what is there. "a b&c" becomes "a%20b%26c", so a '&' or '='
    // inside a field cannot be taken for the separators PostForm writes. Text beyond ASCII is
    // encoded byte by byte: 0xC3 0xA9 becomes %C3%A9.
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        bool unreserved = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// The end of the run of ASCII bytes from `i`, eight at a time: documents are mostly ASCII.
size_t AsciiRunEnd(const uint8_t* s, size_t n, size_t i) {
    // The top bit of each of the eight bytes. ASCII leaves it clear, so a non-zero AND means the
    // word holds a non-ASCII byte; which one does not matter here, so byte order does not either.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    for (uint64_t word; i + sizeof word <= n; i += sizeof word) {
        // memcpy because `s + i` may not be aligned for a 64-bit load.
        std::memcpy(&word, s + i, sizeof word);
        if (word & kHighBits) {
            break;
        }
    }
    // Finds the exact byte in the word that stopped the loop, or walks a tail shorter than eight
    // bytes. With n = 13 and the first non-ASCII byte at 10, the word loop stops at 8 and this one
    // at 10.
    while (i < n && s[i] < 0x80) {
        ++i;
    }
    return i;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one (RFC 3629: no overlongs, no
// surrogates, nothing above U+10FFFF).
size_t Utf8SequenceLength(const uint8_t* s, size_t n, size_t i) {
    uint8_t c = s[i];
    if (c < 0x80) {
        return 1;
    }
    // Tests the bound before reading, so a sequence cut off by the end of the body counts as
    // ill-formed rather than being read past it.
    auto cont = [&](size_t k) {
        return i + k < n && (s[i + k] & 0xC0) == 0x80;
    };
    // Starts at 0xC2 because 0xC0 and 0xC1 could only encode values below 0x80, which fit in one
    // byte.
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) {
            return 0;
        }
        uint8_t c1 = s[i + 1];
        // After 0xE0, a second byte below 0xA0 would encode a value under U+0800, which fits in
        // two bytes. After 0xED, one above 0x9F gives a surrogate: ED A0 80 would be U+D800.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) {
            return 0;
        }
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) {
            return 0;
        }
        uint8_t c1 = s[i + 1];
        // After 0xF0, a second byte below 0x90 would encode a value under U+10000, which fits in
        // three bytes. After 0xF4, one above 0x8F passes the limit: F4 90 80 80 would be U+110000.
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) {
            return 0;
        }
        return 4;
    }
    // Reached by lead bytes that cannot start a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    return 0;
}

// Both tests are needed: Abort() on an unsent request sets the outcome but leaves `sent` false.
void RequireNotSent(const detail::HttpTransfer& t, const char* what) {
    if (t.sent || t.outcome.result != HttpResult::InProgress) {
        throw std::logic_error(std::string(what) + " on the request to " + t.url +
                               " after it was sent or aborted: set it up before Send()");
    }
}

}  // namespace

const char* HttpResultName(HttpResult result) {
    switch (result) {
        case HttpResult::InProgress:
            return "InProgress";
        case HttpResult::Success:
            return "Success";
        case HttpResult::ConnectionError:
            return "ConnectionError";
        case HttpResult::ProtocolError:
            return "ProtocolError";
        case HttpResult::DataProcessingError:
            return "DataProcessingError";
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers that
    // check enum switches can report a newly added result.
    return "Unknown";
}

namespace {
HttpClient& ThreadClient() {
    HttpClient* client = ThreadService<HttpClient>::TryCurrent();
    if (!client) {
        throw std::logic_error("no HTTP client on this thread: create the engine on the main thread first");
    }
    return *client;
}
}  // namespace

std::unique_ptr<HttpRequest> HttpRequest::Get(std::string url) {
    return std::make_unique<HttpRequest>(ThreadClient(), "GET", std::move(url));
}

std::unique_ptr<HttpRequest> HttpRequest::PostForm(std::string url, const FormFields& fields) {
    auto request = std::make_unique<HttpRequest>(ThreadClient(), "POST", std::move(url));
    std::string body;
    for (const auto& [name, value] : fields) {
        // True from the second field on, even if the first has an empty name and value, because
        // each pair writes at least '='. The fields {q, "a b"} and {n, "1"} give q=a%20b&n=1.
        if (!body.empty()) {
            body += '&';
        }
        AppendPercentEncoded(body, name);
        body += '=';
        AppendPercentEncoded(body, value);
    }
    // Runs for an empty field list too, so the request then carries an empty body with its content
    // type rather than none.
    request->SetBody(std::vector<uint8_t>(body.begin(), body.end()), "application/x-www-form-urlencoded");
    return request;
}

HttpRequest::HttpRequest(HttpClient& client, std::string method, std::string url)
    : client_(&client), transfer_(std::make_shared<detail::HttpTransfer>()) {
    if (method.empty()) {
        throw std::invalid_argument("HTTP method is empty: use \"GET\", \"POST\" or another method name");
    }
    for (unsigned char c : method) {
        if (!IsTokenChar(c)) {
            throw std::invalid_argument("HTTP method \"" + Printable(method) +
                                        "\" refused: a method is a single word without spaces or controls");
        }
    }
    // Moved only after the checks, whose message still quotes `method`.
    transfer_->method = std::move(method);
    transfer_->url = std::move(url);
    // A weak reference: it does not prolong the client's life, but tells later whether the raw
    // `client_` pointer may still be used.
    transfer_->clientAlive = client.alive_;
}

HttpRequest::~HttpRequest() {
    // Released: an unfinished transfer is aborted; its completion job finds the outcome set (or the
    // transfer gone) and does nothing, so nothing calls back into a request that no longer exists.
    if (transfer_->sent && transfer_->outcome.result == HttpResult::InProgress) {
        // Set before Cancel, which expects a transfer that already reads as aborted. After an
        // earlier Abort() the test above fails, so Cancel is not called twice.
        transfer_->outcome.result = HttpResult::ConnectionError;
        transfer_->outcome.error = kAborted;
        if (!transfer_->clientAlive.expired()) {
            client_->Cancel(transfer_);
        }
    }
}

void HttpRequest::SetHeader(const std::string& name, const std::string& value) {
    RequireNotSent(*transfer_, "SetHeader");
    ValidateHeader(name, value);
    // Setting "accept" after "Accept" changes the value but keeps the first spelling and position,
    // so a name occurs at most once in the list.
    for (auto& [existing, existingValue] : transfer_->headers) {
        if (EqualsIgnoreCase(existing, name)) {
            existingValue = value;
            return;
        }
    }
    transfer_->headers.emplace_back(name, value);
}

// Searches only what SetHeader stored; the content type given to SetBody is kept apart and is not
// found here.
std::string HttpRequest::Header(const std::string& name) const {
    for (const auto& [existing, value] : transfer_->headers) {
        if (EqualsIgnoreCase(existing, name)) {
            return value;
        }
    }
    return {};
}

void HttpRequest::SetBody(std::vector<uint8_t> body, std::string contentType) {
    RequireNotSent(*transfer_, "SetBody");
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // view would end before it.
    if (contentType.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        throw std::invalid_argument(
            "HTTP header \"Content-Type\" refused: its value contains CR, LF or "
            "NUL; remove them");
    }
    transfer_->body = std::move(body);
    transfer_->contentType = std::move(contentType);
    // Tells an empty body from no body at all, which the vector's size cannot.
    transfer_->hasBody = true;
}

void HttpRequest::SetBodySink(std::shared_ptr<BodySink> sink) {
    RequireNotSent(*transfer_, "SetBodySink");
    transfer_->bodySink = std::move(sink);
}

void HttpRequest::Send() {
    detail::HttpTransfer& t = *transfer_;
    // Tested before the outcome, so a request that was sent and then aborted gets the "called
    // twice" message; the next check is for one aborted before it was sent.
    if (t.sent) {
        throw std::logic_error("HttpRequest::Send() called twice for " + t.url +
                               ": a request is sent once; create a new one to send again");
    }
    if (t.outcome.result != HttpResult::InProgress) {
        throw std::logic_error("HttpRequest::Send() after Abort() for " + t.url +
                               ": an aborted request stays aborted; create a new one");
    }
    if (t.clientAlive.expired()) {
        throw std::logic_error("HttpRequest::Send() for " + t.url +
                               " after its HTTP client was destroyed: send requests while the engine runs");
    }
    // Set before Start, which expects a sent transfer. If Start throws, the request still counts
    // as sent and cannot be sent again.
    t.sent = true;
    client_->Start(transfer_);
}

bool HttpRequest::IsSent() const {
    return transfer_->sent;
}

bool HttpRequest::IsDone() const {
    return transfer_->outcome.result != HttpResult::InProgress;
}

HttpResult HttpRequest::Result() const {
    return transfer_->outcome.result;
}

const std::string& HttpRequest::Error() const {
    return transfer_->outcome.error;
}

const std::string& HttpRequest::Url() const {
    return transfer_->url;
}

const std::string& HttpRequest::Method() const {
    return transfer_->method;
}

long HttpRequest::StatusCode() const {
    return transfer_->outcome.statusCode;
}

bool HttpRequest::IsTlsFailure() const {
    return transfer_->outcome.tlsFailure;
}

bool HttpRequest::IsBodySinkFailure() const {
    return transfer_->outcome.bodySinkFailure;
}

const ByteBuffer& HttpRequest::Bytes() const {
    return transfer_->outcome.body;
}

// Only the body is moved; result, status and headers stay readable.
ByteBuffer HttpRequest::TakeBytes() {
    return std::move(transfer_->outcome.body);
}

std::string HttpRequest::Text() const {
    const auto& body = transfer_->outcome.body;
    const uint8_t* s = body.data();
    size_t n = body.size();
    // Fast path: valid UTF-8 is returned as it is.
    size_t i = 0;
    // Each round skips an ASCII run, then one longer sequence. The loop ends with `i` at the end
    // of the body or at the first ill-formed byte, so everything before `i` is valid and can be
    // copied whole.
    while ((i = AsciiRunEnd(s, n, i)) < n) {
        size_t len = Utf8SequenceLength(s, n, i);
        if (len == 0) {
            break;
        }
        i += len;
    }
    std::string text(reinterpret_cast<const char*>(s), i);
    if (i == n) {
        return text;
    }
    // Otherwise each ill-formed byte becomes U+FFFD, so the text is always valid UTF-8.
    while (i < n) {
        size_t len = Utf8SequenceLength(s, n, i);
        if (len == 0) {
            text += "\xEF\xBF\xBD";
            // Moves on by one byte only, so decoding picks up again at the next valid sequence: 41
            // E2 82 42 becomes 'A', two U+FFFD, then 'B'.
            ++i;
        } else {
            text.append(reinterpret_cast<const char*>(s + i), len);
            i += len;
        }
    }
    return text;
}

std::string HttpRequest::ResponseHeader(const std::string& name) const {
    std::string joined;
    // Kept apart from `joined` because a first header with an empty value leaves that empty; a
    // second value "b" must still give ", b".
    bool found = false;
    for (const auto& [existing, value] : transfer_->outcome.headers) {
        if (EqualsIgnoreCase(existing, name)) {
            if (found) {
                joined += ", ";
            }
            joined += value;
            found = true;
        }
    }
    return joined;
}

const std::vector<std::pair<std::string, std::string>>& HttpRequest::ResponseHeaders() const {
    return transfer_->outcome.headers;
}

void HttpRequest::Abort() {
    detail::HttpTransfer& t = *transfer_;
    if (t.outcome.result != HttpResult::InProgress) {
        return;  // already done: nothing to abort
    }
    // Ends at once, here on the main thread; a completion already on its way is ignored.
    t.outcome.result = HttpResult::ConnectionError;
    t.outcome.error = kAborted;
    // An unsent transfer was never handed to the client, so there is nothing to cancel. The
    // outcome set above is what makes a later Send() throw.
    if (t.sent && !t.clientAlive.expired()) {
        client_->Cancel(transfer_);
    }
}

}  // namespace engine
