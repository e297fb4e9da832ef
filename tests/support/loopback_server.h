// An in-process HTTP (or HTTPS) server on 127.0.0.1 for tests and benchmarks (cpp-httplib).
//
// Add routes with Routes() before Start(); Start() binds a free port (port 0 via bind_to_any_port),
// serves on a thread of its own and returns once the server accepts connections. Stop() (also run by the
// destructor) ends the listener and waits for its thread; handlers still running are waited for by
// cpp-httplib's pool. Handlers run on the server's threads: whatever they share with the test needs a
// lock or an atomic. The HTTPS variant uses a self-signed certificate for 127.0.0.1 made at start-up with
// OpenSSL, which no client trusts: a verifying client must refuse it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace testing_support {

class LoopbackServer {
  public:
    enum class Scheme { Http, HttpsSelfSigned };

    explicit LoopbackServer(Scheme scheme = Scheme::Http);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& Routes() { return *server_; }

    // Throws std::runtime_error when no port can be bound or the server does not come up.
    void Start();
    void Stop();

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path (https for the TLS variant).
    std::string Url(std::string_view path = "/") const;
    // Requests that reached the server (counted before routing).
    size_t RequestCount() const { return requests_.load(); }

  private:
    Scheme scheme_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<size_t> requests_{0};
};

// A port on 127.0.0.1 that refuses connections: bound but never listening, for as long as it lives.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }
    std::string Url(std::string_view path = "/") const;

  private:
    int fd_ = -1;
    int port_ = -1;
};

}  // namespace testing_support
