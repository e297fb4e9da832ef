// The storage service's endpoint base URLs, as the settings give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Plugins::Scripts::Dropbox {

// Why `url` cannot be an endpoint base URL, or none when it can. It must be https://HOST[:PORT][/PATH]
// without user name, query or fragment; http:// is allowed only for a loopback host (127.0.0.0/8,
// [::1], localhost), such as the local content server.
std::optional<std::string> EndpointUrlProblem(std::string_view url);

// The URL quoted for an error message; one that holds a user name or password is not shown.
std::string UrlForMessages(std::string_view url);

// The URL without trailing slashes, so that "/oauth2/token" can be appended.
std::string TrimmedBaseUrl(std::string_view url);

}  // namespace Plugins::Scripts::Dropbox
