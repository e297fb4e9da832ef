/*
 * Turns a failed HTTP request into one line of text for people. DescribeFailedRequest picks the
 * wording by how far the request got: a refused TLS connection, no answer, an answer that broke
 * off, or an error status. The first two cases take host and port from ServerAddress; the last
 * adds the name that ServiceErrorName finds in the body. No state is kept between calls.
 */
#include "src/dropbox/request_failure.h"

#include <simdjson.h>

#include "engine/net/http_request.h"
#include "src/dropbox/dropbox_helper.h"

namespace Plugins::Scripts::Dropbox {

std::string ServerAddress(std::string_view url) {
    bool https = url.substr(0, 8) == "https://";
    size_t schemeEnd = url.find("://");
    std::string_view rest = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Cuts everything up to the last @, so a user name or password in the URL stays out of the
    // message.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A port follows the last colon, unless that colon is inside an IPv6 literal.
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    // "[::1]:8080" has its last colon after the bracket and is returned whole; in "[::1]" the last
    // colon lies inside the brackets, so the scheme's port is added.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        return std::string(authority);
    }
    return std::string(authority) + (https ? ":443" : ":80");
}

std::optional<std::string> ServiceErrorName(std::string_view body) {
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    // A nonzero error code covers both invalid JSON and a top level that is not an object.
    if (parser.parse(body.data(), body.size()).get(object)) {
        return std::nullopt;
    }
    // Views memory owned by the local parser, so results are copied into a std::string before
    // returning.
    std::string_view name;
    if (!object["error"].get(name) && !name.empty()) {
        return std::string(name);
    }
    if (object["error_summary"].get(name)) {
        return std::nullopt;
    }
    // The service ends a summary with "/" and dots that stand for what it leaves out.
    while (!name.empty() && (name.back() == '.' || name.back() == '/')) {
        name.remove_suffix(1);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

std::string DescribeFailedRequest(const engine::HttpRequest& request) {
    // Tested before the status, so that a refused certificate is not reported as an unreachable
    // server.
    if (request.IsTlsFailure()) {
        return "the secure connection to the server at " + ServerAddress(request.Url()) +
               " was refused: " + DropboxHelper::WithoutSecrets(request.Error());
    }
    if (request.StatusCode() == 0) {
        return "the server at " + ServerAddress(request.Url()) + " could not be reached";
    }
    if (request.Result() != engine::HttpResult::ProtocolError) {
        // An answer that broke off or could not be read.
        return DropboxHelper::WithoutSecrets(request.Error());
    }
    std::string text = "HTTP " + std::to_string(request.StatusCode());
    if (auto name = ServiceErrorName(request.Text())) {
        text += " " + *name;
    }
    return DropboxHelper::WithoutSecrets(text);
}

}  // namespace Plugins::Scripts::Dropbox
