// The two endpoints of the storage service that a server plays: the OAuth 2 token endpoint (refresh-
// token grant; the client by HTTP Basic or by parameters, never both) and the file download endpoint
// (bearer token, "Dropbox-API-Arg" header), which serves files of the folder and nothing outside it.
//
// Each request first meets the fault that matches it: a latency, then a fixed answer, or else a normal
// answer whose body goes out at the fault's rate and stops at its cut. Called from the worker threads,
// possibly at once. Secrets are compared in time that does not depend on them, and no error answer
// quotes one.
//
// Browsers reach both endpoints from a page of any origin, as they reach the service: every answer of
// either path carries the CORS headers, and a preflight is answered at once, with neither a fault nor
// credentials (a browser never sends Authorization on one, and reports a failed preflight only as a
// network error).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "content_server.h"
#include "token_store.h"

namespace contentserver {

class FaultTable;
class RequestLog;
struct Exchange;

class Endpoints {
  public:
    static constexpr const char* kTokenPath = "/oauth2/token";
    static constexpr const char* kDownloadPath = "/2/files/download";

    // `root` must be canonical. `faults` and `requests` outlive this.
    Endpoints(std::filesystem::path root, Credentials credentials, std::chrono::seconds tokenLifetime,
              Clock clock, FaultTable& faults, RequestLog& requests);

    void Token(const httplib::Request& req, httplib::Response& res);
    void Download(const httplib::Request& req, httplib::Response& res);

    static bool IsEndpointPath(std::string_view path);
    // For every answer on an endpoint's path, errors and preflights included.
    static void AllowCrossOrigin(httplib::Response& res);
    // An OPTIONS request on an endpoint's path.
    static void Preflight(httplib::Response& res);

  private:
    enum class Client { Known, Unknown, TwoWays };

    Client Authenticate(const httplib::Request& req) const;
    bool BasicMatches(std::string_view authorization) const;
    bool ClientMatches(std::string_view id, std::string_view secret) const;
    TokenStore::Verdict CheckBearer(const httplib::Request& req, const std::optional<Fault>& fault) const;

    // Latency, then a fixed answer. True when the request is to be answered normally.
    bool ApplyFault(const std::optional<Fault>& fault, httplib::Response& res,
                    const std::shared_ptr<Exchange>& exchange);
    void Reply(httplib::Response& res, int status, std::string body, const std::string& contentType,
               const std::optional<Fault>& fault, const std::shared_ptr<Exchange>& exchange);
    // Reads `size` bytes of a body from `offset`: a pointer to them (in `scratch` or elsewhere), or null
    // when they cannot be read, which cuts the answer off.
    using BodySource =
        std::function<const char*(std::uint64_t offset, std::size_t size, std::string& scratch)>;
    // A body of `size` bytes read in pieces from `source`, at the fault's rate, up to its cut or hold.
    void ReplyFrom(httplib::Response& res, int status, std::uint64_t size, BodySource source,
                   const std::string& contentType, const std::optional<Fault>& fault,
                   const std::shared_ptr<Exchange>& exchange);
    void ReplyJson(httplib::Response& res, int status, const nlohmann::json& body,
                   const std::optional<Fault>& fault, const std::shared_ptr<Exchange>& exchange);

    const std::filesystem::path root_;
    const Credentials credentials_;
    const std::chrono::seconds tokenLifetime_;
    const Clock clock_;
    FaultTable& faults_;
    RequestLog& requests_;
    TokenStore tokens_;
};

}  // namespace contentserver
