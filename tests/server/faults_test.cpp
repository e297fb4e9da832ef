// Fault injection: what tests and benchmarks of the player switch on and off at run time.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include "test_server.h"

namespace servertest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using contentserver::Fault;

// Sets faults on a running test server, sends it real requests and checks both the client's answer
// and the server's own record of it. The dot on a TestServer reaches the test helpers (folder,
// token, downloads, clock), while the arrow reaches the server under test, where faults are set
// and records kept. A later part needs no server and checks the text form of faults: parsing,
// printing and refusal. Order matters in the server tests: files and token come before the fault
// where a fault could touch the exchange, and records are read after waiting for the number of
// requests sent so far. This constant caps those waits at ten seconds.
constexpr auto kBound = 10s;

// The server's own record of the last request it answered whose subject is `subject`.
contentserver::RequestRecord LastRecord(TestServer& server, std::size_t expectedTotal,
                                        const std::string& subject) {
    // The total counts requests of every kind since the server started, the token exchange
    // included. A test that takes a token and makes two downloads therefore passes 3. Without this
    // wait the record might not be there yet when the list is read.
    EXPECT_TRUE(server->WaitForCompleted(expectedTotal, kBound));
    const auto records = server->Completed();
    // Goes from newest to oldest, so when a subject was requested several times the latest record
    // is the one returned.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        // A download is known by the path in its argument. The URL path counts only when that
        // argument is empty, as for "/oauth2/token".
        if (it->argPath == subject || (it->argPath.empty() && it->path == subject)) {
            return *it;
        }
    }
    // ADD_FAILURE marks the test as failed but doesn't leave the function, so an empty record
    // follows and the caller's checks run on default values.
    ADD_FAILURE() << "no record for " << subject;
    return {};
}

// Builds a fault directly, without the text parser, so tests using it don't depend on ParseFault.
// Fields that the callback leaves alone keep their defaults.
Fault With(std::string pattern, std::function<void(Fault&)> set) {
    Fault fault;
    fault.pattern = std::move(pattern);
    set(fault);
    return fault;
}

TEST(Faults, LatencyDelaysTheAnswerToMatchingDownloadsOnly) {
    TestServer server;
    server.Folder().Write("slow/a.txt", "slow");
    server.Folder().Write("fast.txt", "fast");
    const std::string token = server.Token();
    server->SetFault(With("/slow/*", [](Fault& f) { f.latency = 300ms; }));

    EXPECT_EQ(server.Download("/slow/a.txt", token).body, "slow");
    EXPECT_EQ(server.Download("/fast.txt", token).body, "fast");

    // Three requests are complete here: the token exchange and the two downloads. The duration is
    // the server's own measure, and only a lower bound is checked because a busy machine can add
    // any amount of time.
    EXPECT_GE(LastRecord(server, 3, "/slow/a.txt").duration, 300ms);
}

TEST(Faults, LatencyDelaysTheTokenEndpoint) {
    TestServer server;
    server->SetFault(With("/oauth2/token", [](Fault& f) { f.latency = 250ms; }));
    EXPECT_EQ(server.ExchangeToken().status, 200);
    // The exchange is the only request, hence a total of 1. It carries no download argument, so
    // LastRecord finds it by its URL path.
    EXPECT_GE(LastRecord(server, 1, "/oauth2/token").duration, 250ms);
}

TEST(Faults, RateLimitsTheBodyAndKeepsItIntact) {
    TestServer server;
    const std::string bytes(40'000, 'r');
    server.Folder().Write("big.bin", bytes);
    const std::string token = server.Token();
    server->SetFault(With("/big.bin", [](Fault& f) { f.bytesPerSecond = 80'000; }));

    const HttpResponse response = server.Download("/big.bin", token);

    EXPECT_EQ(response.code, CURLE_OK);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 40,000 bytes.
    EXPECT_TRUE(response.body == bytes);
    const auto record = LastRecord(server, 2, "/big.bin");
    EXPECT_EQ(record.bytes, bytes.size());
    EXPECT_GE(record.duration, 500ms);  // 40 kB at 80 kB/s
}

struct FixedAnswer {
    const char* name;
    const char* text;   // the fault, as on the command line
    bool tokenRequest;  // else a download of /images/a.png, without any token
    int status;
    const char* body;
    const char* contentType;
};

// Tables print as their case names.
void PrintTo(const FixedAnswer& c, std::ostream* os) {
    *os << c.name;
}

// Each case runs the same steps: set one fault from its text, see the fixed answer, clear the
// fault, see the normal answer.
class FixedStatus : public ::testing::TestWithParam<FixedAnswer> {};

TEST_P(FixedStatus, ReplacesTheAnswerUntilCleared) {
    const FixedAnswer& c = GetParam();
    TestServer server;
    server.Folder().Write("images/a.png", "png");
    server.Folder().Write("other.txt", "other");
    const std::string token = server.Token();
    server->SetFault(contentserver::ParseFault(c.text));

    const HttpResponse faulty =
        c.tokenRequest ? server.ExchangeToken() : server.Download("/images/a.png", "");
    EXPECT_EQ(faulty.status, c.status);
    EXPECT_EQ(faulty.body, c.body);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and lets parameters such as a charset follow the type. An empty expected type is a prefix of
    // every value, so that case leaves the header open.
    EXPECT_EQ(faulty.Header("Content-Type").rfind(c.contentType, 0), 0u) << faulty.Header("Content-Type");
    EXPECT_EQ(server.Download("/other.txt", token).status, 200);

    // Takes the pattern from the server's list, where this fault is the only entry, instead of
    // cutting it out of the text again. If the list were empty, at() would throw and fail the
    // test.
    server->ClearFault(server->Faults().at(0).pattern);
    const HttpResponse normal =
        c.tokenRequest ? server.ExchangeToken() : server.Download("/images/a.png", token);
    EXPECT_EQ(normal.status, 200);
}

// The body runs to the end of the text, so the comma in "busy, try later" belongs to it and
// doesn't start a new key. A JSON body is expected as application/json and other text as
// text/plain. The case names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, FixedStatus,
    ::testing::Values(FixedAnswer{"TokenEndpointUnavailable",
                                  R"(/oauth2/token:status=503,body={"error": "temporarily_unavailable"})",
                                  true, 503, R"({"error": "temporarily_unavailable"})", "application/json"},
                      FixedAnswer{"PicturesFailWithText", "/images/*:status=500,body=busy, try later", false,
                                  500, "busy, try later", "text/plain"},
                      FixedAnswer{"PicturesForbiddenWithoutBody", "/images/*.png:status=403", false, 403, "",
                                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Faults, FirstMatchingFaultWinsAndASamePatternReplacesIt) {
    TestServer server;
    server.Folder().Write("images/a.png", "png");
    server->SetFault(contentserver::ParseFault("/images/a.png:status=404"));
    // This wider pattern also matches /images/a.png but was set second, so the download below
    // still gets 404 and not 500.
    server->SetFault(contentserver::ParseFault("/images/*:status=500"));
    EXPECT_EQ(server.Download("/images/a.png", "").status, 404);

    server->SetFault(contentserver::ParseFault("/images/a.png:status=418"));
    EXPECT_EQ(server->Faults().size(), 2u);
    EXPECT_EQ(server.Download("/images/a.png", "").status, 418);

    server->ClearFaults();
    EXPECT_EQ(server.Download("/images/a.png", server.Token()).status, 200);
}

// The parameter is the number of body bytes the server sends before it drops the connection.
class CutConnection : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(CutConnection, AnnouncesTheWholeBodyAndSendsOnlyPartOfIt) {
    TestServer server;
    std::string bytes(100'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Because 31 is odd, the low byte runs through all 256 values before it repeats, so a
        // piece taken from a wrong offset is noticed unless it is off by a multiple of 256. For
        // example, index 9 gives 279, which is stored as 23.
        bytes[i] = static_cast<char>(i * 31);
    }
    server.Folder().Write("mods/pack.mcpack", bytes);
    const std::string token = server.Token();
    server->SetFault(With("/mods/*", [cut = GetParam()](Fault& f) { f.cutAfterBytes = cut; }));

    const HttpResponse response = server.Download("/mods/pack.mcpack", token);

    // This is libcurl's result when the connection closes before the announced Content-Length has
    // arrived. The body received so far is kept, which the checks below rely on.
    EXPECT_EQ(response.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(response.Header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(response.body.size(), GetParam());
    EXPECT_TRUE(response.body == bytes.substr(0, GetParam()));
    // The record counts body bytes sent, not the announced length. The total of 2 is the token
    // exchange and this download.
    EXPECT_EQ(LastRecord(server, 2, "/mods/pack.mcpack").bytes, GetParam());
}

// The offsets are the two edges and a point between: 0 sends headers with no body, so zero is a
// real cut and not "no cut", and 99,999 stops one byte short of the 100,000.
INSTANTIATE_TEST_SUITE_P(Offsets, CutConnection, ::testing::Values(0u, 1000u, 99'999u));

TEST(Faults, TokenEndpointFaultShortensTheLifetimeOfIssuedTokens) {
    TestServer server;
    server.Folder().Write("a.txt", "a");
    server->SetFault(contentserver::ParseFault("/oauth2/token:expire=1"));
    const HttpResponse exchange = server.ExchangeToken();
    EXPECT_EQ(json::parse(exchange.body)["expires_in"], 1);
    const std::string token = json::parse(exchange.body)["access_token"];

    EXPECT_EQ(server.Download("/a.txt", token).status, 200);
    // Moves the server's clock instead of sleeping. A lifetime of one second is over as soon as
    // the clock has advanced by one second.
    server.AdvanceClock(1s);
    const HttpResponse expired = server.Download("/a.txt", token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(json::parse(expired.body)["error"][".tag"], "expired_access_token");
}

TEST(Faults, DownloadFaultExpiresTokensForMatchingPathsOnly) {
    TestServer server;
    server.Folder().Write("images/a.png", "png");
    server.Folder().Write("content.json", "{}");
    const std::string token = server.Token();
    // The token was issued earlier with its normal lifetime, so it is the requested path that
    // makes it count as expired. The same token still opens /content.json below.
    server->SetFault(contentserver::ParseFault("/images/*:expire=0"));

    const HttpResponse picture = server.Download("/images/a.png", token);
    EXPECT_EQ(picture.status, 401);
    EXPECT_EQ(json::parse(picture.body)["error"][".tag"], "expired_access_token");
    EXPECT_EQ(server.Download("/content.json", token).status, 200);
}

// A download of "/a.txt" (holding "a") that the server has seen and holds back for ten minutes.
std::future<HttpResponse> DownloadHeldBackByALatency(TestServer& server) {
    server.Folder().Write("a.txt", "a");
    const std::string token = server.Token();
    // Set after the token is taken, since "*" could otherwise hold back the exchange as well.
    server->SetFault(With("*", [](Fault& f) { f.latency = 10min; }));
    // The launch policy makes the download start at once on its own thread. The lambda refers to
    // the server, and a future from std::async waits in its destructor for the task, so callers
    // must declare the future after the server to have it destroyed first.
    auto pending =
        std::async(std::launch::async, [&server, token] { return server.Download("/a.txt", token); });
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // Polls until the server has counted the download, so that a caller's next step meets a
    // request already there. Reaching the deadline reports nothing here; the caller's own checks
    // decide.
    while (server->DownloadsSeen("/a.txt") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return pending;
}

TEST(Faults, StopWakesARequestThatWaitsForItsLatency) {
    TestServer server;
    auto pending = DownloadHeldBackByALatency(server);

    server->Stop();

    // The bound is ten seconds and the latency ten minutes, so a result in time means that Stop
    // ended the wait.
    ASSERT_EQ(pending.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(pending.get().status, 503);
}

// Clearing or replacing the fault ends the wait, and the request is then answered as it arrived.
TEST(Faults, ALatencyEndsWhenItsFaultIsClearedOrReplaced) {
    // Each entry pairs a label for failure messages with one way to end the wait.
    const std::vector<std::pair<const char*, std::function<void(contentserver::Server&)>>> ends = {
        {"cleared",
         [](contentserver::Server& s) {
             s.ClearFault("*");
         }},
        {"all cleared",
         [](contentserver::Server& s) {
             s.ClearFaults();
         }},
        {"replaced",
         [](contentserver::Server& s) {
             // Same pattern, so this replaces the held fault with one that has no latency. The
             // rate of 1,048,576 bytes per second is no hindrance to a body of one byte.
             s.SetFault(With("*", [](Fault& f) { f.bytesPerSecond = 1 << 20; }));
         }},
    };
    for (const auto& [how, end] : ends) {
        SCOPED_TRACE(how);
        TestServer server;
        auto pending = DownloadHeldBackByALatency(server);
        // Another fault's change leaves the wait as it is.
        server->SetFault(With("/other", [](Fault& f) { f.status = 500; }));
        // Still waiting after 50 ms, so neither the arrival of the request nor the change to
        // "/other" has released it.
        EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);

        end(*server);

        ASSERT_EQ(pending.wait_for(kBound), std::future_status::ready);
        const auto answer = pending.get();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "a");
    }
}

struct ParseCase {
    const char* text;
    std::function<void(Fault&)> expected;  // applied to a fault with the text's pattern
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.text;
}

class FaultText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FaultText, ParsesIntoTheFault) {
    const std::string text = GetParam().text;
    Fault expected;
    // Cuts at the first colon, which works because no pattern in the table contains one. Later
    // colons, such as in "10:00", belong to the body.
    expected.pattern = text.substr(0, text.find(':'));
    GetParam().expected(expected);
    EXPECT_EQ(contentserver::ParseFault(text), expected);
}

// What `list` prints is accepted back as the same fault.
TEST_P(FaultText, PrintsAsTextThatParsesBackIntoIt) {
    // Compares the faults and not the texts, because printing need not give back the same wording:
    // "latency=0" sets nothing, for example, and key order carries no meaning in a Fault.
    const Fault fault = contentserver::ParseFault(GetParam().text);
    const std::string printed = contentserver::FaultText(fault);
    EXPECT_EQ(contentserver::ParseFault(printed), fault) << printed;
}

INSTANTIATE_TEST_SUITE_P(Texts, FaultText,
                         ::testing::Values(ParseCase{"/images/*:latency=250",
                                                     [](Fault& f) {
                                                         f.latency = 250ms;
                                                     }},
                                           ParseCase{"*:rate=1000,cut=10",
                                                     [](Fault& f) {
                                                         f.bytesPerSecond = 1000;
                                                         f.cutAfterBytes = 10;
                                                     }},
                                           ParseCase{"/mods/*:hold=4096,rate=10",
                                                     [](Fault& f) {
                                                         f.holdAfterBytes = 4096;
                                                         f.bytesPerSecond = 10;
                                                     }},
                                           ParseCase{"/oauth2/token:expire=0",
                                                     [](Fault& f) {
                                                         // Zero is a setting here: tokens expire at once. The
                                                         // same holds for cut=0 below, while latency=0 is the
                                                         // same as no latency.
                                                         f.tokenLifetime = 0s;
                                                     }},
                                           ParseCase{"/x:latency=0,status=404",
                                                     [](Fault& f) {
                                                         // Only the status is expected, because latency=0
                                                         // leaves the fault at its default.
                                                         f.status = 404;
                                                     }},
                                           ParseCase{"*:cut=0,expire=60,latency=5",
                                                     [](Fault& f) {
                                                         f.cutAfterBytes = 0;
                                                         f.tokenLifetime = 60s;
                                                         f.latency = 5ms;
                                                     }},
                                           ParseCase{"/x:status=503,body=down, back at 10:00, a=b",
                                                     [](Fault& f) {
                                                         f.status = 503;
                                                         // Everything after "body=" is kept as it stands,
                                                         // with its commas, colon and equals sign, so body
                                                         // has to be the last key.
                                                         f.body = "down, back at 10:00, a=b";
                                                     }}));

class BadFaultText : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// Parameters: the text, then a word the error must contain.
TEST_P(BadFaultText, IsRefusedWithAReason) {
    try {
        contentserver::ParseFault(GetParam().first);
        // Reached only if parsing didn't throw. An exception of another type isn't caught here and
        // fails the test through GoogleTest.
        ADD_FAILURE() << "accepted " << GetParam().first;
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().second), std::string::npos) << error.what();
    }
}

// A missing colon and an empty pattern give the same complaint. Zero differs by key: "latency=0"
// is a valid value that merely sets nothing, while "rate=0" is refused as a value. An empty body
// alone also sets nothing, but a body with text is refused for lacking a status.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadFaultText,
    ::testing::Values(std::pair{"latency=5", "PATTERN"}, std::pair{":latency=5", "PATTERN"},
                      std::pair{"/x:", "sets nothing"}, std::pair{"/x:latency=0", "sets nothing"},
                      std::pair{"/x:body=", "sets nothing"}, std::pair{"/x:latency", "=VALUE"},
                      std::pair{"/x:latency=soon", "latency"}, std::pair{"/x:latency=-1", "latency"},
                      std::pair{"/x:status=42", "status"}, std::pair{"/x:rate=0", "rate"},
                      std::pair{"/x:speed=1", "unknown fault key"}, std::pair{"/x:body=oops", "no status"}));

}  // namespace
}  // namespace servertest
