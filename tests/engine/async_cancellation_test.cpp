/*
 * Checks what CancellationSource::Cancel() does when its own callbacks interfere with it. The
 * parameterized test registers three callbacks on one token, lets the first run the case's action
 * on the shared CancelRun, then compares which callbacks ran and which errors were logged. A
 * separate test puts two throwing callbacks ahead of a delay on the same token, so the delay's
 * cancellation has to get past both exceptions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/async/cancellation.h"
#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "tests/support/frame_harness.h"

using engine::CancellationRegistration;
using engine::CancellationSource;
using engine::LogLevel;
using testing::ElementsAreArray;
using testing_support::TestFrames;

namespace {

// Three callbacks; the first one does something while Cancel() runs.
struct CancelRun {
    TestFrames t;
    // Held by pointer so that the first callback can destroy the source while Cancel() is still
    // running on it.
    std::unique_ptr<CancellationSource> source = std::make_unique<CancellationSource>();
    // Lives here rather than in the test body so that the case's action can reach it and dispose
    // it.
    CancellationRegistration second;
    std::vector<std::string> ran;
    // Sampled inside the third callback: zero there means the first one's exception had not been
    // logged yet.
    size_t errorsWhenThirdRan = 0;
};

struct FirstCallbackCase {
    const char* name;
    void (*act)(CancelRun&);
    std::vector<std::string> ran;
    std::vector<std::string> logged;  // unhandled-error lines expected, by their texts
};

void PrintTo(const FirstCallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelCallbacks : public testing::TestWithParam<FirstCallbackCase> {};

TEST_P(CancelCallbacks, EveryCallbackStillRegisteredRunsOnceAndCancelReturns) {
    const FirstCallbackCase& c = GetParam();
    CancelRun r;
    auto token = r.source->Token();
    auto first = token.Register([&] {
        r.ran.push_back("first");
        c.act(r);
    });
    r.second = token.Register([&] { r.ran.push_back("second"); });
    auto third = token.Register([&] {
        r.ran.push_back("third");
        r.errorsWhenThirdRan = r.t.Logs().Count(LogLevel::Error, "");
    });
    // Cancel() goes through a plain pointer because r.source may be null by the time the call
    // returns.
    CancellationSource* source = r.source.get();
    EXPECT_NO_THROW(source->Cancel());
    // Where the source survived, a second Cancel() must call nobody again; otherwise names would
    // appear twice in ran.
    if (r.source) {
        r.source->Cancel();
    }
    EXPECT_THAT(r.ran, ElementsAreArray(c.ran));
    EXPECT_EQ(r.errorsWhenThirdRan, 0u) << "errors are logged once every callback has run";
    EXPECT_EQ(r.t.Logs().Count(LogLevel::Error, ""), c.logged.size());
    for (const std::string& text : c.logged) {
        EXPECT_EQ(r.t.Logs().Count(LogLevel::Error, text), 1u) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstCallback, CancelCallbacks,
    testing::Values(
        FirstCallbackCase{
            "DisposesTheSecond", [](CancelRun& r) { r.second.Dispose(); }, {"first", "third"}, {}},
        FirstCallbackCase{
            "DestroysTheSource", [](CancelRun& r) { r.source.reset(); }, {"first", "second", "third"}, {}},
        FirstCallbackCase{"Throws",
                          [](CancelRun&) { throw std::runtime_error("first broke"); },
                          {"first", "second", "third"},
                          {"Unhandled error in a cancellation callback: std::runtime_error: first broke"}},
        FirstCallbackCase{"ThrowsAfterDisposingTheSecond",
                          [](CancelRun& r) {
                              // Disposing before the throw shows that the disposal holds although
                              // the callback then fails: the second stays out of ran.
                              r.second.Dispose();
                              throw std::logic_error("first broke after disposing");
                          },
                          {"first", "third"},
                          {"std::logic_error: first broke after disposing"}}),
    [](const testing::TestParamInfo<FirstCallbackCase>& info) { return std::string(info.param.name); });

TEST(Cancellation, ADelayOnTheTokenEndsPromptlyAfterEarlierCallbacksThrew) {
    TestFrames t;
    CancellationSource cts;
    auto a = cts.Token().Register([] { throw std::runtime_error("a"); });
    auto b = cts.Token().Register([] { throw std::invalid_argument("b"); });
    // Started after both throwing callbacks are registered, and long enough that the cancellation,
    // not the elapsed time, is what ends it.
    engine::Task<void> delay = engine::Delay(std::chrono::seconds(100), cts.Token());
    t.StepFrames(1);
    EXPECT_NO_THROW(cts.Cancel());
    t.StepFrames(1);
    EXPECT_TRUE(delay.IsCancelled());
    EXPECT_EQ(t.Logs().Count(LogLevel::Error, "std::runtime_error: a"), 1u);
    EXPECT_EQ(t.Logs().Count(LogLevel::Error, "std::invalid_argument: b"), 1u);
}

}  // namespace
