// HTTP requests against a real loopback server: the worker thread, the main-queue hand-over, aborts and
// releases in flight, TLS verification and header safety. Also runs under ThreadSanitizer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/body_sink.h"
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/net/curl_http_client.h"
#include "engine/net/http_client.h"
#include "engine/net/http_request.h"
#include "engine/net/http_wait.h"
#include "tests/support/frame_harness.h"
#include "tests/support/loopback_server.h"

using engine::HttpRequest;
using engine::HttpResult;
using testing::HasSubstr;
using testing::Not;
using testing_support::LoopbackServer;
using testing_support::RefusingPort;
using testing_support::TestFrames;
using testing_support::WaitRealTime;

namespace {

// Before any thread starts: the tests talk to 127.0.0.1 only, never through a proxy from the
// environment, and a write to a closed connection must not kill the process.
const bool kProcessSetUp = [] {
    // The lambda runs while this variable is initialised, ahead of main, because unsetenv must not
    // run while another thread reads the environment. Both spellings are cleared since proxy
    // variables are looked up in either case.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    // With the signal ignored, a write to a closed socket returns an error that the HTTP library
    // can handle.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// The same length and seed give the same string in each call, because the standard fixes the
// output of mt19937. A handler and a test can therefore build the same body separately and
// compare. The mask keeps the low eight bits, so zero bytes and bytes that are not valid text
// occur too.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return s;
}

// A route that starts a chunked body, then trickles bytes until the client goes away (bounded at 20 s);
// `released` turns true when cpp-httplib lets go of the response.
struct SlowRoute {
    // Both flags are atomic because the server's thread writes them while the test's thread polls
    // them.
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};

    void Install(httplib::Server& server, const std::string& path) {
        server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this](size_t, httplib::DataSink& sink) {
                    // The limit keeps a server thread from looping on if a test fails to end its
                    // transfer.
                    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    std::string chunk(1024, 'x');
                    while (std::chrono::steady_clock::now() < end) {
                        if (!sink.write(chunk.data(), chunk.size())) {
                            return false;  // the client closed the connection
                        }
                        // Set only after a write has succeeded, so a test that sees it knows that
                        // the response is under way and that an abort or release now hits a live
                        // transfer.
                        started = true;
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    // Reaching the limit ends the chunked body properly, so a client that is still
                    // there sees a complete response and not a broken one.
                    sink.done();
                    return true;
                },
                [this](bool) { released = true; });
        });
    }
};

// Each test adds its routes, starts the server and then drives requests from the test's thread,
// which plays the main thread. The client's worker finishes a transfer and posts a completion to
// the queue of `t_`; the request changes state only when that queue is drained, either by running
// frames or by calling Drain directly.
class HttpTest : public testing::Test {
  protected:
    // Outlives the server, whose handlers refer to it.
    SlowRoute slow_;
    // Declared before the engine, so destroyed after it: the client closes its connections first and the
    // server then stops without waiting for idle keep-alive connections.
    LoopbackServer server_;
    // `t_` has to be declared before `http_`, whose initialiser uses it to create the client and
    // to pass it the queue that completions are posted to.
    TestFrames t_;
    engine::HttpClient& http_ = t_.AddService<engine::HttpClient, engine::CurlHttpClient>(t_.GetQueue());

    void StartServer() {
        // An idle kept-alive connection holds a server thread until this timeout, so one second
        // keeps the wait short.
        server_.Routes().set_keep_alive_timeout(1);
        server_.Start();
    }

    // A server with one route, "/fast", that answers "done" at once.
    void StartFastServer() {
        // The route is added before StartServer; a test that needs more routes installs them
        // before calling this method.
        server_.Routes().Get("/fast", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("done", "text/plain");
        });
        StartServer();
    }

    // Waits in real time, running no frame, until the worker has finished and posted the completion.
    bool WaitForPostedCompletion() {
        // Nothing here drains the queue, so a true result leaves the request in the gap between
        // the two threads: finished on the worker, not yet done on the main thread. Tests use the
        // gap to look at the request or to abort it.
        return WaitRealTime([&] { return http_.ActiveTransfers() == 0 && t_.GetQueue().HasWork(); });
    }

    // Callers must assert the returned value before they look at the outcome, because a request
    // that is still in flight has no final result.
    bool RunUntilDone(HttpRequest& request) {
        return t_.RunUntil([&] { return request.IsDone(); });
    }
};

TEST_F(HttpTest, GetDeliversTheExactBytesStatusAndHeaders) {
    // Shared with the handler, which keeps it until the server is gone: the server thread's read and the
    // test's release are ordered only through the socket, which ThreadSanitizer cannot see.
    auto served = std::make_shared<const std::string>(RandomBytes(3 * 1024 * 1024 + 17, 7));  // with NULs
    // The body is 3 * 1048576 + 17 = 3145745 bytes long, an odd length, so a transfer that rounds
    // or drops the last piece shows up in the size check.
    const std::string& blob = *served;
    server_.Routes().Get("/blob", [served](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Test", "yes");
        res.set_content(*served, "application/octet-stream");
    });
    StartServer();

    auto request = HttpRequest::Get(server_.Url("/blob"));
    EXPECT_FALSE(request->IsSent());
    request->Send();
    EXPECT_TRUE(request->IsSent());
    // No frame has run since Send, so even a transfer that is already over cannot show as done
    // here.
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::InProgress);
    ASSERT_TRUE(RunUntilDone(*request));

    EXPECT_EQ(request->Result(), HttpResult::Success) << request->Error();
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(request->Method(), "GET");
    EXPECT_EQ(request->Url(), server_.Url("/blob"));
    ASSERT_EQ(request->Bytes().size(), blob.size());
    // The comparison is reduced to a bool so that a failure does not print three megabytes of
    // binary data.
    EXPECT_TRUE(std::string(request->Bytes().begin(), request->Bytes().end()) == blob);
    // The server sent "X-Test", so this lookup shows that header names are matched without regard
    // to case. A header that was not sent reads as an empty string.
    EXPECT_EQ(request->ResponseHeader("x-test"), "yes");
    EXPECT_EQ(request->ResponseHeader("Content-Length"), std::to_string(blob.size()));
    EXPECT_EQ(request->ResponseHeader("X-Absent"), "");
    EXPECT_EQ(http_.ActiveTransfers(), 0u);
}

// Tests and benchmarks wait for a count of zero as "every completion is on the main queue", and read
// the count right after a request turns done: both must hold at every instant, so the watcher spins.
TEST_F(HttpTest, TheTransferCountDropsOnlyWithTheCompletionQueuedAndBeforeItRuns) {
    StartFastServer();
    // The race between the count and the post shows only now and then, so it gets fifty chances.
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        auto request = HttpRequest::Get(server_.Url("/fast"));
        request->Send();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (http_.ActiveTransfers() != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the transfer did not end within 20 s";
        }
        EXPECT_TRUE(t_.GetQueue().HasWork()) << "counted down before its completion was queued";
        EXPECT_FALSE(request->IsDone());
        // Draining by hand, with no frame in between, ties the change of IsDone to the completion
        // in the queue and to nothing else.
        t_.GetQueue().Drain();
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->Text(), "done");
    }
}

TEST_F(HttpTest, TextIsTheBodyAsUtf8WithIllFormedBytesReplaced) {
    server_.Routes().Get("/good", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("h\xC3\xA9llo \xF0\x9F\x99\x82", "text/plain");
    });
    server_.Routes().Get("/bad", [](const httplib::Request&, httplib::Response& res) {
        // The literal is split after \xFF because a hex escape takes in every hex digit that
        // follows, and "b" is one. The four bytes are "a", a byte that never occurs in UTF-8, "b",
        // and a lead byte whose continuation is missing.
        res.set_content(std::string("a\xFF"
                                    "b\xC3",
                                    4),
                        "text/plain");
    });
    // Long ASCII runs of odd lengths around the odd bytes, so that they fall inside and across words.
    const std::string run21(21, 'x'), run13(13, 'y'), run7(7, 'z');
    // The odd bytes land at offsets 21, 36 and 44: 21 letters, a two-byte character, 13 letters,
    // the bad byte, 7 letters, then the first two bytes of a three-byte character. The strings are
    // captured by value because the route outlives this test's body.
    server_.Routes().Get("/long", [=](const httplib::Request&, httplib::Response& res) {
        res.set_content(run21 + "\xC3\xA9" + run13 + "\xFF" + run7 + "\xE2\x82", "text/plain");
    });
    StartServer();
    auto good = HttpRequest::Get(server_.Url("/good"));
    auto bad = HttpRequest::Get(server_.Url("/bad"));
    auto mixed = HttpRequest::Get(server_.Url("/long"));
    good->Send();
    bad->Send();
    mixed->Send();
    ASSERT_TRUE(t_.RunUntil([&] { return good->IsDone() && bad->IsDone() && mixed->IsDone(); }));
    EXPECT_EQ(good->Text(), "h\xC3\xA9llo \xF0\x9F\x99\x82");
    EXPECT_EQ(bad->Text(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // Only Text() replaces anything. Bytes() keeps the four bytes received, while the text has
    // grown to eight, as each bad byte became a three-byte replacement character.
    EXPECT_EQ(bad->Bytes().size(), 4u);
    // The cut-off character at the end gives two replacement characters, one for each of its
    // bytes, and the valid two-byte character between the runs is left alone.
    EXPECT_EQ(mixed->Text(), run21 + "\xC3\xA9" + run13 + "\xEF\xBF\xBD" + run7 + "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(HttpTest, NotFoundIsAProtocolErrorThatStillDeliversTheBody) {
    server_.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{\"error\": \"path/not_found\"}", "application/json");
    });
    StartServer();
    auto request = HttpRequest::Get(server_.Url("/missing"));
    request->Send();
    ASSERT_TRUE(RunUntilDone(*request));
    EXPECT_EQ(request->Result(), HttpResult::ProtocolError);
    EXPECT_EQ(request->StatusCode(), 404);
    // For a status error the message is the response's status line, while the server's own
    // explanation stays readable in the body.
    EXPECT_EQ(request->Error(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(request->Text(), "{\"error\": \"path/not_found\"}");
    EXPECT_STREQ(engine::HttpResultName(request->Result()), "ProtocolError");
}

// A sink that keeps what it is given, or refuses it from the given piece on.
class RecordingSink final : public engine::BodySink {
  public:
    // Pieces are counted from zero. The default of -1 never equals the count, so such a sink
    // accepts everything.
    explicit RecordingSink(int refuseAtWrite = -1) : refuseAtWrite_(refuseAtWrite) {}
    const std::string& Destination() const override { return destination_; }
    std::string Open() override {
        ++opens;
        return "staged";
    }
    void Write(const void* data, size_t size) override {
        // The refused call is counted as well. With refuseAtWrite 2, pieces 0 and 1 are kept, the
        // third call throws, and `writes` ends at 3.
        if (writes++ == refuseAtWrite_) {
            throw std::runtime_error("cannot write /d/file: No space left on device");
        }
        bytes.append(static_cast<const char*>(data), size);
    }
    int opens = 0;
    int writes = 0;
    std::string bytes;

  private:
    std::string destination_ = "/d/file";
    int refuseAtWrite_;
};

// One response and what must become of its body. `status` decides whether the body is meant for
// the sink at all, and `refuseAtWrite` decides whether the sink then takes it.
struct SinkCase {
    const char* name;
    int status;
    int refuseAtWrite;  // -1: never
    HttpResult result;
    bool toSink;  // the body went to the sink, not to Bytes()
};

// GoogleTest finds this overload by argument type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const SinkCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpBodySink : public HttpTest, public testing::WithParamInterface<SinkCase> {};

TEST_P(HttpBodySink, ASuccessfulBodyGoesToTheSinkAnErrorsBodyToMemoryARefusalEndsTheTransfer) {
    const SinkCase& c = GetParam();
    // Three megabytes arrive in many pieces. The case that refuses piece 2 depends on this, since
    // a body delivered in one or two pieces would never reach the refusal.
    const std::string body = RandomBytes(3 << 20, 5);
    // The route keeps its own copies: the server outlives this test's body.
    server_.Routes().Get("/body", [body, status = c.status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/octet-stream");
    });
    StartServer();
    auto sink = std::make_shared<RecordingSink>(c.refuseAtWrite);
    auto request = HttpRequest::Get(server_.Url("/body"));
    request->SetBodySink(sink);
    request->Send();
    ASSERT_TRUE(RunUntilDone(*request));
    EXPECT_EQ(request->Result(), c.result) << request->Error();
    // With an error status the sink is not even opened, so an error page cannot end up at the
    // destination. A sink that refuses its first piece has still been opened once.
    EXPECT_EQ(sink->opens, c.toSink ? 1 : 0);
    if (c.refuseAtWrite >= 0) {
        EXPECT_TRUE(request->IsBodySinkFailure());
        // The exception leaves the sink during the transfer, and its text becomes the request's
        // error unchanged. IsBodySinkFailure tells this case apart from a network fault.
        EXPECT_EQ(request->Error(), "cannot write /d/file: No space left on device");
        EXPECT_EQ(sink->writes, c.refuseAtWrite + 1) << "nothing is written after the refusal";
    } else {
        EXPECT_FALSE(request->IsBodySinkFailure());
        const std::string kept(reinterpret_cast<const char*>(request->Bytes().data()),
                               request->Bytes().size());
        // The body must be whole in one place and absent from the other, so both are checked, with
        // the roles swapped by `toSink`.
        EXPECT_TRUE(c.toSink ? sink->bytes == body : kept == body);
        EXPECT_TRUE(c.toSink ? request->Bytes().empty() : sink->bytes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , HttpBodySink,
    testing::Values(SinkCase{"Success", 200, -1, HttpResult::Success, true},
                    SinkCase{"ServerError", 500, -1, HttpResult::ProtocolError, false},
                    SinkCase{"RefusedAtTheFirstPiece", 200, 0, HttpResult::DataProcessingError, true},
                    SinkCase{"RefusedPartWay", 200, 2, HttpResult::DataProcessingError, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpTest, AClosedPortIsAConnectionError) {
    RefusingPort closed;
    auto request = HttpRequest::Get(closed.Url("/x"));
    request->Send();
    ASSERT_TRUE(RunUntilDone(*request));
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_THAT(request->Error(), HasSubstr("Couldn't connect to server"));
    // No response was received, so there is no status and the code reads 0.
    EXPECT_EQ(request->StatusCode(), 0);
    EXPECT_TRUE(request->Bytes().empty());
}

TEST_F(HttpTest, AnUnsupportedSchemeIsAConnectionErrorAndNothingIsRead) {
    // libcurl can read file URLs itself, so a client that did not limit the schemes could return
    // the contents of a local file as a success.
    auto request = HttpRequest::Get("file:///etc/hostname");
    request->Send();
    ASSERT_TRUE(RunUntilDone(*request));
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_TRUE(request->Bytes().empty());
}

TEST_F(HttpTest, AbortInFlightEndsAtOnceNeverCallsBackAndReleasesTheServerHandler) {
    SlowRoute& slow = slow_;
    slow.Install(server_.Routes(), "/slow");
    StartServer();
    auto request = HttpRequest::Get(server_.Url("/slow"));
    request->Send();
    // Aborting before the body has started would test only the connection phase, so the test waits
    // for the first successful write on the server.
    ASSERT_TRUE(t_.RunUntil([&] { return slow.started.load(); }));
    ASSERT_FALSE(request->IsDone());

    request->Abort();
    EXPECT_TRUE(request->IsDone());  // at once, before any frame
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_EQ(request->Error(), "Request aborted");

    // Abort settles the request's own state at once, but the connection is closed behind it. The
    // route finds out when a write fails, and the count falls when the worker is finished, so both
    // are waited for.
    ASSERT_TRUE(t_.RunUntil([&] { return slow.released.load() && http_.ActiveTransfers() == 0; }));
    // These frames give a late completion the chance to run; it must not overwrite the aborted
    // result or bring back bytes already received.
    t_.StepFrames(5);
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_TRUE(request->Bytes().empty());
    request->Abort();  // a second abort changes nothing
    EXPECT_EQ(request->Error(), "Request aborted");
}

TEST_F(HttpTest, DestroyingARequestInFlightReleasesItAndTheServerHandler) {
    SlowRoute& slow = slow_;
    slow.Install(server_.Routes(), "/slow");
    StartServer();
    auto request = HttpRequest::Get(server_.Url("/slow"));
    request->Send();
    ASSERT_TRUE(t_.RunUntil([&] { return slow.started.load(); }));
    // Nobody is left to abort the transfer or to read its result, so the destructor has to end it
    // and keep a later completion away from the freed request.
    request.reset();
    ASSERT_TRUE(t_.RunUntil([&] { return slow.released.load() && http_.ActiveTransfers() == 0; }));
    t_.StepFrames(5);  // nothing left to call back (ASan would see a use after free)
}

TEST_F(HttpTest, AnAbortRacingACompletionIsHarmlessAndTheLateCompletionIsIgnored) {
    StartFastServer();
    auto request = HttpRequest::Get(server_.Url("/fast"));
    request->Send();
    // The worker has finished and posted the completion, which has not run yet.
    ASSERT_TRUE(WaitForPostedCompletion());
    EXPECT_FALSE(request->IsDone());
    // The completion of a successful download is already in the queue, so the abort cannot stop it
    // from running, only make it count for nothing.
    request->Abort();
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    // The queued completion runs within these frames. The request must stay aborted and empty
    // although "done" was received in full.
    t_.StepFrames(2);
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_TRUE(request->Bytes().empty());
}

TEST_F(HttpTest, TheDoneFlagFlipsOnlyWhileTheMainQueueIsDrained) {
    StartFastServer();
    auto request = HttpRequest::Get(server_.Url("/fast"));
    request->Send();
    ASSERT_TRUE(WaitForPostedCompletion());
    // The worker has finished and posted; a flag set on the worker would already show here.
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::InProgress);
    EXPECT_TRUE(request->Bytes().empty());
    // Drain alone delivers the result; no frame has to pass for the request to become done.
    t_.GetQueue().Drain();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Text(), "done");
}

TEST_F(HttpTest, ASelfSignedHttpsServerIsRefusedAsAConnectionError) {
    std::atomic<bool> handled{false};  // outlives the server
    LoopbackServer tls(LoopbackServer::Scheme::HttpsSelfSigned);
    tls.Routes().Get("/secret", [&](const httplib::Request&, httplib::Response& res) {
        handled = true;
        res.set_content("secret", "text/plain");
    });
    tls.Start();
    {
        auto request = HttpRequest::Get(tls.Url("/secret"));
        request->Send();
        ASSERT_TRUE(RunUntilDone(*request));
        EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
        // A server that was not listening would give ConnectionError too, so the text has to show
        // that the certificate was the reason.
        EXPECT_THAT(request->Error(), HasSubstr("certificate"));
        EXPECT_TRUE(request->Bytes().empty());
    }
    // The handshake fails before the request is written, so the client has given nothing away,
    // neither path nor headers.
    EXPECT_FALSE(handled.load());  // no request ever reached the handler
}

TEST_F(HttpTest, AHeaderWithCrOrLfIsRefusedNamedAndNeverSent) {
    std::mutex mutex;
    httplib::Headers received;
    server_.Routes().Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        received = req.headers;
        res.set_content("ok", "text/plain");
    });
    StartServer();
    auto request = HttpRequest::Get(server_.Url("/echo"));
    struct Case {
        std::string name;
        std::string value;
    };
    // The first three cases hide a line break in the value, as CRLF, a lone LF and a lone CR. The
    // fourth hides one in the name. The last two are names that HTTP does not allow: one with a
    // space and an empty one.
    const std::vector<Case> refused = {
        {"X-Token", "secret-value\r\nX-Injected: 1"},
        {"X-Token", "secret-value\nX-Injected: 1"},
        {"X-Token", "secret-value\rX-Injected: 1"},
        {"X-Injected: 1\r\nX-Token", "v"},
        {"X Token", "v"},
        {"", "v"},
    };
    for (const auto& c : refused) {
        try {
            request->SetHeader(c.name, c.value);
            ADD_FAILURE() << "header accepted: " << c.name;
        } catch (const std::invalid_argument& e) {
            std::string what = e.what();
            EXPECT_THAT(what, Not(HasSubstr("secret-value"))) << "the message must not show the value";
            // Every string contains the empty one, so checking for an empty name would prove
            // nothing. A name with a line break is left out too, since the message need not repeat
            // it as it stands.
            if (!c.name.empty() && c.name.find('\n') == std::string::npos) {
                EXPECT_THAT(what, HasSubstr(c.name));
            }
        }
    }
    // A refused header leaves nothing behind, and the same request is still usable: it is given
    // valid headers and sent below.
    EXPECT_EQ(request->Header("X-Token"), "");
    EXPECT_EQ(server_.RequestCount(), 0u);  // nothing was sent

    request->SetHeader("Authorization", "Bearer first");
    request->SetHeader("authorization", "Bearer second");  // replaces, whatever the case
    EXPECT_EQ(request->Header("AUTHORIZATION"), "Bearer second");
    request->Send();
    ASSERT_TRUE(RunUntilDone(*request));
    ASSERT_EQ(request->Result(), HttpResult::Success) << request->Error();
    // The handler filled `received` on a server thread; taking the same mutex orders that write
    // before these reads.
    std::lock_guard lock(mutex);
    EXPECT_EQ(received.count("X-Injected"), 0u);
    EXPECT_EQ(received.count("X-Token"), 0u);
    // httplib::Headers can hold a name several times, so a count of one shows that the second
    // SetHeader replaced the first and did not add a line.
    ASSERT_EQ(received.count("Authorization"), 1u);
    EXPECT_EQ(received.find("Authorization")->second, "Bearer second");
}

TEST_F(HttpTest, AFormPostArrivesInFieldOrderWithPercentEncodedValues) {
    std::mutex mutex;
    std::string body, contentType, method;
    httplib::Params params;
    server_.Routes().Post("/oauth2/token", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        body = req.body;
        contentType = req.get_header_value("Content-Type");
        method = req.method;
        params = req.params;
        res.set_content("{}", "application/json");
    });
    StartServer();
    // "b" stands before "a" so that sorting the fields would change the body. The values cover a
    // space, the separators & and =, a plus sign, a slash, a non-ASCII character, an empty value
    // and the characters that need no encoding.
    const HttpRequest::FormFields fields = {
        {"grant_type", "refresh_token"},
        {"b", "x y&z=\xC3\xA9+/"},
        {"a", ""},
        {"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", "~-._AZaz09"},
    };
    auto request = HttpRequest::PostForm(server_.Url("/oauth2/token"), fields);
    EXPECT_EQ(request->Method(), "POST");
    request->Send();
    ASSERT_TRUE(RunUntilDone(*request));
    ASSERT_EQ(request->Result(), HttpResult::Success) << request->Error();
    std::lock_guard lock(mutex);
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
    // A space becomes %20 and not a plus sign, a real plus becomes %2B, and non-ASCII text is
    // encoded byte by byte, in names as well as values. The empty value keeps its equals sign, as
    // "a=".
    EXPECT_EQ(body,
              "grant_type=refresh_token&b=x%20y%26z%3D%C3%A9%2B%2F&a=&%D0%BA%D0%BB%D1%8E%D1%87=~-._AZaz09");
    // The server's own decoder reads every value back unchanged.
    for (const auto& [name, value] : fields) {
        auto it = params.find(name);
        ASSERT_NE(it, params.end()) << name;
        EXPECT_EQ(it->second, value) << name;
    }
}

TEST_F(HttpTest, ManyRequestsInParallelEachGetTheirOwnBody) {
    server_.Routes().Get("/n", [](const httplib::Request& req, httplib::Response& res) {
        // The index travels in a header and sets both the length and the seed. Bodies run from
        // 10000 bytes for request 0 to 12300 for request 23, so a mix-up shows in the size as well
        // as the content.
        unsigned i = static_cast<unsigned>(std::stoul(req.get_header_value("X-Index")));
        res.set_content(RandomBytes(10000 + i * 100, i), "application/octet-stream");
    });
    // One request per connection: the server's small thread pool never waits on idle keep-alives.
    server_.Routes().set_keep_alive_max_count(1);
    StartServer();
    std::vector<std::unique_ptr<HttpRequest>> requests;
    for (int i = 0; i < 24; ++i) {
        requests.push_back(HttpRequest::Get(server_.Url("/n")));
        requests.back()->SetHeader("X-Index", std::to_string(i));
        requests.back()->Send();
    }
    ASSERT_TRUE(t_.RunUntil([&] {
        return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->IsDone(); });
    }));
    for (int i = 0; i < 24; ++i) {
        std::string expected = RandomBytes(10000 + size_t(i) * 100, unsigned(i));
        ASSERT_EQ(requests[i]->Result(), HttpResult::Success) << requests[i]->Error();
        const auto& bytes = requests[i]->Bytes();
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == expected) << i;
    }
}

// The request is held by reference, so the caller must keep it alive until the task ends. A
// cancelled wait ends the task before co_return, and no text is produced.
engine::Task<std::string> FetchText(HttpRequest& request, engine::CancellationToken token = {}) {
    co_await engine::SendAndWait(request, token);
    co_return request.Text();
}

// A task that owns its request while it waits for it.
engine::Task<void> FetchOwned(std::string url, bool* resumed) {
    // The request lives in the coroutine's frame, so destroying the frame also destroys the
    // request, even in mid-transfer. The URL is a by-value parameter so that the frame has its own
    // copy. `resumed` is written only once the wait is over.
    auto request = HttpRequest::Get(std::move(url));
    co_await engine::SendAndWait(*request);
    *resumed = true;
}

TEST_F(HttpTest, SendAndWaitEndsWithTheRequestAndACancelledWaitAbortsItAtTheNextFrame) {
    // StartFastServer starts the server, so the slow route has to be installed before it is
    // called.
    slow_.Install(server_.Routes(), "/slow");
    StartFastServer();
    auto fast = HttpRequest::Get(server_.Url("/fast"));
    engine::Task<std::string> done = FetchText(*fast);
    // The task runs up to its first wait inside the call to FetchText, so the request is sent
    // before any frame.
    EXPECT_TRUE(fast->IsSent());
    ASSERT_TRUE(t_.RunUntil([&] { return done.IsDone(); }));
    EXPECT_EQ(done.Result(), "done");

    engine::CancellationSource cancel;
    auto slow = HttpRequest::Get(server_.Url("/slow"));
    engine::Task<std::string> waiting = FetchText(*slow, cancel.Token());
    ASSERT_TRUE(t_.RunUntil([&] { return slow_.started.load(); }));
    cancel.Cancel();
    EXPECT_FALSE(waiting.IsDone()) << "the wait notices at its next frame";
    // In this one frame the wait sees the cancelled token, aborts the request and ends the task as
    // cancelled.
    t_.StepFrames(1);
    EXPECT_TRUE(waiting.IsCancelled());
    EXPECT_EQ(slow->Result(), HttpResult::ConnectionError);
    EXPECT_THAT(slow->Error(), HasSubstr("Request aborted"));
}

TEST_F(HttpTest, AWaitWhoseCoroutineIsDestroyedStopsPollingAndReleasesTheRequest) {
    slow_.Install(server_.Routes(), "/slow");
    StartServer();
    auto& object = t_.Scene().CreateRoot("fetcher");
    auto& owner = object.AddComponent<engine::Component>();
    bool resumed = false;
    // The component's task list takes over the coroutine, so its life is now tied to the scene
    // object and not to a local variable.
    FetchOwned(server_.Url("/slow"), &resumed).OwnedBy(owner.Tasks());
    ASSERT_TRUE(t_.RunUntil([&] { return slow_.started.load(); }));
    engine::Destroy(object);
    t_.StepFrames(3);  // the frame and its request are gone; nothing polls freed memory
    EXPECT_FALSE(resumed);
    // Waiting in real time runs no frames, so the connection has to be closed without further help
    // from the main thread.
    EXPECT_TRUE(WaitRealTime([&] { return slow_.released.load(); }));
}

TEST_F(HttpTest, ARequestThatReadsAsDoneIsNoLongerCountedAsActive) {
    StartFastServer();
    for (int i = 0; i < 30; ++i) {  // the worker's count and the posted completion race on each request
        auto request = HttpRequest::Get(server_.Url("/fast"));
        request->Send();
        ASSERT_TRUE(RunUntilDone(*request));
        // The count is read straight after the request turns done. A client that posted the
        // completion first and counted down later could still show 1 here.
        ASSERT_EQ(http_.ActiveTransfers(), 0u) << "request " << i;
    }
}

// The address space of this process, from /proc/self/statm.
size_t AddressSpaceBytes() {
    // The first field is the total virtual size in pages. It includes memory that is reserved but
    // never touched, which the resident size would miss.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A body length that the server announces but does not deliver.
struct LyingLength {
    const char* name;
    uint64_t claimed;
};
void PrintTo(const LyingLength& claim, std::ostream* out) {
    *out << claim.name;
}

class HttpLyingLengthTest : public HttpTest, public testing::WithParamInterface<LyingLength> {};

TEST_P(HttpLyingLengthTest, ALengthThatIsNeverSentReservesNoMoreThanABoundAndEndsAsAConnectionError) {
    const uint64_t claimed = GetParam().claimed;
    server_.Routes().Get("/claim", [claimed](const httplib::Request&, httplib::Response& res) {
        // The provider's length is sent as Content-Length, so the client is told to expect all of
        // it although only ten bytes follow.
        res.set_content_provider(static_cast<size_t>(claimed), "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("0123456789", 10);
                                     return false;  // and the connection closes
                                 });
    });
    StartServer();
    const size_t before = AddressSpaceBytes();
    auto request = HttpRequest::Get(server_.Url("/claim"));
    request->Send();
    ASSERT_TRUE(RunUntilDone(*request));

    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    // The bytes that did arrive are kept, even though the body was cut short.
    EXPECT_EQ(std::string(request->Bytes().begin(), request->Bytes().end()), "0123456789");
    // Measured while the request still holds its body: the claim must not have sized it.
    const size_t after = AddressSpaceBytes();
    // The limit is 1 GiB while the smallest claim is 8 GiB, so a buffer sized from the header
    // would break it, and ordinary growth such as thread stacks and connection buffers has room.
    EXPECT_LT(after, before + (size_t(1) << 30)) << "grew by " << (after - before) / (1 << 20) << " MB";
}

INSTANTIATE_TEST_SUITE_P(Claims, HttpLyingLengthTest,
                         testing::Values(LyingLength{"EightGigabytes", uint64_t(8) << 30},
                                         LyingLength{"HundredGigabytes", uint64_t(100) << 30}),
                         [](const testing::TestParamInfo<LyingLength>& info) { return info.param.name; });

TEST_F(HttpTest, SendingTwiceOrAfterAbortIsALogicError) {
    StartFastServer();
    auto request = HttpRequest::Get(server_.Url("/fast"));
    request->Send();
    // The refused calls must not disturb the transfer already running, which is awaited below.
    EXPECT_THROW(request->Send(), std::logic_error);
    EXPECT_THROW(request->SetHeader("X-Late", "1"), std::logic_error);
    ASSERT_TRUE(RunUntilDone(*request));

    auto unsent = HttpRequest::Get(server_.Url("/fast"));
    // Aborting a request that was never sent also makes it done, and that is final: it cannot be
    // sent afterwards.
    unsent->Abort();
    EXPECT_TRUE(unsent->IsDone());
    EXPECT_EQ(unsent->Error(), "Request aborted");
    EXPECT_THROW(unsent->Send(), std::logic_error);
    // Only the first Send reached the server; neither the repeated one nor the one after the abort
    // did.
    EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST(HttpClientShutdown, DestroyingTheClientWithATransferInFlightJoinsCleanly) {
    SlowRoute slow;  // outlives the server
    LoopbackServer server;
    slow.Install(server.Routes(), "/slow");
    server.Start();
    std::unique_ptr<HttpRequest> request;  // outlives the engine on purpose
    {
        TestFrames t;
        t.AddService<engine::HttpClient, engine::CurlHttpClient>(t.GetQueue());
        request = HttpRequest::Get(server.Url("/slow"));
        request->Send();
        ASSERT_TRUE(t.RunUntil([&] { return slow.started.load(); }));
    }
    // The queue went away with the engine, so no completion can be delivered any more. Destroying
    // the client must itself have settled the request as aborted, or it would read as in progress
    // for good.
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_THAT(request->Error(), HasSubstr("Request aborted"));
    request.reset();  // the client is gone: releasing must not touch it
    // The server's side is let go as well, which shows that the connection was really closed.
    EXPECT_TRUE(WaitRealTime([&] { return slow.released.load(); }));
}

}  // namespace
