/*
 * Decides whether a base URL may be used for requests that carry credentials, and prepares such
 * URLs for messages and for joining with a path. The check works from the outside in: characters,
 * scheme, query and fragment, user data, port, host, and finally whether plain http is allowed for
 * that host. It stops at the first problem and returns it as a sentence fragment for the caller's
 * message; none means accepted. Later steps rely on earlier ones, so their order matters.
 */
#include "src/dropbox/endpoint_url.h"

#include <arpa/inet.h>

#include <cctype>

namespace Plugins::Scripts::Dropbox {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// A leading zero is refused because some address parsers read such a part as octal; "0" itself is
// accepted. With at most three digits the value cannot exceed 999, so it cannot overflow.
bool IsDecimalOctet(std::string_view part) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
        return false;
    }
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

// 127.x.y.z in dotted decimal, four parts.
bool IsLoopbackIpv4(std::string_view host) {
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        std::string_view part =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part fails too, so "127.0.0.1." with its trailing dot is refused, while "127.1"
        // passes each part but fails the count of four at the end.
        if (!IsDecimalOctet(part) || (parts == 0 && part != "127")) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts == 4;
}

// 1 to 65535 in decimal; a value libcurl would refuse later is refused with the settings.
bool IsPort(std::string_view text) {
    // Five digits at most keep the sum within an int. Leading zeros are accepted, so "00080"
    // counts as 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// A host name (letters, digits, dots, hyphens; an IPv4 address is one too) or a bracketed IPv6 address.
bool IsHost(std::string_view host) {
    // The host must not be empty, since front() is undefined on an empty view; the caller tests
    // that first. It also guarantees the closing bracket that the next lines strip.
    if (host.front() == '[') {
        in6_addr address{};
        const std::string inner(host.substr(1, host.size() - 2));
        return ::inet_pton(AF_INET6, inner.c_str(), &address) == 1;
    }
    // Only lower-case letters are listed because the caller passes text that is already
    // lower-cased.
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string_view::npos;
}

bool IsLoopbackHost(const std::string& host) {
    // The comparison is by spelling, not by address: "[0:0:0:0:0:0:0:1]" is a valid host but does
    // not count as loopback here, so it needs https.
    return host == "localhost" || host == "[::1]" || IsLoopbackIpv4(host);
}

}  // namespace

std::optional<std::string> EndpointUrlProblem(std::string_view url) {
    for (char c : url) {
        // Converted to unsigned first, because char may be signed and bytes from 0x80 on would
        // then compare as negative.
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7f) {
            return "it contains a blank, a control character or non-ASCII text; write the URL without them";
        }
    }
    // Schemes and host names ignore case, so the checks run on a lower-cased copy. The views below
    // point into it, and messages that quote the host therefore show it in lower case.
    std::string lower = Lower(url);
    bool https = lower.starts_with("https://");
    bool http = lower.starts_with("http://");
    if (!https && !http) {
        return "it must start with https:// (http:// only for a loopback host such as 127.0.0.1)";
    }
    std::string_view rest = std::string_view(lower).substr(https ? 8 : 7);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (end != std::string_view::npos && rest[end] != '/') {
        return "it must not have a query or a fragment; give only scheme, host, port and path";
    }
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return "it must not have a query or a fragment; give only scheme, host, port and path";
    }
    if (authority.find('@') != std::string_view::npos) {
        return "it must not hold a user name or password; the credentials belong in AppKey and AppSecret";
    }
    // Brackets are handled first because an IPv6 address contains colons itself. From here on,
    // host is narrowed to the part without the port.
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return "its IPv6 host lacks the closing ']'";
        }
        std::string_view after = host.substr(close + 1);
        host = host.substr(0, close + 1);
        // What follows the bracket must be nothing or a colon with at least one digit: ":8080"
        // passes, ":" and "8080" do not.
        if (!after.empty() && (after.front() != ':' || after.size() == 1 ||
                               after.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
            return "its port must be a number after a colon";
        }
        if (!after.empty() && !IsPort(after.substr(1))) {
            return "its port must be a number from 1 to 65535";
        }
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon, so an IPv6 address without brackets fails here: "::1" leaves
        // ":1" as its port, which is not a number.
        std::string_view port = host.substr(colon + 1);
        host = host.substr(0, colon);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
            return "its port must be a number";
        }
        if (!IsPort(port)) {
            return "its port must be a number from 1 to 65535";
        }
    }
    if (host.empty()) {
        return "it has no host";
    }
    if (!IsHost(host)) {
        return "its host \"" + std::string(host) +
               "\" must be a name of letters, digits, dots and hyphens, or an IPv6 address in brackets";
    }
    if (http && !IsLoopbackHost(std::string(host))) {
        return "http:// is allowed only for a loopback host (127.0.0.1, [::1], localhost); use https:// "
               "for " +
               std::string(host);
    }
    return std::nullopt;
}

std::string UrlForMessages(std::string_view url) {
    // Looks for "@" anywhere, even in a path. This also receives URLs that were refused before
    // their parts were told apart, so the whole text is withheld.
    if (url.find('@') != std::string_view::npos) {
        return "(not shown: it holds a user name or password)";
    }
    return "\"" + std::string(url) + "\"";
}

std::string TrimmedBaseUrl(std::string_view url) {
    while (!url.empty() && url.back() == '/') {
        url.remove_suffix(1);
    }
    return std::string(url);
}

}  // namespace Plugins::Scripts::Dropbox
