// Failed requests described for people: the server's address and the service's error name.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "src/dropbox/request_failure.h"

namespace {

using Plugins::Scripts::Dropbox::ServerAddress;
using Plugins::Scripts::Dropbox::ServiceErrorName;

// Runs two tables of cases through the functions that describe a failed request: one turns a URL
// into host and port, the other picks an optional error name out of a response body. The suites
// are parameterized, so each table row becomes its own test, named after the row's name field. A
// new case needs only a new row, but its name must be unique within its table and made of letters
// and digits, because gtest builds the test's name from it.
struct AddressCase {
    const char* name;
    const char* url;
    const char* address;
};

// gtest finds this by the argument's type, so it must stay in the struct's namespace.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

const AddressCase kAddresses[] = {
    {"LoopbackWithPort", "http://127.0.0.1:8765/oauth2/token", "127.0.0.1:8765"},
    {"HttpsWithoutPort", "https://api.dropboxapi.com/oauth2/token", "api.dropboxapi.com:443"},
    {"HttpWithoutPort", "http://localhost/2/files/download", "localhost:80"},
    {"Ipv6WithPort", "http://[::1]:9000/x", "[::1]:9000"},
    {"Ipv6WithoutPort", "https://[::1]/x", "[::1]:443"},
    {"NoPath", "http://127.0.0.1:1", "127.0.0.1:1"},
};

class ServerAddresses : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddresses, AreHostAndPortWithTheSchemesDefault) {
    EXPECT_EQ(ServerAddress(GetParam().url), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Urls, ServerAddresses, testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorBodyCase {
    const char* name;
    const char* body;
    std::optional<std::string> errorName;
};

void PrintTo(const ErrorBodyCase& c, std::ostream* os) {
    *os << c.name;
}

// A summary loses its trailing slash and dots: "path/not_found/.." gives "path/not_found", while
// "/.." leaves nothing and so gives no name.
const ErrorBodyCase kErrorBodies[] = {
    {"OAuthError", R"({"error": "invalid_client", "error_description": "Invalid client_id"})",
     "invalid_client"},
    {"DownloadError", R"({"error_summary": "path/not_found/..", "error": {".tag": "path"}})",
     "path/not_found"},
    {"TokenError", R"({"error_summary": "invalid_access_token/", "error": {".tag": "invalid_access_token"}})",
     "invalid_access_token"},
    {"SummaryOfDotsOnly", R"({"error_summary": "/.."})", std::nullopt},
    {"PlainText", "content is down for maintenance", std::nullopt},
    {"Empty", "", std::nullopt},
    {"JsonWithoutAName", R"({"access_token": "x"})", std::nullopt},
};

class ServiceErrors : public testing::TestWithParam<ErrorBodyCase> {};

TEST_P(ServiceErrors, AreNamedFromTheBodyOrNotAtAll) {
    EXPECT_EQ(ServiceErrorName(GetParam().body), GetParam().errorName);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ServiceErrors, testing::ValuesIn(kErrorBodies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
