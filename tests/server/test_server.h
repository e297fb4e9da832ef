// Helpers of the content server's tests: a temporary folder, a libcurl client that sends exactly what
// it is given, and a running server on a free loopback port with the sample credentials, a clock the
// test moves forward and a captured log.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content_server.h"
#include "tests/support/temp_dir.h"

namespace servertest {

namespace fs = std::filesystem;

// The tests' shared temporary folder.
using TempDir = testing_support::TempDir;

struct HttpRequest {
    HttpRequest(std::string methodIn, std::string urlIn, std::vector<std::string> headersIn = {},
                std::optional<std::string> bodyIn = std::nullopt)
        : method(std::move(methodIn)),
          url(std::move(urlIn)),
          headers(std::move(headersIn)),
          body(std::move(bodyIn)) {}

    std::string method;
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> body;   // for POST: sent as it is
    // A POST without a body, sent with neither Content-Length nor Transfer-Encoding, as `curl -X POST`.
    bool withoutLength = false;
    // For https:// URLs: the only authorities trusted (PEM file); empty keeps libcurl's.
    std::string caFile;
};

struct HttpResponse {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::multimap<std::string, std::string> headers;  // names in lower case
    // The first value of a header, or "" when it is absent.
    std::string Header(std::string_view name) const;
};

// Sends one request on a fresh connection; gives up after a bounded time.
HttpResponse Send(const HttpRequest& request);

std::string Base64(std::string_view bytes);
std::string BasicAuthorization(std::string_view user, std::string_view password);
// The header the player builds: plain concatenation around the path.
std::string DropboxArg(std::string_view path);
std::string Sha256Hex(std::string_view bytes);
std::string Sha256Raw(std::string_view bytes);
std::string ReadFile(const fs::path& file);
std::string FormEncode(std::string_view value);

// The credentials of samples/settings.json, which the demo and these tests share.
contentserver::Credentials SampleCredentials();
fs::path SamplesDir();

// A content server serving a temporary folder (or the given one) on 127.0.0.1.
class TestServer {
  public:
    explicit TestServer(std::optional<fs::path> folder = std::nullopt, contentserver::Options options = {});
    ~TestServer();

    contentserver::Server& operator*() { return *server_; }
    contentserver::Server* operator->() { return server_.get(); }
    const TempDir& Folder() const { return folder_; }
    const fs::path& Root() const { return root_; }
    const contentserver::Credentials& Credentials() const { return credentials_; }

    std::string TokenUrl() const { return server_->BaseUrl() + "/oauth2/token"; }
    std::string DownloadUrl() const { return server_->BaseUrl() + "/2/files/download"; }

    // A token exchange with the sample credentials, sent the way the player sends it.
    HttpResponse ExchangeToken() const;
    // The access token of a successful exchange; fails the test otherwise.
    std::string Token() const;
    HttpResponse Download(std::string_view argPath, std::string_view token, std::string method = "GET",
                          bool withoutLength = false) const;

    void AdvanceClock(std::chrono::seconds by) { *clockOffset_ += by.count(); }
    std::vector<std::string> LogLines() const;
    // Waits, at most `timeout`, for a log line that starts with `prefix`.
    bool WaitForLogLine(std::string_view prefix, std::chrono::milliseconds timeout) const;

  private:
    TempDir folder_;
    fs::path root_;
    contentserver::Credentials credentials_;
    std::shared_ptr<std::atomic<long long>> clockOffset_ = std::make_shared<std::atomic<long long>>(0);
    struct Log {
        mutable std::mutex mutex;
        mutable std::condition_variable added;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::unique_ptr<contentserver::Server> server_;
};

}  // namespace servertest
