/*
 * Runs the HTTP library's servers over connections read here, so that one header can reach the
 * handlers undecoded. A worker enters through process_and_close_socket, which wraps the socket
 * (after a handshake for TLS) in a Connection and passes it to Serve. For each request the library
 * pulls bytes through Connection::read, which copies the header block aside, and a callback then
 * swaps the parsed header for the raw one. BeginRequest has to run before each request, or the
 * copy would still hold the previous block. A Connection borrows its socket and SSL session; the
 * server classes release them once it is gone.
 */
#include "http_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace contentserver {
namespace {

constexpr std::string_view kLiteralHeader = "Dropbox-API-Arg";
// How often a connection waiting for its next request looks whether the server stops.
constexpr int kIdleSliceMs = 10;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Folds ASCII letters only, whatever the locale: 'A' (65) + 32 is 'a' (97). The sizes are compared
// first because std::equal reads as many characters from `b` as `a` has.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// The values of header `name` in `head`, split as the library splits header lines (only lines that end
// in CRLF count, trailing blanks go, the name runs to the first ':', the value starts after the blanks
// that follow it, and a line without a value is skipped), but not decoded.
std::vector<std::string> RawHeaderValues(std::string_view head, std::string_view name) {
    std::vector<std::string> values;
    // Starting at the first '\n' skips the request line, whose target may contain a ':' too.
    // Without any '\n' the loop does not run and the result is empty.
    std::size_t end = head.find('\n');  // the request line's
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = head.find('\n', start);
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view line = head.substr(start, end - start);
        if (line.empty() || line.back() != '\r') {
            continue;
        }
        // Drops the '\r'. A line that is empty now is the blank one that ends the headers, so
        // nothing after it is taken for a header.
        line.remove_suffix(1);
        if (line.empty()) {
            break;
        }
        while (!line.empty() && IsBlank(line.back())) {
            line.remove_suffix(1);
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && IsBlank(value.front())) {
            value.remove_prefix(1);
        }
        // "dropbox-api-arg: a%41 \r\n" yields "a%41": blanks around the value are gone, the escape
        // is untouched. A repeated header gives one entry per line, in order of arrival.
        if (!value.empty() && EqualsIgnoringCase(line.substr(0, colon), name)) {
            values.emplace_back(value);
        }
    }
    return values;
}

void RestoreLiteralHeader(std::string_view head, httplib::Request& req) {
    std::vector<std::string> raw = RawHeaderValues(head, kLiteralHeader);
    // Removes the decoded values of this header before the raw ones go in; otherwise a lookup
    // could still find a decoded one. If `raw` is empty, the request ends up without the header.
    req.headers.erase(std::string(kLiteralHeader));  // the map ignores case
    for (std::string& value : raw) {
        req.headers.emplace(std::string(kLiteralHeader), std::move(value));
    }
}

// Whether `sock` becomes ready for `events` within `timeoutMs`.
bool WaitFor(int sock, short events, int timeoutMs) {
    pollfd fd{sock, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A hangup or a socket error counts as ready as well; the recv or send that follows then
    // reports it. A timeout (0) and a failed poll (-1) both give false.
    return ready > 0;
}

int Milliseconds(time_t sec, time_t usec) {
    // 5 s and 500000 us give 5500. The sum is formed in long long and capped at INT_MAX, because
    // poll takes its timeout as an int.
    return static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(sec) * 1000 + usec / 1000));
}

// One connection as the library reads and writes it: through a buffer that outlives each request, and
// with the header block of the request being read kept as it arrived.
class Connection : public httplib::Stream {
  public:
    Connection(int sock, int readTimeoutMs, int writeTimeoutMs)
        : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

    bool is_readable() const override {
        // Cheapest test first, and the order matters: bytes already in the buffer or inside the
        // TLS layer are invisible to poll, which could wait out the whole timeout although data is
        // there.
        return begin_ < end_ || HasPending() || WaitFor(sock_, POLLIN, readTimeoutMs_);
    }
    bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeTimeoutMs_); }

    ssize_t read(char* ptr, std::size_t size) override {
        // The socket is read only when the buffer is used up, so a call may return less than
        // `size`. On failure begin_ and end_ stay equal and the buffer still counts as empty. 0
        // means the peer closed, -1 a timeout or an error.
        if (begin_ == end_) {
            if (!is_readable()) {
                return -1;
            }
            const ssize_t received = Receive(buffer_.data(), buffer_.size());
            if (received <= 0) {
                return received;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(received);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, n);
        begin_ += n;
        // Records what is handed out, not what was received: the buffer may already hold the start
        // of the next request, which must not end up in this one's header block.
        Keep(ptr, n);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override { return is_writable() ? Send(ptr, size) : -1; }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(::getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // Resets the copy of the header block but leaves the buffer alone, since bytes of a pipelined
    // request may be waiting there.
    void BeginRequest() {
        head_.clear();
        lineStart_ = 0;
        headEnded_ = false;
    }
    const std::string& Head() const { return head_; }

    // Whether the client starts another request within `idle`; false at once when the server stops.
    bool AwaitRequest(time_t idleSeconds, const std::atomic<socket_t>& listening) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(idleSeconds);
        // Tested before every slice, so a stop is noticed within about kIdleSliceMs, even if the
        // client keeps silent. Data is looked for before the deadline is, so an idle time of 0
        // still allows one slice.
        while (listening != INVALID_SOCKET) {
            if (begin_ < end_ || HasPending() || WaitFor(sock_, POLLIN, kIdleSliceMs)) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
        }
        return false;
    }

  protected:
    virtual ssize_t Receive(char* to, std::size_t size) = 0;
    virtual ssize_t Send(const char* from, std::size_t size) = 0;
    virtual bool HasPending() const { return false; }

    const int sock_;

  private:
    // Up to and with the blank line that ends the header block; the request line never ends it.
    void Keep(const char* data, std::size_t size) {
        if (headEnded_) {
            return;
        }
        // Only the new bytes are searched for '\n'; lineStart_ carries the start of the unfinished
        // line over from earlier calls, so a header block may arrive in pieces of any size.
        const std::size_t from = head_.size();
        head_.append(data, size);
        for (std::size_t nl = head_.find('\n', from); nl != std::string::npos;
             nl = head_.find('\n', nl + 1)) {
            const std::size_t start = lineStart_;
            lineStart_ = nl + 1;
            // For "GET / HTTP/1.1\r\nA: b\r\n\r\n" the newlines are at 15, 21 and 23. At 23 the
            // line starts at 22 and holds just '\r', so the block ends with 24 bytes. `start > 0`
            // exempts the request line.
            if (start > 0 && nl == start + 1 && head_[start] == '\r') {
                // Cuts off body bytes that came in the same piece. From here on Keep returns at
                // once, so a large body is not stored a second time.
                head_.resize(nl + 1);
                headEnded_ = true;
                return;
            }
        }
    }

    void Address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // On failure here or in getnameinfo, `ip` and `port` keep what the caller put in them.
        if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        std::array<char, NI_MAXHOST> host{};
        std::array<char, NI_MAXSERV> service{};
        // The numeric flags make this a pure conversion to text, with no name lookup that could
        // stall a worker.
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                          service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host.data();
            port = std::atoi(service.data());
        }
    }

    const int readTimeoutMs_;
    const int writeTimeoutMs_;
    // Received bytes not yet handed out lie in [begin_, end_). They survive from one request to
    // the next, which is why a single Connection serves the socket for its whole life.
    std::array<char, 16 * 1024> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string head_;
    std::size_t lineStart_ = 0;
    bool headEnded_ = false;
};

class PlainConnection final : public Connection {
  public:
    using Connection::Connection;

  private:
    ssize_t Receive(char* to, std::size_t size) override {
        ssize_t n = 0;
        do {
            n = ::recv(sock_, to, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t Send(const char* from, std::size_t size) override {
        ssize_t n = 0;
        do {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise
            // SIGPIPE would end the process.
            n = ::send(sock_, from, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
};

class TlsConnection final : public Connection {
  public:
    TlsConnection(int sock, SSL* ssl, int readTimeoutMs, int writeTimeoutMs)
        : Connection(sock, readTimeoutMs, writeTimeoutMs), ssl_(ssl) {}

  private:
    // OpenSSL takes lengths as int. A clamped write is a partial one, and the returned count says
    // so.
    static int Clamp(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }
    ssize_t Receive(char* to, std::size_t size) override {
        const int n = SSL_read(ssl_, to, Clamp(size));
        // A close_notify from the peer is an orderly end and becomes 0, as with recv; every other
        // failure becomes -1.
        return n > 0 ? n : (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    ssize_t Send(const char* from, std::size_t size) override {
        const int n = SSL_write(ssl_, from, Clamp(size));
        return n > 0 ? n : -1;
    }
    bool HasPending() const override { return SSL_has_pending(ssl_) == 1; }

    // Borrowed: TlsServer frees it after this object is gone.
    SSL* const ssl_;
};

// The library's keep-alive loop over a connection of ours; `Base` is the library's plain or TLS server.
template <class Base>
class LiteralHeaderServer : public Base {
  public:
    using Base::Base;

  protected:
    int ReadTimeoutMs() const { return Milliseconds(this->read_timeout_sec_, this->read_timeout_usec_); }
    int WriteTimeoutMs() const { return Milliseconds(this->write_timeout_sec_, this->write_timeout_usec_); }

    // The result of the last request, as the library's loop gives it.
    bool Serve(Connection& connection, const SSL* ssl) {
        bool ok = false;
        // Counts down the requests allowed on one connection. With a maximum of 5, `left` runs
        // from 5 to 1, and at 1 the library is told to close after the answer. If no request ever
        // arrives, the result stays false.
        for (std::size_t left = this->keep_alive_max_count_;
             left > 0 && connection.AwaitRequest(this->keep_alive_timeout_sec_, this->svr_sock_); --left) {
            bool closed = false;
            connection.BeginRequest();
            // The callback runs once the library has parsed the headers, so Head() is complete by
            // then and there is a decoded value to replace.
            ok = this->process_request(connection, left == 1, closed, [&](httplib::Request& req) {
                RestoreLiteralHeader(connection.Head(), req);
                req.ssl = ssl;
            });
            if (!ok || closed) {
                break;
            }
        }
        return ok;
    }

    static void CloseSocket(int sock) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
};

class PlainServer final : public LiteralHeaderServer<httplib::Server> {
  private:
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        {
            PlainConnection connection(sock, ReadTimeoutMs(), WriteTimeoutMs());
            ok = Serve(connection, nullptr);
        }
        // Reached whether or not Serve succeeded; the inner block has already ended the connection
        // object, so nothing uses the descriptor after it is closed.
        CloseSocket(sock);
        return ok;
    }
};

class TlsServer final : public LiteralHeaderServer<httplib::SSLServer> {
  public:
    using LiteralHeaderServer::LiteralHeaderServer;

  private:
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        // A failed handshake skips straight to CloseSocket and returns false; Accept has then
        // freed its session itself.
        if (SSL* ssl = Accept(sock)) {
            {
                TlsConnection connection(sock, ssl, ReadTimeoutMs(), WriteTimeoutMs());
                ok = Serve(connection, ssl);
            }
            if (ok) {
                SSL_shutdown(ssl);  // close_notify, unless the connection already failed
            }
            // The session goes after the connection that points to it and before the socket it
            // writes to.
            SSL_free(ssl);
        }
        CloseSocket(sock);
        return ok;
    }

    // The handshake, bounded by the read timeout at each wait as the library bounds it.
    SSL* Accept(int sock) {
        SSL* ssl = SSL_new(ssl_context());
        if (ssl == nullptr) {
            return nullptr;
        }
        // The handshake runs on a non-blocking socket, so SSL_accept returns when it needs the
        // peer and WaitFor can limit the wait. The old flags are kept because the later reads and
        // writes expect the original mode.
        const int flags = ::fcntl(sock, F_GETFL);
        bool done =
            SSL_set_fd(ssl, sock) == 1 && flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
        while (done) {
            const int result = SSL_accept(ssl);
            if (result == 1) {
                break;
            }
            const int error = SSL_get_error(ssl, result);
            const short wanted = error == SSL_ERROR_WANT_READ    ? POLLIN
                                 : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                                 : 0;
            // `done` really means "no failure so far": it turns false on a timeout or on an error
            // other than wanting to read or write, and a finished handshake leaves the loop with
            // it still true.
            done = wanted != 0 && WaitFor(sock, wanted, ReadTimeoutMs());
        }
        if (flags >= 0) {
            ::fcntl(sock, F_SETFL, flags);
        }
        if (!done) {
            SSL_free(ssl);
            return nullptr;
        }
        return ssl;
    }
};

}  // namespace

// Callers see only the library's type; the loop above takes effect because
// process_and_close_socket is virtual.
std::unique_ptr<httplib::Server> MakeHttpServer() {
    return std::make_unique<PlainServer>();
}

std::unique_ptr<httplib::Server> MakeHttpsServer(const std::filesystem::path& cert,
                                                 const std::filesystem::path& key) {
    return std::make_unique<TlsServer>(cert.c_str(), key.c_str());
}

}  // namespace contentserver
