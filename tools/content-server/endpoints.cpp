/*
 * Answers token and download requests, each by a chain of checks in which the first failure sends
 * an error and returns. Both handlers take the request's exchange record, look up one matching
 * fault and let ApplyFault delay or answer the request before credentials are looked at. The same
 * copy of the fault then travels with every reply, so errors are slowed, held or cut like normal
 * bodies. Non-empty bodies all end in ReplyFrom, whose provider the HTTP library calls after the
 * handler has returned; it therefore owns or shares what it reads, and needs this object to be
 * still alive.
 */
#include "endpoints.h"

#include <time.h>

#include <algorithm>
#include <cctype>

#include "app_folder.h"
#include "fault_table.h"
#include "json_text.h"
#include "request_log.h"
#include "secrets.h"

namespace contentserver {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr const char* kUndecodableArg =
    "Error in call to API function \"files/download\": HTTP header \"Dropbox-API-Arg\": could not decode "
    "input as JSON";
constexpr const char* kRelativeArg =
    "Error in call to API function \"files/download\": HTTP header \"Dropbox-API-Arg\": path: the path "
    "must start with \"/\"";
// Upper bound of one piece of a body, and so of the scratch buffer a download reads into, whatever
// the size of the file.
constexpr std::size_t kChunkBytes = 64 * 1024;
// A rate-limited body goes out in slices of about this much time.
constexpr int kSlicesPerSecond = 20;

// The size test must come first: std::equal walks the whole prefix and would read past a shorter
// text. The casts are needed because std::tolower is undefined for negative char values.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Strips spaces and tabs only. The result is a view into the caller's storage, which must outlive
// it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Changes A to Z alone and leaves every other byte as it is, so multi-byte UTF-8 characters stay
// intact: "/Images/É.PNG" becomes "/images/É.png".
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// File times may count from another epoch than time_t, hence the step through the system clock.
// Fractions of a second are lost: the text ends at whole seconds.
std::string Utc(fs::file_time_type time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(time)));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The tag appears both in the summary and nested under "path": "not_found" gives the summary
// "path/not_found/..".
json PathError(const char* tag) {
    return json{{"error_summary", std::string("path/") + tag + "/.."},
                {"error", {{".tag", "path"}, {"path", {{".tag", tag}}}}}};
}

// Unlike PathError, the tag stands at the top level: "expired_access_token" gives the summary
// "expired_access_token/".
json TokenError(const char* tag) {
    return json{{"error_summary", std::string(tag) + "/"}, {"error", {{".tag", tag}}}};
}

json OAuthError(const char* error, const char* description) {
    return json{{"error", error}, {"error_description", description}};
}

// The false argument makes the parser return a discarded value instead of throwing. Any JSON value
// counts, not just objects: the body 404 is a number and passes, while the words not found do not.
bool LooksLikeJson(std::string_view body) {
    return !body.empty() && !json::parse(body, nullptr, false).is_discarded();
}

// A missing header and one that cannot be decoded both come back as nullopt, so Download answers
// them alike.
std::optional<std::string> DecodeArgPath(const httplib::Request& req) {
    if (!req.has_header("Dropbox-API-Arg")) {
        return std::nullopt;
    }
    return DecodePathArgument(req.get_header_value("Dropbox-API-Arg"));
}

// The file's metadata as the service sends it in the "Dropbox-API-Result" header.
json Metadata(const ResolvedPath& resolved, std::uint64_t size, const std::string& contentHash) {
    // The id is hashed from the lowercased path and not from the content, so it survives an edit
    // of the file and is shared by spellings that differ in ASCII case. The rev is cut from the
    // content hash and changes with the content.
    const std::string pathLower = AsciiLower(resolved.pathDisplay);
    const Sha256Digest idDigest = Sha256(pathLower);
    // With an error code the call does not throw. If the time cannot be read, for instance because
    // the file has just been removed, the current time stands in and the download goes on.
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(resolved.file, ec);
    const std::string modified = Utc(ec ? fs::file_time_type::clock::now() : written);
    return json{
        {"name", resolved.file.filename().string()},
        {"path_lower", pathLower},
        {"path_display", resolved.pathDisplay},
        {"id", "id:" + LowerHex(idDigest.data(), 11)},
        {"client_modified", modified},
        {"server_modified", modified},
        {"rev", contentHash.substr(0, 16)},
        {"size", size},
        {"is_downloadable", true},
        {"content_hash", contentHash},
    };
}

}  // namespace

Endpoints::Endpoints(fs::path root, Credentials credentials, std::chrono::seconds tokenLifetime, Clock clock,
                     FaultTable& faults, RequestLog& requests)
    : root_(std::move(root)),
      credentials_(std::move(credentials)),
      tokenLifetime_(tokenLifetime),
      clock_(std::move(clock)),
      faults_(faults),
      requests_(requests) {}

// Checks run in the order client, grant type, refresh token, so a wrong client learns nothing
// about the token it sent. Each failure is a 400 with an OAuth error body.
void Endpoints::Token(const httplib::Request& req, httplib::Response& res) {
    const auto exchange = requests_.ExchangeOf(req);
    const std::optional<Fault> fault = faults_.Match(req.path);
    // False means that ApplyFault has already filled in the response, so nothing may be added to
    // it here.
    if (!ApplyFault(fault, res, exchange)) {
        return;
    }
    switch (Authenticate(req)) {
        case Client::Known:
            break;
        case Client::Unknown:
            ReplyJson(res, 400, OAuthError("invalid_client", "Invalid client_id or client_secret"), fault,
                      exchange);
            return;
        case Client::TwoWays:
            ReplyJson(res, 400,
                      OAuthError("invalid_request",
                                 "the client authenticates in more than one way; send either HTTP Basic "
                                 "or client_id and client_secret"),
                      fault, exchange);
            return;
    }
    if (req.get_param_value("grant_type") != "refresh_token") {
        ReplyJson(res, 400,
                  OAuthError("unsupported_grant_type", "grant_type must be \"refresh_token\" on this server"),
                  fault, exchange);
        return;
    }
    const std::string refreshToken = req.get_param_value("refresh_token");
    // An empty token is refused before the comparison, so a request without the parameter can
    // never match, even if the configured token were empty.
    if (refreshToken.empty() || !SecretEquals(refreshToken, credentials_.refreshToken)) {
        ReplyJson(res, 400, OAuthError("invalid_grant", "refresh token is invalid or revoked"), fault,
                  exchange);
        return;
    }
    // A fault's "expire" replaces the configured lifetime, zero included, because the optional is
    // tested and not its value. The same lifetime is announced in expires_in.
    const std::chrono::seconds lifetime =
        fault && fault->tokenLifetime ? *fault->tokenLifetime : tokenLifetime_;
    const std::string accessToken = tokens_.Issue(lifetime, clock_());
    res.set_header("Cache-Control", "no-store");
    ReplyJson(res, 200,
              json{{"access_token", accessToken}, {"token_type", "bearer"}, {"expires_in", lifetime.count()}},
              fault, exchange);
}

// The path argument is decoded first because the fault lookup needs it, but a bad one is reported
// only after the bearer check: a request with neither a valid token nor a valid path gets the 401.
void Endpoints::Download(const httplib::Request& req, httplib::Response& res) {
    const auto exchange = requests_.ExchangeOf(req);
    const std::optional<std::string> argPath = DecodeArgPath(req);
    if (argPath) {
        // Done before the fault is applied, so the path is recorded even for a request that is
        // then delayed or given a fixed answer.
        requests_.DownloadNamed(*exchange, *argPath);
    }
    const std::optional<Fault> fault = faults_.Match(argPath ? *argPath : req.path);
    if (!ApplyFault(fault, res, exchange)) {
        return;
    }
    switch (CheckBearer(req, fault)) {
        case TokenStore::Verdict::Valid:
            break;
        case TokenStore::Verdict::Expired:
            ReplyJson(res, 401, TokenError("expired_access_token"), fault, exchange);
            return;
        case TokenStore::Verdict::Unknown:
            ReplyJson(res, 401, TokenError("invalid_access_token"), fault, exchange);
            return;
    }
    if (!argPath) {
        Reply(res, 400, kUndecodableArg, kPlainText, fault, exchange);
        return;
    }
    if (argPath->empty() || argPath->front() != '/') {
        Reply(res, 400, kRelativeArg, kPlainText, fault, exchange);
        return;
    }
    const ResolvedPath resolved = ResolveInFolder(root_, *argPath);
    if (resolved.kind != ResolvedPath::Kind::File) {
        // Whatever is neither a file nor a folder is reported as not_found, with no hint of the
        // reason.
        const char* tag = resolved.kind == ResolvedPath::Kind::Folder ? "not_file" : "not_found";
        ReplyJson(res, 409, PathError(tag), fault, exchange);
        return;
    }
    // Streamed from the disk, its hash taken in a first pass: a file larger than the server's memory
    // is served as well as a small one.
    const std::shared_ptr<const OpenFile> file = OpenFile::Open(resolved.file);
    // Hash, size and body all come from this one open file, so replacing the name in the folder
    // meanwhile does not mix two files. A failed open and a failed read both leave contentHash
    // empty.
    const std::optional<std::string> contentHash = file ? ContentHash(*file) : std::nullopt;
    if (!contentHash) {
        Reply(res, 500, "the content server cannot read this file", kPlainText, fault, exchange);
        return;
    }
    res.set_header("Dropbox-API-Result", JsonText(Metadata(resolved, file->Size(), *contentHash)));
    ReplyFrom(
        res, 200, file->Size(),
        [file](std::uint64_t offset, std::size_t size, std::string& scratch) -> const char* {
            // The lambda's copy of the shared pointer keeps the file open until the body is
            // finished. A failed read returns null, which ends the body early, since the status
            // and headers can no longer be changed.
            scratch.resize(size);
            return file->ReadAt(offset, scratch.data(), size) ? scratch.data() : nullptr;
        },
        "application/octet-stream", fault, exchange);
}

bool Endpoints::IsEndpointPath(std::string_view path) {
    return path == kTokenPath || path == kDownloadPath;
}

void Endpoints::AllowCrossOrigin(httplib::Response& res) {
    // No request of the player's uses credentials mode (it sends Authorization itself), so any origin
    // will do, and the answer does not vary with the origin.
    res.set_header("Access-Control-Allow-Origin", "*");
    // The metadata of a download; a page could not read it otherwise.
    res.set_header("Access-Control-Expose-Headers", "Dropbox-API-Result");
}

void Endpoints::Preflight(httplib::Response& res) {
    // Not 204: the HTTP library sends Content-Length: 0 with every empty answer, which a 204 must not
    // carry.
    res.status = 200;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    // Listed rather than "*": a wildcard never covers Authorization.
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Dropbox-API-Arg");
    res.set_header("Access-Control-Max-Age", "600");
}

// The client authenticates with HTTP Basic or with the client_id and client_secret parameters (form
// body or query), never both at once (RFC 6749 section 2.3).
Endpoints::Client Endpoints::Authenticate(const httplib::Request& req) const {
    // The mere presence of the header counts, whatever its scheme: a Bearer header next to
    // client_id is also TwoWays.
    const bool basic = req.has_header("Authorization");
    const bool params = req.has_param("client_id") || req.has_param("client_secret");
    if (basic && params) {
        return Client::TwoWays;
    }
    // A request with no credentials takes the Basic branch with an empty value, fails the prefix
    // test and ends as Unknown. With only one of the two parameters, the other is compared as an
    // empty string.
    const bool known =
        params ? ClientMatches(req.get_param_value("client_id"), req.get_param_value("client_secret"))
               : BasicMatches(req.get_header_value("Authorization"));
    return known ? Client::Known : Client::Unknown;
}

bool Endpoints::BasicMatches(std::string_view authorization) const {
    if (!StartsWithIgnoringCase(authorization, "Basic ")) {
        return false;
    }
    // The prefix test above guarantees at least six characters, so substr cannot throw; Trim
    // allows for extra blanks after the scheme.
    const std::optional<std::string> decoded = DecodeBase64(Trim(authorization.substr(6)));
    if (!decoded) {
        return false;
    }
    // The first colon separates the two, so a secret may contain colons but an id may not:
    // "app:a:b" is id "app" and secret "a:b".
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string_view text = *decoded;
    return ClientMatches(text.substr(0, colon), text.substr(colon + 1));
}

bool Endpoints::ClientMatches(std::string_view id, std::string_view secret) const {
    // Both comparisons run, whatever the first one found.
    const bool keyMatches = SecretEquals(id, credentials_.appKey);
    const bool secretMatches = SecretEquals(secret, credentials_.appSecret);
    return keyMatches && secretMatches;
}

TokenStore::Verdict Endpoints::CheckBearer(const httplib::Request& req,
                                           const std::optional<Fault>& fault) const {
    // Kept in a local because the token passed to Check is a view into it. A missing header reads
    // as empty and ends as Unknown.
    const std::string authorization = req.get_header_value("Authorization");
    if (!StartsWithIgnoringCase(authorization, "Bearer ")) {
        return TokenStore::Verdict::Unknown;
    }
    return tokens_.Check(Trim(std::string_view(authorization).substr(7)), clock_(),
                         fault ? fault->tokenLifetime : std::nullopt);
}

bool Endpoints::ApplyFault(const std::optional<Fault>& fault, httplib::Response& res,
                           const std::shared_ptr<Exchange>& exchange) {
    if (!fault) {
        return true;
    }
    if (fault->latency.count() > 0 && !faults_.WaitOutLatency(*fault)) {
        // No fault is passed on, so that this answer is not itself slowed, held or cut.
        Reply(res, 503, "the content server is stopping", kPlainText, std::nullopt, exchange);
        return false;
    }
    if (fault->status != 0) {
        // The fault goes along, so its rate, cut and hold shape the fixed body too. An empty body
        // is not JSON and is sent as plain text.
        Reply(res, fault->status, fault->body, LooksLikeJson(fault->body) ? kJson : kPlainText, fault,
              exchange);
        return false;
    }
    return true;
}

void Endpoints::Reply(httplib::Response& res, int status, std::string body, const std::string& contentType,
                      const std::optional<Fault>& fault, const std::shared_ptr<Exchange>& exchange) {
    // With no bytes to send, rate, cut and hold have nothing to act on, so the fault is ignored
    // and the exchange is not marked as streamed.
    if (body.empty()) {
        res.status = status;
        res.set_content("", contentType);
        return;
    }
    // The provider runs after this function has returned, so the text moves to shared storage that
    // the lambda keeps alive. Copies of the lambda then share one string.
    auto shared = std::make_shared<const std::string>(std::move(body));
    ReplyFrom(
        res, status, shared->size(),
        [shared](std::uint64_t offset, std::size_t, std::string&) { return shared->data() + offset; },
        contentType, fault, exchange);
}

void Endpoints::ReplyFrom(httplib::Response& res, int status, std::uint64_t size, BodySource source,
                          const std::string& contentType, const std::optional<Fault>& fault,
                          const std::shared_ptr<Exchange>& exchange) {
    res.status = status;
    const std::uint64_t rate = fault ? fault->bytesPerSecond : 0;
    // First offset not to be sent. For 1000 bytes with a cut at 300 it is 300; a cut at 5000
    // leaves it at 1000 and has no effect.
    std::uint64_t limit = size;
    if (fault && fault->cutAfterBytes) {
        limit = std::min(limit, *fault->cutAfterBytes);
    }
    // Where the body stops until its fault goes; past the end there is no hold.
    struct Hold {
        std::optional<Fault> fault;
        std::uint64_t at = 0;
    };
    // Shared because the provider may be copied: once one copy has released the hold, it is
    // released for all.
    auto hold = std::make_shared<Hold>();
    if (fault && fault->holdAfterBytes && *fault->holdAfterBytes < limit) {
        hold->fault = fault;
        hold->at = *fault->holdAfterBytes;
    }
    exchange->streamed = true;
    // The full length is announced; a cut leaves the client short of it.
    res.set_content_provider(
        size, contentType,
        [this, source = std::move(source), exchange, rate, limit, hold, scratch = std::string()](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) mutable {
            // Reached when a cut lies below the full size; it also keeps limit - offset below from
            // being zero or wrapping around.
            if (offset >= limit) {
                return false;  // the HTTP library closes the connection
            }
            // Equality is enough because the chunk is clipped below to end exactly at the hold.
            // Resetting the fault afterwards lifts that clipping and prevents a second wait.
            if (hold->fault && offset == hold->at) {
                if (!faults_.WaitUntilGone(*hold->fault)) {
                    return false;
                }
                hold->fault.reset();
            }
            // With a cut at 100,000 of a 200,000-byte body, the pieces are 65,536 and 34,464
            // bytes, and the next call stops.
            std::uint64_t chunk = std::min<std::uint64_t>({length, limit - offset, kChunkBytes});
            if (hold->fault) {
                chunk = std::min<std::uint64_t>(chunk, hold->at - offset);
            }
            if (rate > 0) {
                // At 1,000,000 bytes per second a slice is 50,000 bytes. Below 20 bytes per second
                // the division gives 0, and the minimum of 1 keeps the body moving.
                chunk = std::min<std::uint64_t>(chunk, std::max<std::uint64_t>(1, rate / kSlicesPerSecond));
            }
            const char* bytes = source(offset, static_cast<std::size_t>(chunk), scratch);
            if (!bytes || !sink.write(bytes, static_cast<std::size_t>(chunk))) {
                return false;
            }
            // Counted only after a successful write, so bytes that the sink refused are left out.
            exchange->bytesSent += chunk;
            // The pause is the time the slice should take: 50,000 bytes at 1,000,000 per second
            // give 50 ms. A chunk is at most 65,536, so the product fits 64 bits. When the server
            // is stopping, Pause returns false and the body ends here.
            return rate == 0 || faults_.Pause(std::chrono::nanoseconds(chunk * 1'000'000'000ULL / rate));
        });
}

void Endpoints::ReplyJson(httplib::Response& res, int status, const json& body,
                          const std::optional<Fault>& fault, const std::shared_ptr<Exchange>& exchange) {
    Reply(res, status, JsonText(body), kJson, fault, exchange);
}

}  // namespace contentserver
