#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

// A self-signed certificate for 127.0.0.1 (EC P-256, valid for a day), made fresh for each server.
std::unique_ptr<httplib::Server> MakeSelfSignedServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) {
        throw std::runtime_error("LoopbackServer: cannot generate a key for the self-signed certificate");
    }
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The name matches, so the only reason to refuse the peer is that nobody vouches for it.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    bool signedOk = X509_sign(cert, key, EVP_sha256()) > 0;
    std::unique_ptr<httplib::Server> server;
    if (signedOk) {
        server = std::make_unique<httplib::SSLServer>(cert, key);  // the context takes its own references
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server || !server->is_valid()) {
        throw std::runtime_error(
            "LoopbackServer: cannot set up the TLS server with a self-signed certificate");
    }
    return server;
}

}  // namespace

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme) {
    server_ = scheme == Scheme::Http ? std::make_unique<httplib::Server>() : MakeSelfSignedServer();
    server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        requests_.fetch_add(1);
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

void LoopbackServer::Start() {
    if (thread_.joinable()) {
        throw std::logic_error("LoopbackServer::Start() called twice");
    }
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("LoopbackServer: cannot bind a port on 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket already listens (connections queue in the backlog); wait until the accept loop runs so
    // that Stop() is sure to end it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("LoopbackServer: the server did not start within 10 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::Stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackServer::Url(std::string_view path) const {
    std::string scheme = scheme_ == Scheme::Http ? "http" : "https";
    return scheme + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("RefusingPort: cannot bind a port on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string RefusingPort::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace testing_support

// cpp-httplib comes from Debian uninstrumented. Under ThreadSanitizer its server threads hand data to
// each other through synchronisation TSan cannot see from inside the library (an inline check of a
// function-local static's guard, for one), which shows up as races on memcmp / memcpy / operator new
// called from the library itself. Only those calls are exempted; the engine's own threads, and test
// code running in a handler, stay fully checked. Linked in with the server fixture.
#if defined(__SANITIZE_THREAD__)
#define MC_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MC_TSAN 1
#endif
#endif
#ifdef MC_TSAN
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif
