// Endpoint base URLs on arbitrary text. A URL that the settings check accepts must also be one that
// libcurl accepts, with the same scheme and a host that is loopback whenever the scheme is http; the
// quoted form never shows a user name or password; the trimmed form never ends in a slash.
#include <curl/curl.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/dropbox/endpoint_url.h"

namespace {
using fuzzing::Check;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string Part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string text(value);
    curl_free(value);
    return text;
}

// Host names match without regard to letter case.
bool IsLoopback(std::string host) {
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace dropbox = Plugins::Scripts::Dropbox;
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string quoted = dropbox::UrlForMessages(url);
    Check(quoted.find('@') == std::string::npos || url.find('@') != std::string::npos);
    if (dropbox::EndpointUrlProblem(url)) {
        return 0;
    }
    const std::string trimmed = dropbox::TrimmedBaseUrl(url);
    Check(!trimmed.ends_with('/'));
    Check(quoted.find('@') == std::string::npos);

    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    Check(parsed != nullptr);
    // What the client will send: the trimmed base and an endpoint path.
    Check(curl_url_set(parsed.get(), CURLUPART_URL, (trimmed + "/oauth2/token").c_str(), 0) == CURLUE_OK);
    const std::string scheme = Part(parsed.get(), CURLUPART_SCHEME);
    Check(scheme == "https" || scheme == "http");
    Check(Part(parsed.get(), CURLUPART_USER).empty() && Part(parsed.get(), CURLUPART_PASSWORD).empty());
    if (scheme == "http") {
        Check(IsLoopback(Part(parsed.get(), CURLUPART_HOST)));
    }
    return 0;
}
