// The content server plays the remote storage service on loopback: the OAuth 2 token endpoint
// (refresh-token grant, Basic client credentials) and the file download endpoint (bearer token,
// "Dropbox-API-Arg" header), serving one folder as the app folder. It is written from the service's
// public API and shares no code with the player.
//
// A Server owns its listening socket and a pool of worker threads that answer requests; every public
// method may be called from any thread. Start() returns once the server accepts connections; Stop()
// (also run by the destructor) wakes requests that sleep for a fault, closes the listening socket and
// returns when every worker has finished. Faults can be changed while requests are in flight: each
// request takes a copy of the fault that matches it when it arrives.
//
// Secrets (app secret, refresh token, access tokens, Authorization headers) never reach the log or an
// error message.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace contentserver {

// Only decides when access tokens expire; tests pass a clock they can move forward. Called from the
// worker threads.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct Credentials {
    std::string appKey;
    std::string appSecret;
    std::string refreshToken;
};

class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads AppKey, AppSecret and RefreshToken from the system's settings file (a JSON object; the other
// members are the player's). Refuses a file that group or others may access, as ssh does for keys.
// Throws SettingsError with a message that names the file and never quotes its contents.
Credentials ReadCredentials(const std::filesystem::path& settingsFile);

// A fault applies to requests whose subject matches `pattern`, a shell glob (fnmatch, '*' also matches
// '/'). The subject of a download is its "path" argument as sent ("/images/a.png"); the subject of any
// other request is the request path ("/oauth2/token"). The first fault that matches wins.
struct Fault {
    std::string pattern = "*";
    // Waited before the request is answered.
    std::chrono::milliseconds latency{0};
    // Body throughput cap; 0 means no cap.
    std::uint64_t bytesPerSecond = 0;
    // Answer with this status and body instead; 0 means answer normally.
    int status = 0;
    std::string body;
    // Announce the whole body's length, send this many bytes of it, then close the connection.
    std::optional<std::uint64_t> cutAfterBytes;
    // Send this many bytes of the body, then hold the rest back until this fault is cleared or replaced
    // (or the server stops), so that a test sees what a client does with part of a body.
    std::optional<std::uint64_t> holdAfterBytes;
    // On the token endpoint: lifetime of the tokens it issues. On a download: a token older than this
    // counts as expired for that download.
    std::optional<std::chrono::seconds> tokenLifetime;

    friend bool operator==(const Fault&, const Fault&) = default;
};

// Parses "PATTERN:key=value,..." with the keys latency (ms), rate (bytes/s), status, cut (bytes),
// hold (bytes), expire (s) and body (which takes the rest of the text, commas included). Throws
// std::invalid_argument naming what is wrong.
Fault ParseFault(std::string_view text);

// The syntax above, for --help and error messages.
std::string FaultSyntax();

// The text that ParseFault turns back into `fault`, as `list` prints it.
std::string FaultText(const Fault& fault);

// Start() could not bind because another socket listens on the port.
class PortInUse : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    std::chrono::seconds tokenLifetime{14400};
    Clock clock;  // default: std::chrono::steady_clock::now
    // One line per request, called from the worker threads, possibly at once; default: stderr.
    std::function<void(std::string_view)> log;
    std::size_t workerThreads = 0;  // 0: the HTTP library's default pool size
    // Both set: serve HTTPS with this PEM certificate (chain) and its PEM private key.
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    // Set: the files of this folder are served at "/" too (GET and HEAD), "/" being its index.html, so a
    // web page and the endpoints share one origin. The endpoints' paths stay theirs.
    std::filesystem::path siteFolder;
    // Every answer says Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy:
    // require-corp, for a page that needs SharedArrayBuffer; site files add Cross-Origin-Resource-Policy.
    bool crossOriginIsolated = false;
};

// One answered request, recorded once its response has been written (or the connection was cut).
struct RequestRecord {
    std::string method;
    std::string path;     // request path
    std::string argPath;  // a download's path argument; empty when there is none
    int status = 0;
    std::uint64_t bytes = 0;  // body bytes actually sent
    std::chrono::microseconds duration{0};
};

class Server {
  public:
    Server(std::filesystem::path folder, Credentials credentials, Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts serving on the worker threads; returns the port. Throws PortInUse when another
    // socket listens on the port (the server never shares one), std::runtime_error when the folder or
    // the site folder is not a directory or the address cannot be bound otherwise. Call it once.
    int Start();
    void Stop();

    int Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT" (https:// with a certificate); both endpoints

    // Replaces a fault with the same pattern, else appends. A request waiting out the latency of a fault
    // that is then replaced or cleared stops waiting; the rest of that fault still applies to it.
    void SetFault(Fault fault);
    void ClearFault(std::string_view pattern);
    void ClearFaults();
    std::vector<Fault> Faults() const;

    // Counted when a request arrives, so a client that got its answer always sees its request here.
    // OPTIONS requests (the preflights a browser sends when its cache says so) are logged but neither
    // counted nor recorded, so counts and records do not depend on a browser's cache.
    std::size_t RequestsSeen(std::string_view requestPath) const;
    std::size_t DownloadsSeen(std::string_view argPath) const;
    // Records of answered requests in the order their answers finished (the most recent few thousand).
    std::vector<RequestRecord> Completed() const;
    // Waits, at most `timeout`, until `count` requests have been recorded in total.
    bool WaitForCompleted(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace contentserver
