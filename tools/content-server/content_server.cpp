#include "content_server.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "endpoints.h"
#include "fault_table.h"
#include "http_server.h"
#include "request_log.h"
#include "site.h"

namespace contentserver {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

// The line goes out in one fwrite call, so that lines from several worker threads do not mix.
void WriteToStderr(std::string_view line) {
    std::string text = "content-server: ";
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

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
        // The same option as on the server's own socket, so the probe meets the same bind rules,
        // and old connections in TIME_WAIT do not count as a taken port.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // errno is read in the same expression, before close can overwrite it.
        taken = ::bind(sock, at->ai_addr, at->ai_addrlen) != 0 && errno == EADDRINUSE;
        ::close(sock);
    }
    ::freeaddrinfo(found);
    return taken;
}

// A request without Content-Length or Transfer-Encoding has no body (RFC 9112 section 6.3), but the
// HTTP library would wait for one until its read timeout.
bool WantsBodyItLacks(const httplib::Request& req) {
    const bool readsBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                           req.method == "DELETE" || req.method == "PRI";
    return readsBody && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
}

}  // namespace

// The server's life: the HTTP library's server, its listening thread and port. What it answers is the
// endpoints'; what it remembers is the request log's.
struct Server::Impl {
    Impl(fs::path folderIn, Credentials credentialsIn, Options optionsIn)
        : folder(std::move(folderIn)),
          credentials(std::move(credentialsIn)),
          options(std::move(optionsIn)),
          requests(options.log ? options.log : WriteToStderr) {
        if (!options.clock) {
            options.clock = [] {
                return std::chrono::steady_clock::now();
            };
        }
    }

    const fs::path folder;
    const Credentials credentials;
    Options options;

    FaultTable faults;
    RequestLog requests;
    std::unique_ptr<Endpoints> endpoints;  // made by Start, which knows the canonical folder
    std::unique_ptr<Site> site;            // likewise, when there is a site folder

    std::unique_ptr<httplib::Server> http;  // made by Start: plain, or TLS with the given certificate
    std::mutex lifecycleMutex;
    std::thread listener;
    // Stays -1 until the library creates its socket and calls the socket options callback from
    // Install.
    int listenSocket = -1;
    // Set when the accept loop returns, so that Start does not wait forever for a loop that ended
    // before it was seen running.
    std::atomic<bool> listenerEnded{false};
    bool started = false;
    std::atomic<int> port{0};

    // Throws when the folder or the certificate and key cannot serve.
    void Prepare() {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            throw std::runtime_error("the content folder '" + folder.string() + "' is not a directory");
        }
        endpoints = std::make_unique<Endpoints>(fs::canonical(folder), credentials, options.tokenLifetime,
                                                options.clock, faults, requests);
        if (!options.siteFolder.empty()) {
            if (!fs::is_directory(options.siteFolder, ec)) {
                throw std::runtime_error("the site folder '" + options.siteFolder.string() +
                                         "' is not a directory");
            }
            site = std::make_unique<Site>(fs::canonical(options.siteFolder), options.crossOriginIsolated);
        }
        http = MakeServer();
    }

    std::unique_ptr<httplib::Server> MakeServer() const {
        const fs::path& cert = options.certFile;
        const fs::path& key = options.keyFile;
        if (cert.empty() != key.empty()) {
            throw std::runtime_error(
                "HTTPS needs both a certificate and its private key (--cert FILE --key FILE)");
        }
        if (cert.empty()) {
            return MakeHttpServer();
        }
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
        return tls;
    }

    void Configure() {
        if (options.workerThreads > 0) {
            const std::size_t threads = options.workerThreads;
            http->new_task_queue = [threads] {
                return new httplib::ThreadPool(threads);
            };
        }
        // The library's listen backlog is fixed at build time (5); a burst of connections, such as a
        // screen of pictures, would then wait on SYN retransmits. Remember the listening socket so Listen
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
    }

    void Route() {
        using Request = httplib::Request;
        using Response = httplib::Response;
        http->set_pre_routing_handler([this](const Request& req, Response& res) {
            requests.Arrived(req);
            if (!WantsBodyItLacks(req)) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            // Answered here, as the routes below would.
            if (req.method == "POST" && req.path == Endpoints::kTokenPath) {
                endpoints->Token(req, res);
            } else if (req.method == "POST" && req.path == Endpoints::kDownloadPath) {
                endpoints->Download(req, res);
            } else {
                res.status = 404;  // what the library answers for a route it does not know
            }
            return httplib::Server::HandlerResponse::Handled;
        });
        http->Post(Endpoints::kTokenPath,
                   [this](const Request& req, Response& res) { endpoints->Token(req, res); });
        http->Get(Endpoints::kDownloadPath,
                  [this](const Request& req, Response& res) { endpoints->Download(req, res); });
        http->Post(Endpoints::kDownloadPath,
                   [this](const Request& req, Response& res) { endpoints->Download(req, res); });
        // Without a route the library answers a preflight 404, which a browser reports as a CORS failure.
        for (const char* path : {Endpoints::kTokenPath, Endpoints::kDownloadPath}) {
            http->Options(path, [](const Request&, Response& res) { Endpoints::Preflight(res); });
        }
        if (site) {
            // After the endpoints: the library tries routes in the order they were added.
            http->Get(".*", [this](const Request& req, Response& res) { site->Serve(req, res); });
        }
        // Runs for every answer just before its headers go out, faults', errors' and the library's own
        // included.
        http->set_post_routing_handler([this](const Request& req, Response& res) {
            if (Endpoints::IsEndpointPath(req.path)) {
                Endpoints::AllowCrossOrigin(res);
            }
            if (options.crossOriginIsolated) {
                res.set_header("Cross-Origin-Opener-Policy", "same-origin");
                res.set_header("Cross-Origin-Embedder-Policy", "require-corp");
            }
        });
        http->set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("internal server error", kPlainText);
        });
        http->set_logger([this](const Request& req, const Response& res) { requests.Finished(req, res); });
    }

    // Returns the port; throws PortInUse or std::runtime_error.
    int Bind() {
        const int bound = options.port == 0
                              ? http->bind_to_any_port(options.host)
                              : (http->bind_to_port(options.host, options.port) ? options.port : -1);
        if (bound > 0) {
            return bound;
        }
        if (PortTaken(options.host, options.port)) {
            throw PortInUse("port " + std::to_string(options.port) + " is already in use");
        }
        throw std::runtime_error("cannot listen on " + options.host + " port " +
                                 std::to_string(options.port) +
                                 ": the port is taken or the host is not an address of this machine");
    }

    void Listen() {
        if (listenSocket >= 0) {
            ::listen(listenSocket, SOMAXCONN);  // Linux takes a second listen() as a new backlog
        }
        listener = std::thread([this] {
            http->listen_after_bind();
            listenerEnded = true;
        });
        // The HTTP library ignores stop() until its loop runs, so Start returns only once it does.
        while (!http->is_running() && !listenerEnded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Only stores the settings; the folder, the certificate and the port are first looked at in Start.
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
    s.Prepare();
    s.started = true;
    s.Configure();
    s.Route();
    s.port = s.Bind();
    s.Listen();
    return s.port;
}

void Server::Stop() {
    Impl& s = *impl_;
    std::lock_guard lock(s.lifecycleMutex);
    if (!s.listener.joinable()) {
        return;
    }
    s.faults.Stop();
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
    impl_->faults.Set(std::move(fault));
}

void Server::ClearFault(std::string_view pattern) {
    impl_->faults.Clear(pattern);
}

void Server::ClearFaults() {
    impl_->faults.ClearAll();
}

std::vector<Fault> Server::Faults() const {
    return impl_->faults.All();
}

std::size_t Server::RequestsSeen(std::string_view requestPath) const {
    return impl_->requests.RequestsSeen(requestPath);
}

std::size_t Server::DownloadsSeen(std::string_view argPath) const {
    return impl_->requests.DownloadsSeen(argPath);
}

std::vector<RequestRecord> Server::Completed() const {
    return impl_->requests.Completed();
}

bool Server::WaitForCompleted(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->requests.WaitForCompleted(count, timeout);
}

}  // namespace contentserver
