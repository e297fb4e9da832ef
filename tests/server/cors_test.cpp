// Both endpoints answer a page of another origin as the service answers browsers: preflights, and the
// CORS headers on every answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "test_server.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;

// ExpectCrossOriginAllowed accepts this same origin echoed back, so the two literals must change
// together.
constexpr const char* kOrigin = "Origin: http://localhost:8080";

// The parameter is an unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The items of a comma-separated header, trimmed and in lower case.
std::vector<std::string> Items(const std::string& header) {
    std::vector<std::string> items;
    std::istringstream in(header);
    // Splits at commas, so "POST, GET" gives "post" and "get". An empty header gives no items at
    // all.
    for (std::string item; std::getline(in, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        // For an item of spaces only, nothing is left after the first erase, npos + 1 wraps to 0,
        // and the item ends up empty.
        item.erase(item.find_last_not_of(' ') + 1);
        items.push_back(Lower(item));
    }
    return items;
}

// The origin may be answered with "*" or with the page's own origin. The exposed headers must be
// exactly the one name, since a browser hides other response headers of this kind from the page's
// script.
void ExpectCrossOriginAllowed(const HttpResponse& response) {
    const std::string origin = response.Header("Access-Control-Allow-Origin");
    EXPECT_TRUE(origin == "*" || origin == "http://localhost:8080") << origin;
    EXPECT_EQ(Items(response.Header("Access-Control-Expose-Headers")),
              std::vector<std::string>{"dropbox-api-result"});
}

// What a browser would announce in a preflight before it sends the real request.
struct Preflighted {
    const char* name;
    const char* path;
    const char* method;
    const char* headers;  // as a browser lists them: lower case, sorted
};

void PrintTo(const Preflighted& c, std::ostream* os) {
    *os << c.name;
}

class Preflight : public ::testing::TestWithParam<Preflighted> {};

// The fault pattern "*" covers both endpoints, and the preflight must still be answered with a
// success status. The request carries no Authorization header, as browsers leave credentials out
// of preflights.
TEST_P(Preflight, IsAllowedWithoutCredentialsWhileTheEndpointIsFaulted) {
    const Preflighted& c = GetParam();
    TestServer server;
    // A browser would report a refused preflight as a network error, never as this status.
    server->SetFault(contentserver::ParseFault("*:status=503"));

    const HttpResponse response = Send({"OPTIONS",
                                        server->BaseUrl() + c.path,
                                        {kOrigin, std::string("Access-Control-Request-Method: ") + c.method,
                                         std::string("Access-Control-Request-Headers: ") + c.headers}});

    EXPECT_TRUE(response.status == 200 || response.status == 204) << response.status;
    ExpectCrossOriginAllowed(response);
    const std::vector<std::string> methods = Items(response.Header("Access-Control-Allow-Methods"));
    EXPECT_NE(std::find(methods.begin(), methods.end(), Lower(c.method)), methods.end());
    const std::vector<std::string> allowed = Items(response.Header("Access-Control-Allow-Headers"));
    // A browser drops the real request if even one header it asked for is missing from the answer.
    // Items lowers both sides, so "authorization,content-type" becomes two lookups that ignore
    // case.
    for (const std::string& requested : Items(c.headers)) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), requested), allowed.end()) << requested;
    }
    // A missing header reads as an empty string, which atoi turns into 0, so it fails here as
    // well.
    EXPECT_GT(std::atoi(response.Header("Access-Control-Max-Age").c_str()), 0);

    // Logged, but not one of the endpoint's requests.
    ASSERT_TRUE(
        server.WaitForLogLine(std::string("OPTIONS ") + c.path + " " + std::to_string(response.status), 10s));
    // Read only after the log line has appeared, so that the server has had time to count the
    // request if it were going to.
    EXPECT_EQ(server->RequestsSeen(c.path), 0u);
    EXPECT_TRUE(server->Completed().empty());
}

// The download path is listed twice because it must allow both POST and GET.
INSTANTIATE_TEST_SUITE_P(Endpoints, Preflight,
                         ::testing::Values(Preflighted{"Token", "/oauth2/token", "POST",
                                                       "authorization,content-type"},
                                           Preflighted{"DownloadByPost", "/2/files/download", "POST",
                                                       "authorization,dropbox-api-arg"},
                                           Preflighted{"DownloadByGet", "/2/files/download", "GET",
                                                       "authorization,dropbox-api-arg"}),
                         [](const auto& info) { return std::string(info.param.name); });

using MakeRequest = HttpRequest (*)(const TestServer&, const std::string& token);

// The request is a function and not a ready value because the URLs and the token exist only once
// the test has started its server.
struct Answer {
    const char* name;
    const char* fault;  // "" for none
    MakeRequest request;
    long status;
};

void PrintTo(const Answer& c, std::ostream* os) {
    *os << c.name;
}

HttpRequest Download(const TestServer& server, const std::string& token, const char* path) {
    return {"POST", server.DownloadUrl(), {"Authorization: Bearer " + token, DropboxArg(path)}, ""};
}
HttpRequest DownloadA(const TestServer& server, const std::string& token) {
    return Download(server, token, "/a.txt");
}
HttpRequest DownloadMissing(const TestServer& server, const std::string& token) {
    return Download(server, token, "/b.txt");
}
// Ignores the token it is given, as the signature is fixed by MakeRequest, and sends one the
// server did not issue.
HttpRequest DownloadWithUnknownToken(const TestServer& server, const std::string&) {
    return Download(server, "x", "/a.txt");
}

// Takes the secret as a parameter so that one builder serves both the right and the wrong case.
// The refresh token is form-encoded because it travels in a form body, where characters such as
// '+' and '&' have a meaning of their own.
HttpRequest Token(const TestServer& server, const std::string& secret) {
    const auto& c = server.Credentials();
    return {"POST",
            server.TokenUrl(),
            {BasicAuthorization(c.appKey, secret)},
            "grant_type=refresh_token&refresh_token=" + FormEncode(c.refreshToken)};
}
HttpRequest TokenRight(const TestServer& server, const std::string&) {
    return Token(server, server.Credentials().appSecret);
}
HttpRequest TokenWrongSecret(const TestServer& server, const std::string&) {
    return Token(server, "wrong");
}
// Answered before routing, as the body it lacks would otherwise be waited for.
HttpRequest TokenWithoutLength(const TestServer& server, const std::string&) {
    HttpRequest request("POST", server.TokenUrl());
    request.withoutLength = true;
    return request;
}

class CrossOriginAnswer : public ::testing::TestWithParam<Answer> {};

// The token is fetched before the fault is set, so a fault on the token path cannot spoil the
// preparation. The Origin header is added here for all cases, which keeps the request builders
// free of it.
TEST_P(CrossOriginAnswer, CarriesTheCorsHeaders) {
    const Answer& c = GetParam();
    TestServer server;
    server.Folder().Write("a.txt", "abcdef");
    const std::string token = server.Token();
    if (*c.fault != '\0') {
        server->SetFault(contentserver::ParseFault(c.fault));
    }
    HttpRequest request = c.request(server, token);
    request.headers.emplace_back(kOrigin);

    const HttpResponse response = Send(request);

    EXPECT_EQ(response.status, c.status) << response.body;
    ExpectCrossOriginAllowed(response);
}

// Errors need the headers as much as successes do: without them the page's script sees a network
// error and not the status. Only a.txt is written to the folder, so asking for /b.txt gives the
// 409.
INSTANTIATE_TEST_SUITE_P(
    Answers, CrossOriginAnswer,
    ::testing::Values(Answer{"Download", "", DownloadA, 200},
                      Answer{"DownloadOfAMissingFile", "", DownloadMissing, 409},
                      Answer{"DownloadWithAnUnknownToken", "", DownloadWithUnknownToken, 401},
                      Answer{"DownloadFaultedToAStatus", "/a.txt:status=503,body=later", DownloadA, 503},
                      // The headers go out before the cut.
                      Answer{"DownloadCut", "/a.txt:cut=2", DownloadA, 200},
                      Answer{"Token", "", TokenRight, 200}, Answer{"TokenRefused", "", TokenWrongSecret, 400},
                      Answer{"TokenFaultedToAStatus", "/oauth2/token:status=500", TokenRight, 500},
                      Answer{"TokenWithoutLength", "", TokenWithoutLength, 400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servertest
