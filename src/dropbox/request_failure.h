// Failed requests to the storage service, described for people: where the loading view and the log say
// what went wrong. Nothing here quotes a header, a credential or a token; texts that come from the
// server pass through DropboxHelper::WithoutSecrets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {
class HttpRequest;
}

namespace Plugins::Scripts::Dropbox {

// "HOST:PORT" of an http:// or https:// URL, with the scheme's port when the URL names none.
std::string ServerAddress(std::string_view url);

// The service's short error name in an error body: an OAuth "error" member ("invalid_client"), or an
// "error_summary" without its trailing "/.." ("path/not_found"). None for anything else.
std::optional<std::string> ServiceErrorName(std::string_view body);

// For a finished request that failed: "HTTP 409 path/not_found" for an error status (the name only when
// the body has one); "the secure connection to the server at HOST:PORT was refused: REASON" when TLS
// failed (an untrusted certificate: REASON is libcurl's); "the server at HOST:PORT could not be reached"
// when no answer came otherwise; the request's own error text for an answer that broke off.
std::string DescribeFailedRequest(const engine::HttpRequest& request);

}  // namespace Plugins::Scripts::Dropbox
