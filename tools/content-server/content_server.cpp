#include "content_server.h"

#include <fnmatch.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app_folder.h"
#include "http_server.h"
#include "secrets.h"
#include "token_store.h"

namespace contentserver {
namespace fs = std::filesystem;
using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr const char* kTokenPath = "/oauth2/token";
constexpr const char* kDownloadPath = "/2/files/download";
constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr const char* kUndecodableArg =
    "Error in call to API function \"files/download\": HTTP header \"Dropbox-API-Arg\": could not decode "
    "input as JSON";
constexpr const char* kRelativeArg =
    "Error in call to API function \"files/download\": HTTP header \"Dropbox-API-Arg\": path: the path "
    "must start with \"/\"";
constexpr std::size_t kRecordsKept = 4096;
constexpr std::size_t kChunkBytes = 64 * 1024;
// A rate-limited body goes out in slices of about this much time.
constexpr int kSlicesPerSecond = 20;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Escapes what could break a log line or a terminal; the rest is shown as sent.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string JsonText(const json& value) {
    // ASCII only, so that it is safe in a header and in a log line.
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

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

json PathError(const char* tag) {
    return json{{"error_summary", std::string("path/") + tag + "/.."},
                {"error", {{".tag", "path"}, {"path", {{".tag", tag}}}}}};
}

json TokenError(const char* tag) {
    return json{{"error_summary", std::string(tag) + "/"}, {"error", {{".tag", tag}}}};
}

json OAuthError(const char* error, const char* description) {
    return json{{"error", error}, {"error_description", description}};
}

bool LooksLikeJson(std::string_view body) {
    return !body.empty() && !json::parse(body, nullptr, false).is_discarded();
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!in || ec) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return std::nullopt;
    }
    return bytes;
}

void WriteToStderr(std::string_view line) {
    std::string text = "content-server: ";
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// What the server learns about one request between its arrival and its log line.
struct Exchange {
    SteadyClock::time_point started = SteadyClock::now();
    std::string argPath;
    bool streamed = false;
    std::atomic<std::uint64_t> bytesSent{0};
};

// Whether binding `host`:`port` fails because the address is taken; asked after the HTTP library's bind
// failed, which does not say why.
bool PortTaken(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (port <= 0 || ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool taken = false;
    for (const addrinfo* at = found; at != nullptr && !taken; at = at->ai_next) {
        const int sock = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (sock < 0) {
            continue;
        }
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        taken = ::bind(sock, at->ai_addr, at->ai_addrlen) != 0 && errno == EADDRINUSE;
        ::close(sock);
    }
    ::freeaddrinfo(found);
    return taken;
}

}  // namespace

struct Server::Impl {
    Impl(fs::path folderIn, Credentials credentialsIn, Options optionsIn)
        : folder(std::move(folderIn)), credentials(std::move(credentialsIn)), options(std::move(optionsIn)) {
        if (!options.clock) {
            options.clock = [] {
                return SteadyClock::now();
            };
        }
        if (!options.log) {
            options.log = WriteToStderr;
        }
    }

    const fs::path folder;
    fs::path root;  // canonical; set by Start
    const Credentials credentials;
    Options options;

    std::unique_ptr<httplib::Server> http;  // made by Start: plain, or TLS with the given certificate
    std::mutex lifecycleMutex;
    std::thread listener;
    int listenSocket = -1;
    std::atomic<bool> listenerEnded{false};
    bool started = false;
    std::atomic<int> port{0};

    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};

    mutable std::mutex faultsMutex;
    std::vector<Fault> faults;

    TokenStore tokens;

    mutable std::mutex statsMutex;
    mutable std::condition_variable statsChanged;
    std::map<std::string, std::size_t, std::less<>> requestsSeen;
    std::map<std::string, std::size_t, std::less<>> downloadsSeen;
    std::deque<RequestRecord> completed;
    std::size_t completedTotal = 0;

    // Keyed by the request object, which lives from routing to the log call on one worker thread.
    std::mutex exchangesMutex;
    std::unordered_map<const httplib::Request*, std::shared_ptr<Exchange>> exchanges;

    void Install() {
        if (options.workerThreads > 0) {
            const std::size_t threads = options.workerThreads;
            http->new_task_queue = [threads] {
                return new httplib::ThreadPool(threads);
            };
        }
        // The library's listen backlog is fixed at build time (5); a burst of connections, such as a
        // screen of pictures, would then wait on SYN retransmits. Remember the listening socket so Start
        // can widen its backlog.
        // SO_REUSEADDR only: the library's default, SO_REUSEPORT, lets a second server bind the same port
        // and the kernel then splits the requests (and the tokens) between the two.
        http->set_socket_options([this](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listenSocket = sock;
        });
        // Headers and body go out in separate writes; without this a kept-alive answer waits on Nagle
        // and the client's delayed ACK (about 40 ms).
        http->set_tcp_nodelay(true);
        http->set_keep_alive_timeout(2);
        http->set_payload_max_length(1 << 20);
        http->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            auto exchange = std::make_shared<Exchange>();
            {
                std::lock_guard lock(exchangesMutex);
                exchanges.insert_or_assign(&req, std::move(exchange));
            }
            {
                std::lock_guard lock(statsMutex);
                ++requestsSeen[req.path];
            }
            // A request without Content-Length or Transfer-Encoding has no body (RFC 9112 section 6.3),
            // but the HTTP library would wait for one until its read timeout: answer it here.
            const bool readsBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                                   req.method == "DELETE" || req.method == "PRI";
            if (readsBody && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
                if (req.method == "POST" && req.path == kTokenPath) {
                    Token(req, res);
                } else if (req.method == "POST" && req.path == kDownloadPath) {
                    Download(req, res);
                } else {
                    res.status = 404;  // what the library answers for a route it does not know
                }
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http->Post(kTokenPath,
                   [this](const httplib::Request& req, httplib::Response& res) { Token(req, res); });
        http->Get(kDownloadPath,
                  [this](const httplib::Request& req, httplib::Response& res) { Download(req, res); });
        http->Post(kDownloadPath,
                   [this](const httplib::Request& req, httplib::Response& res) { Download(req, res); });
        http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("internal server error", kPlainText);
        });
        http->set_logger(
            [this](const httplib::Request& req, const httplib::Response& res) { Finish(req, res); });
    }

    SteadyClock::time_point Now() const { return options.clock(); }

    // False when the server is stopping: whoever sleeps then gives up.
    bool Sleep(std::chrono::nanoseconds duration) {
        std::unique_lock lock(wakeMutex);
        return !wake.wait_for(lock, duration, [this] { return stopping.load(); });
    }

    // A fault's latency: ends early when that fault is cleared or replaced, so that a test holds an
    // answer back exactly as long as it needs to. False when the server is stopping.
    bool SleepWhileSet(const Fault& fault) {
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, fault.latency, [&] { return stopping.load() || !StillSet(fault); });
        return !stopping.load();
    }

    bool StillSet(const Fault& fault) const {
        std::lock_guard lock(faultsMutex);
        return std::find(faults.begin(), faults.end(), fault) != faults.end();
    }

    // After a change to the faults: the latencies of those that went end now.
    void FaultsChanged() {
        { std::lock_guard lock(wakeMutex); }
        wake.notify_all();
    }

    std::optional<Fault> MatchFault(const std::string& subject) const {
        std::lock_guard lock(faultsMutex);
        for (const Fault& fault : faults) {
            if (::fnmatch(fault.pattern.c_str(), subject.c_str(), 0) == 0) {
                return fault;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<Exchange> ExchangeOf(const httplib::Request& req) {
        std::lock_guard lock(exchangesMutex);
        auto& exchange = exchanges[&req];
        if (!exchange) {
            exchange = std::make_shared<Exchange>();
        }
        return exchange;
    }

    void Reply(httplib::Response& res, int status, std::string body, const std::string& contentType,
               const std::optional<Fault>& fault, const std::shared_ptr<Exchange>& exchange) {
        res.status = status;
        if (body.empty()) {
            res.set_content("", contentType);
            return;
        }
        auto shared = std::make_shared<const std::string>(std::move(body));
        const std::uint64_t rate = fault ? fault->bytesPerSecond : 0;
        std::uint64_t limit = shared->size();
        if (fault && fault->cutAfterBytes) {
            limit = std::min(limit, *fault->cutAfterBytes);
        }
        exchange->streamed = true;
        // The full length is announced; a cut leaves the client short of it.
        res.set_content_provider(
            shared->size(), contentType,
            [this, shared, exchange, rate, limit](std::size_t offset, std::size_t length,
                                                  httplib::DataSink& sink) {
                if (offset >= limit) {
                    return false;  // the HTTP library closes the connection
                }
                std::uint64_t chunk = std::min<std::uint64_t>({length, limit - offset, kChunkBytes});
                if (rate > 0) {
                    chunk =
                        std::min<std::uint64_t>(chunk, std::max<std::uint64_t>(1, rate / kSlicesPerSecond));
                }
                if (!sink.write(shared->data() + offset, static_cast<std::size_t>(chunk))) {
                    return false;
                }
                exchange->bytesSent += chunk;
                return rate == 0 || Sleep(std::chrono::nanoseconds(chunk * 1'000'000'000ULL / rate));
            });
    }

    void ReplyJson(httplib::Response& res, int status, const json& body, const std::optional<Fault>& fault,
                   const std::shared_ptr<Exchange>& exchange) {
        Reply(res, status, JsonText(body), kJson, fault, exchange);
    }

    // Latency, then a fixed answer. True when the request is to be answered normally.
    bool ApplyFault(const std::optional<Fault>& fault, httplib::Response& res,
                    const std::shared_ptr<Exchange>& exchange) {
        if (!fault) {
            return true;
        }
        if (fault->latency.count() > 0 && !SleepWhileSet(*fault)) {
            Reply(res, 503, "the content server is stopping", kPlainText, std::nullopt, exchange);
            return false;
        }
        if (fault->status != 0) {
            Reply(res, fault->status, fault->body, LooksLikeJson(fault->body) ? kJson : kPlainText, fault,
                  exchange);
            return false;
        }
        return true;
    }

    bool ClientMatches(std::string_view id, std::string_view secret) const {
        // Both comparisons run, whatever the first one found.
        const bool keyMatches = SecretEquals(id, credentials.appKey);
        const bool secretMatches = SecretEquals(secret, credentials.appSecret);
        return keyMatches && secretMatches;
    }

    bool BasicMatches(std::string_view authorization) const {
        if (!StartsWithIgnoringCase(authorization, "Basic ")) {
            return false;
        }
        const std::optional<std::string> decoded = DecodeBase64(Trim(authorization.substr(6)));
        if (!decoded) {
            return false;
        }
        const std::size_t colon = decoded->find(':');
        if (colon == std::string::npos) {
            return false;
        }
        const std::string_view text = *decoded;
        return ClientMatches(text.substr(0, colon), text.substr(colon + 1));
    }

    enum class Client { Known, Unknown, TwoWays };

    // The client authenticates with HTTP Basic or with the client_id and client_secret parameters (form
    // body or query), never both at once (RFC 6749 section 2.3).
    Client Authenticate(const httplib::Request& req) const {
        const bool basic = req.has_header("Authorization");
        const bool params = req.has_param("client_id") || req.has_param("client_secret");
        if (basic && params) {
            return Client::TwoWays;
        }
        const bool known =
            params ? ClientMatches(req.get_param_value("client_id"), req.get_param_value("client_secret"))
                   : BasicMatches(req.get_header_value("Authorization"));
        return known ? Client::Known : Client::Unknown;
    }

    void Token(const httplib::Request& req, httplib::Response& res) {
        const auto exchange = ExchangeOf(req);
        const std::optional<Fault> fault = MatchFault(req.path);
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
            ReplyJson(
                res, 400,
                OAuthError("unsupported_grant_type", "grant_type must be \"refresh_token\" on this server"),
                fault, exchange);
            return;
        }
        const std::string refreshToken = req.get_param_value("refresh_token");
        if (refreshToken.empty() || !SecretEquals(refreshToken, credentials.refreshToken)) {
            ReplyJson(res, 400, OAuthError("invalid_grant", "refresh token is invalid or revoked"), fault,
                      exchange);
            return;
        }
        const std::chrono::seconds lifetime =
            fault && fault->tokenLifetime ? *fault->tokenLifetime : options.tokenLifetime;
        const std::string accessToken = tokens.Issue(lifetime, Now());
        res.set_header("Cache-Control", "no-store");
        ReplyJson(
            res, 200,
            json{{"access_token", accessToken}, {"token_type", "bearer"}, {"expires_in", lifetime.count()}},
            fault, exchange);
    }

    static std::optional<std::string> DecodeArgPath(const httplib::Request& req) {
        if (!req.has_header("Dropbox-API-Arg")) {
            return std::nullopt;
        }
        return DecodePathArgument(req.get_header_value("Dropbox-API-Arg"));
    }

    TokenStore::Verdict CheckBearer(const httplib::Request& req, const std::optional<Fault>& fault) const {
        const std::string authorization = req.get_header_value("Authorization");
        if (!StartsWithIgnoringCase(authorization, "Bearer ")) {
            return TokenStore::Verdict::Unknown;
        }
        return tokens.Check(Trim(std::string_view(authorization).substr(7)), Now(),
                            fault ? fault->tokenLifetime : std::nullopt);
    }

    void Download(const httplib::Request& req, httplib::Response& res) {
        const auto exchange = ExchangeOf(req);
        const std::optional<std::string> argPath = DecodeArgPath(req);
        if (argPath) {
            exchange->argPath = *argPath;
            std::lock_guard lock(statsMutex);
            ++downloadsSeen[*argPath];
        }
        const std::optional<Fault> fault = MatchFault(argPath ? *argPath : req.path);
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
        const ResolvedPath resolved = ResolveInFolder(root, *argPath);
        if (resolved.kind != ResolvedPath::Kind::File) {
            const char* tag = resolved.kind == ResolvedPath::Kind::Folder ? "not_file" : "not_found";
            ReplyJson(res, 409, PathError(tag), fault, exchange);
            return;
        }
        std::optional<std::string> bytes = ReadWholeFile(resolved.file);
        if (!bytes) {
            Reply(res, 500, "the content server cannot read this file", kPlainText, fault, exchange);
            return;
        }
        const std::string pathLower = AsciiLower(resolved.pathDisplay);
        const std::string contentHash = ContentHash(*bytes);
        const Sha256Digest idDigest = Sha256(pathLower);
        std::error_code ec;
        const fs::file_time_type written = fs::last_write_time(resolved.file, ec);
        const std::string modified = Utc(ec ? fs::file_time_type::clock::now() : written);
        const json metadata{
            {"name", resolved.file.filename().string()},
            {"path_lower", pathLower},
            {"path_display", resolved.pathDisplay},
            {"id", "id:" + LowerHex(idDigest.data(), 11)},
            {"client_modified", modified},
            {"server_modified", modified},
            {"rev", contentHash.substr(0, 16)},
            {"size", bytes->size()},
            {"is_downloadable", true},
            {"content_hash", contentHash},
        };
        res.set_header("Dropbox-API-Result", JsonText(metadata));
        Reply(res, 200, std::move(*bytes), "application/octet-stream", fault, exchange);
    }

    // Runs after the response has been written, or has failed to be.
    void Finish(const httplib::Request& req, const httplib::Response& res) {
        std::shared_ptr<Exchange> exchange;
        {
            std::lock_guard lock(exchangesMutex);
            if (const auto it = exchanges.find(&req); it != exchanges.end()) {
                exchange = std::move(it->second);
                exchanges.erase(it);
            }
        }
        RequestRecord record;
        record.method = req.method;
        record.path = req.path;
        record.status = res.status;
        record.bytes = req.method == "HEAD" ? 0 : res.body.size();
        if (exchange) {
            record.argPath = exchange->argPath;
            if (exchange->streamed) {
                record.bytes = exchange->bytesSent;
            }
            record.duration =
                std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - exchange->started);
        }
        std::string line = Printable(record.method) + " " + Printable(record.path);
        if (!record.argPath.empty()) {
            line += " " + JsonText(record.argPath);
        }
        line +=
            " " + std::to_string(record.status) + " " + std::to_string(record.bytes) + " B " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(record.duration).count()) +
            " ms";
        options.log(line);
        {
            std::lock_guard lock(statsMutex);
            completed.push_back(std::move(record));
            if (completed.size() > kRecordsKept) {
                completed.pop_front();
            }
            ++completedTotal;
        }
        statsChanged.notify_all();
    }
};

Server::Server(fs::path folder, Credentials credentials, Options options)
    : impl_(std::make_unique<Impl>(std::move(folder), std::move(credentials), std::move(options))) {}

Server::~Server() {
    Stop();
}

int Server::Start() {
    Impl& s = *impl_;
    std::lock_guard lock(s.lifecycleMutex);
    if (s.started) {
        throw std::logic_error("Start() was called twice on one content server; make a new Server instead");
    }
    std::error_code ec;
    if (!fs::is_directory(s.folder, ec)) {
        throw std::runtime_error("the content folder '" + s.folder.string() + "' is not a directory");
    }
    s.root = fs::canonical(s.folder);
    const fs::path& cert = s.options.certFile;
    const fs::path& key = s.options.keyFile;
    if (cert.empty() != key.empty()) {
        throw std::runtime_error(
            "HTTPS needs both a certificate and its private key (--cert FILE --key FILE)");
    }
    if (cert.empty()) {
        s.http = MakeHttpServer();
    } else {
        for (const fs::path& file : {cert, key}) {
            if (!std::ifstream(file)) {
                throw std::runtime_error("cannot read '" + file.string() +
                                         "' for HTTPS: " + std::strerror(errno));
            }
        }
        std::unique_ptr<httplib::Server> tls = MakeHttpsServer(cert, key);
        if (!tls->is_valid()) {
            throw std::runtime_error(
                "cannot serve HTTPS with the certificate '" + cert.string() + "' and the key '" +
                key.string() + "': they must be PEM files, a certificate (chain) and its own private key");
        }
        s.http = std::move(tls);
    }
    s.started = true;
    s.Install();
    const int port = s.options.port == 0
                         ? s.http->bind_to_any_port(s.options.host)
                         : (s.http->bind_to_port(s.options.host, s.options.port) ? s.options.port : -1);
    if (port <= 0) {
        if (PortTaken(s.options.host, s.options.port)) {
            throw PortInUse("port " + std::to_string(s.options.port) + " is already in use");
        }
        throw std::runtime_error("cannot listen on " + s.options.host + " port " +
                                 std::to_string(s.options.port) +
                                 ": the port is taken or the host is not an address of this machine");
    }
    s.port = port;
    if (s.listenSocket >= 0) {
        ::listen(s.listenSocket, SOMAXCONN);  // Linux takes a second listen() as a new backlog
    }
    s.listener = std::thread([&s] {
        s.http->listen_after_bind();
        s.listenerEnded = true;
    });
    // The HTTP library ignores stop() until its loop runs, so Start returns only once it does.
    while (!s.http->is_running() && !s.listenerEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

void Server::Stop() {
    Impl& s = *impl_;
    std::lock_guard lock(s.lifecycleMutex);
    if (!s.listener.joinable()) {
        return;
    }
    {
        std::lock_guard wakeLock(s.wakeMutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    s.http->stop();
    s.listener.join();
}

int Server::Port() const {
    return impl_->port;
}

std::string Server::BaseUrl() const {
    std::string host = impl_->options.host;
    if (host == "0.0.0.0") {
        host = "127.0.0.1";
    } else if (host == "::") {
        host = "::1";
    }
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return (impl_->options.certFile.empty() ? "http://" : "https://") + host + ":" +
           std::to_string(impl_->port);
}

void Server::SetFault(Fault fault) {
    {
        std::lock_guard lock(impl_->faultsMutex);
        auto& faults = impl_->faults;
        const auto it = std::find_if(faults.begin(), faults.end(), [&](const Fault& existing) {
            return existing.pattern == fault.pattern;
        });
        if (it != faults.end()) {
            *it = std::move(fault);
        } else {
            faults.push_back(std::move(fault));
        }
    }
    impl_->FaultsChanged();
}

void Server::ClearFault(std::string_view pattern) {
    {
        std::lock_guard lock(impl_->faultsMutex);
        std::erase_if(impl_->faults, [&](const Fault& fault) { return fault.pattern == pattern; });
    }
    impl_->FaultsChanged();
}

void Server::ClearFaults() {
    {
        std::lock_guard lock(impl_->faultsMutex);
        impl_->faults.clear();
    }
    impl_->FaultsChanged();
}

std::vector<Fault> Server::Faults() const {
    std::lock_guard lock(impl_->faultsMutex);
    return impl_->faults;
}

std::size_t Server::RequestsSeen(std::string_view requestPath) const {
    std::lock_guard lock(impl_->statsMutex);
    const auto it = impl_->requestsSeen.find(requestPath);
    return it == impl_->requestsSeen.end() ? 0 : it->second;
}

std::size_t Server::DownloadsSeen(std::string_view argPath) const {
    std::lock_guard lock(impl_->statsMutex);
    const auto it = impl_->downloadsSeen.find(argPath);
    return it == impl_->downloadsSeen.end() ? 0 : it->second;
}

std::vector<RequestRecord> Server::Completed() const {
    std::lock_guard lock(impl_->statsMutex);
    return {impl_->completed.begin(), impl_->completed.end()};
}

bool Server::WaitForCompleted(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->statsMutex);
    return impl_->statsChanged.wait_for(lock, timeout, [&] { return impl_->completedTotal >= count; });
}

}  // namespace contentserver
