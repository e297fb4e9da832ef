#include "src/dropbox/dropbox_helper.h"

#include <simdjson.h>

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/async/routine.h"
#include "engine/core/log.h"
#include "engine/net/http_wait.h"
#include "src/dropbox/base64.h"
#include "src/dropbox/dropbox_api_arg.h"
#include "src/dropbox/endpoint_url.h"
#include "src/dropbox/request_failure.h"

namespace Plugins::Scripts::Dropbox {

DropboxSettings DropboxHelper::settings_;
std::optional<std::string> DropboxHelper::_tempRuntimeToken;

namespace {

std::string BasicCredentials(const DropboxSettings& settings) {
    return Base64Encode(settings.AppKey + ":" + settings.AppSecret);
}

// The "access_token" member of the token response as text: none when it is absent or null, a number or a
// boolean as its JSON text.
std::optional<std::string> ReadAccessToken(const std::string& body) {
    // The parser owns the parsed document, so root, object and token are valid only inside this
    // function.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto error = parser.parse(body).get(root)) {
        // The body is not quoted: it may hold a token.
        throw std::runtime_error(std::string("the token response is not JSON (") +
                                 simdjson::error_message(error) +
                                 "); check ApiBaseUrl in the settings file and the token endpoint");
    }
    simdjson::dom::object object;
    if (root.get(object)) {
        throw std::runtime_error(
            "the token response is not a JSON object; check ApiBaseUrl in the settings file");
    }
    simdjson::dom::element token;
    // A lookup error, such as a missing member, counts as no token rather than as a failure.
    if (object["access_token"].get(token)) {
        return std::nullopt;
    }
    switch (token.type()) {
        case simdjson::dom::element_type::STRING:
            // Copied into a string of its own, because the view points into the parser's buffer,
            // which is gone after the return.
            return std::string(std::string_view(token));
        case simdjson::dom::element_type::NULL_VALUE:
            return std::nullopt;
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::DOUBLE:
        case simdjson::dom::element_type::BOOL:
            return simdjson::to_string(token);
        default:
            throw std::runtime_error(
                "the token response's \"access_token\" is an object or an array, not text");
    }
}

void CheckBaseUrl(const char* member, const std::string& url) {
    if (auto problem = EndpointUrlProblem(url)) {
        throw std::invalid_argument(std::string("Dropbox setting ") + member + " " + UrlForMessages(url) +
                                    " is refused: " + *problem);
    }
}

}  // namespace

void DropboxHelper::Configure(DropboxSettings settings) {
    CheckBaseUrl("ApiBaseUrl", settings.ApiBaseUrl);
    CheckBaseUrl("ContentBaseUrl", settings.ContentBaseUrl);
    settings.ApiBaseUrl = TrimmedBaseUrl(settings.ApiBaseUrl);
    settings.ContentBaseUrl = TrimmedBaseUrl(settings.ContentBaseUrl);
    settings_ = std::move(settings);
    ForgetAccessToken();
}

void DropboxHelper::ForgetAccessToken() {
    _tempRuntimeToken.reset();
}

engine::Task<void> DropboxHelper::Initialize(std::shared_ptr<std::string> problem) {
    engine::Log& log = engine::Log::Current();
    if (settings_.RefreshToken.empty()) {
        log.Error("refreshToken should be defined before runtime");
    }
    const engine::HttpRequest::FormFields form = {{"grant_type", "refresh_token"},
                                                  {"refresh_token", settings_.RefreshToken}};
    // Released when this frame ends, whichever way it ends.
    std::unique_ptr<engine::HttpRequest> request =
        engine::HttpRequest::PostForm(settings_.ApiBaseUrl + "/oauth2/token", form);
    request->SetHeader("Authorization", "Basic " + BasicCredentials(settings_));
    log.Info("Initializing dropbox...");
    co_await engine::SendAndWait(*request);
    const std::string body = request->Text();
    if (request->Result() != engine::HttpResult::Success) {
        log.Error(WithoutSecrets(request->Error()));
        log.Error(WithoutSecrets(body));
        if (problem) {
            std::string why = DescribeFailedRequest(*request);
            long status = request->StatusCode();
            if (status == 400 || status == 401) {
                *problem = "the storage service refused the app's credentials (" + why + ")";
            } else {
                *problem = status > 0 ? "the token request failed: " + why : why;
            }
        }
    }
    _tempRuntimeToken = ReadAccessToken(body);
    if (problem && problem->empty() && !_tempRuntimeToken) {
        *problem = "the storage service's token answer held no access token";
    }
    log.Info(_tempRuntimeToken ? "Token: received" : "Token: none (the response held no access_token)");
}

std::unique_ptr<engine::HttpRequest> DropboxHelper::GetRequestForFileDownload(
    const std::string& relativePathToFile) {
    auto request = engine::HttpRequest::Get(settings_.ContentBaseUrl + "/2/files/download");
    // A missing token does not stop the request from being built; the caller has to make sure that
    // the exchange succeeded.
    request->SetHeader("Authorization", "Bearer " + _tempRuntimeToken.value_or(""));
    request->SetHeader("Dropbox-API-Arg", BuildDropboxApiArg(relativePathToFile));
    return request;
}

std::string DropboxHelper::WithoutSecrets(std::string text) {
    // Shorter values would hide ordinary words; real credentials and tokens are far longer.
    constexpr size_t kShortest = 6;
    const std::string credentials = BasicCredentials(settings_);
    // These are views into the settings, the token and the local credentials string, so nothing
    // here may change those while the loop runs.
    const std::string_view secrets[] = {
        _tempRuntimeToken ? std::string_view(*_tempRuntimeToken) : std::string_view(), settings_.RefreshToken,
        credentials, settings_.AppSecret, settings_.AppKey};
    for (std::string_view secret : secrets) {
        // This also skips empty values, such as a token not held. An empty search text matches at
        // every position, so the loop below would insert markers without end.
        if (secret.size() < kShortest) {
            continue;
        }
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
            text.replace(at, secret.size(), "[hidden]");
            // Steps over the eight characters of "[hidden]", so the search never looks inside its
            // own marker; a secret spelled "hidden" would otherwise match there again and again.
            at += 8;
        }
    }
    return text;
}

}  // namespace Plugins::Scripts::Dropbox
