// The browser driver against a stand-in page served from fixtures/stand-in: what a phone-shaped page
// sees, what it says, what it draws, what its profile keeps, and that the browser never outlives the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/image_encode.h"
#include "tests/support/page_driver.h"
#include "tests/support/temp_dir.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::ChildProcess;
using testing_support::PageRecord;
using testing_support::PageResult;
using testing_support::PageRun;
using testing_support::TempDir;
using namespace std::chrono_literals;

namespace {

// Starts the page driver as a separate process on small local pages and checks its exit status,
// the records it prints, its screenshot and what remains of the browser. A test fills in a PageRun
// and either hands it to DrivePage, which gives back a finished result, or starts the driver
// itself as a ChildProcess when it has to be stopped halfway. StaticSite supplies the page and has
// to outlive the run. Tests about leftover processes set a profile folder of their own, since its
// unique path on the command lines is what identifies this run's browser in /proc. Waits are
// bounded by deadlines on the steady clock, which changes to the system time don't affect.
ChildProcess::Deadline In(std::chrono::seconds seconds) {
    return std::chrono::steady_clock::now() + seconds;
}

// Standard output is piped because the callers read it line by line while the child runs.
testing_support::ChildStreams PipedStdout(std::filesystem::path stderrFile = {}) {
    testing_support::ChildStreams streams;
    streams.pipeStdout = true;
    streams.stderrFile = std::move(stderrFile);
    return streams;
}

// Sets just the address and the text to wait for; other settings keep PageRun's defaults until a
// test changes them.
PageRun Page(std::string url, std::string waitFor) {
    PageRun run;
    run.url = std::move(url);
    run.waitFor = std::move(waitFor);
    return run;
}

// Python's static file server on a free port of 127.0.0.1, serving one fixture folder.
class StaticSite {
  public:
    // Port 0 lets the system pick a free port, so parallel runs don't collide, and the port is
    // then learned from the server's first line. Without -u Python would hold that line back in
    // its buffer, because its output goes to a pipe.
    explicit StaticSite(const std::string& fixture)
        : server_({"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                   std::string(MC_WEB_FIXTURES) + "/" + fixture, "0"},
                  PipedStdout()) {
        // "Serving HTTP on 127.0.0.1 port 41161 (http://127.0.0.1:41161/) ...", once it listens.
        const std::optional<std::string> line = server_.ReadLine(In(60s));
        const std::string marker = " port ";
        // A missing line and a line without the marker both end up as npos, and port_ then keeps
        // its 0.
        const size_t at = line ? line->find(marker) : std::string::npos;
        if (at != std::string::npos) {
            const char* digits = line->data() + at + marker.size();
            // Stops at the first character that isn't a digit: from "41161 (http" it reads 41161.
            std::from_chars(digits, line->data() + line->size(), port_);
        }
        // Throwing here fails the test with the line that was read. The port_ member has its 0
        // before this body runs, so the check holds for each way of not finding a number.
        if (port_ <= 0) {
            throw std::runtime_error("python3 -m http.server did not say its port: " +
                                     line.value_or("(nothing)"));
        }
    }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    ChildProcess server_;
    int port_ = 0;
};

// Processes still running (zombies aside) whose command line mentions `text`.
std::vector<std::string> LiveProcessesMentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Processes are the entries with purely numeric names; /proc holds others, such as
        // "meminfo".
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end between the listing and this read. The file then yields nothing, as a
        // zombie's does, and the entry is passed over.
        std::ifstream cmdlineFile(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(cmdlineFile)), {});
        // Arguments are separated by NUL bytes, which become spaces only for the report. The
        // search covers the whole command line and the cut to 200 characters follows it, so a
        // mention further back still counts.
        if (cmdline.find(text) != std::string::npos) {
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            found.push_back(pid + ": " + cmdline.substr(0, 200));
        }
    }
    return found;
}

// Chromium's helpers end a moment after the browser: waits, bounded, for the last one to go.
std::vector<std::string> LeftAfterAWhile(const std::string& profile) {
    const auto deadline = In(30s);
    // Looks once before sleeping, so a browser that is already gone costs no wait. When the time
    // runs out, the remaining processes are returned and appear in the failed check.
    std::vector<std::string> left = LiveProcessesMentioning(profile);
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        left = LiveProcessesMentioning(profile);
    }
    return left;
}

// Joins address, status and text into one string for comparison, leaving out a status of 0 and an
// empty text: a failed load gives ".../missing.json 404", a refused one its address and the net
// error.
std::vector<std::string> UrlsOf(const std::vector<PageRecord>& records) {
    std::vector<std::string> urls;
    for (const PageRecord& r : records) {
        urls.push_back(r.url + (r.status != 0 ? " " + std::to_string(r.status) : "") +
                       (r.text.empty() ? "" : " " + r.text));
    }
    return urls;
}

// The screenshot size is the viewport times the pixel ratio: 360x800 at 2 gives 720x1600, and
// 412x915 at 3 gives 1236x2745.
struct PhoneCase {
    const char* name;
    std::string viewport;
    std::string dpr;
    int screenWidth;  // the screenshot, in device pixels
    int screenHeight;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its output in place of
// the object's bytes.
void PrintTo(const PhoneCase& c, std::ostream* os) {
    *os << c.name;
}

class StandInPage : public testing::TestWithParam<PhoneCase> {};

TEST_P(StandInPage, ShowsAsAPhoneAndEverythingThePageSaysIsRecorded) {
    const PhoneCase& phone = GetParam();
    StaticSite site("stand-in");
    TempDir dir;
    PageRun run = Page(site.Url(), "stand-in: ready");
    run.screenshot = dir.Path() / "shot.png";
    run.viewport = phone.viewport;
    run.dpr = phone.dpr;
    const PageResult r = DrivePage(run, dir.Path() / "console.jsonl");
    // Stops here on failure, because the records and the screenshot checked below need a run that
    // reached the awaited text.
    ASSERT_EQ(r.exitStatus, testing_support::kPageMatched) << r.Transcript();

    EXPECT_THAT(r.Console("info"), Contains("stand-in: viewport " + phone.viewport + " dpr " + phone.dpr +
                                            " touch 1 coarse true"))
        << r.Transcript();
    EXPECT_THAT(r.Console("log"), Contains("stand-in: visit 1")) << "a fresh profile\n" << r.Transcript();
    EXPECT_THAT(r.Console("error"), Contains("stand-in: an error")) << r.Transcript();
    EXPECT_THAT(r.Console("debug"), Contains(HasSubstr("SwiftShader"))) << r.Transcript();
    // Chromium warns when it has to fall back to software WebGL without being told to.
    EXPECT_THAT(r.Console("warn"), ElementsAre("stand-in: a warning")) << r.Transcript();
    ASSERT_EQ(r.OfKind("pageerror").size(), 1u) << r.Transcript();
    EXPECT_THAT(r.OfKind("pageerror")[0].text, HasSubstr("stand-in: thrown on purpose"));
    EXPECT_THAT(UrlsOf(r.OfKind("httperror")), ElementsAre(site.Url("/missing.json") + " 404"))
        << r.Transcript();
    // Port 9 is on the browser's list of blocked ports, so the request fails the same way on each
    // machine, whether or not something listens there.
    EXPECT_THAT(UrlsOf(r.OfKind("requestfailed")), ElementsAre("http://127.0.0.1:9/ net::ERR_UNSAFE_PORT"))
        << r.Transcript();
    EXPECT_THAT(r.OfKind("crash"), IsEmpty()) << r.Transcript();

    const testing_support::RgbaPicture shot = testing_support::ReadPng(run.screenshot);
    // The size must be right before pixels are read, since the sample points are computed from it.
    ASSERT_EQ(shot.width, phone.screenWidth);
    ASSERT_EQ(shot.height, phone.screenHeight);
    using Pixel = std::array<uint8_t, 4>;
    // The page clears the screen blue and its top left quarter orange, with WebGL.
    EXPECT_EQ(shot.At(shot.width / 4, shot.height / 4), (Pixel{240, 176, 16, 255}));
    // The points lie in the middle of their quarters, away from the edges: for 720x1600 they are
    // (180, 400), (180, 1200) and (540, 400). Blue at the bottom left and the top right shows that
    // the picture is neither upside down nor mirrored.
    EXPECT_EQ(shot.At(shot.width / 4, shot.height * 3 / 4), (Pixel{32, 128, 224, 255}));
    EXPECT_EQ(shot.At(shot.width * 3 / 4, shot.height / 4), (Pixel{32, 128, 224, 255}));
}

INSTANTIATE_TEST_SUITE_P(Phones, StandInPage,
                         testing::Values(PhoneCase{"Default", "360x800", "2", 720, 1600},
                                         PhoneCase{"LargerAndDenser", "412x915", "3", 1236, 2745}),
                         [](const testing::TestParamInfo<PhoneCase>& info) { return info.param.name; });

TEST(PageDriver, TheProfileKeepsStorageAcrossAReloadAndABrowserRestart) {
    // One server serves both runs. Browser storage belongs to an origin, which includes the port,
    // so a second server on another port would start again at visit 1.
    StaticSite site("stand-in");
    TempDir dir;
    // The pattern leaves out the number, so it matches the first load as well as the reload.
    PageRun run = Page(site.Url(), "stand-in: visit");
    run.profile = dir.Path() / "profile";
    run.reloadWaitFor = "stand-in: visit";
    const PageResult first = DrivePage(run, dir.Path() / "first.jsonl");
    ASSERT_EQ(first.exitStatus, testing_support::kPageMatched) << first.Transcript();
    std::vector<std::string> visits;
    for (const PageRecord& line : first.OfKind("console")) {
        if (line.text.starts_with("stand-in: visit")) {
            // Puts the number of the page load before the text, which ties visit 1 to the first
            // load and visit 2 to the reload.
            visits.push_back(std::to_string(line.load) + ": " + line.text);
        }
    }
    EXPECT_THAT(visits, ElementsAre("1: stand-in: visit 1", "2: stand-in: visit 2")) << first.Transcript();

    // Without a reload the second browser loads the page once, and the count goes from 2 to 3.
    run.reloadWaitFor.clear();
    const PageResult second = DrivePage(run, dir.Path() / "second.jsonl");
    ASSERT_EQ(second.exitStatus, testing_support::kPageMatched) << second.Transcript();
    EXPECT_THAT(second.Console("log"), Contains("stand-in: visit 3")) << second.Transcript();
}

TEST(PageDriver, TimesOutWithItsOwnStatusAndClosesTheBrowser) {
    StaticSite site("stand-in");
    TempDir dir;
    PageRun run = Page(site.Url(), "never said");
    run.profile = dir.Path() / "profile";
    // Short, because this test has to sit out the full time: the page doesn't say the awaited
    // text.
    run.timeout = 10s;
    const PageResult r = DrivePage(run, dir.Path() / "console.jsonl");
    EXPECT_EQ(r.exitStatus, testing_support::kPageTimedOut) << r.Transcript();
    // Guards the calls to back() below, which need at least one record.
    ASSERT_FALSE(r.records.empty()) << r.Transcript();
    EXPECT_EQ(r.records.back().kind, "driver");
    EXPECT_THAT(r.records.back().text, HasSubstr("timed out waiting for")) << r.Transcript();
    EXPECT_THAT(LeftAfterAWhile(run.profile.string()), IsEmpty());
}

struct FailureCase {
    const char* name;
    std::string waitFor;
    std::string viewport;
    int status;
    std::string says;  // on the driver's standard error
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class DriverFailure : public testing::TestWithParam<FailureCase> {};

// The two cases with bad arguments are told apart from the failed navigation by their status,
// although the address is the same: the arguments are rejected before the page is tried.
TEST_P(DriverFailure, EndsWithItsStatusAndSaysWhy) {
    TempDir dir;
    // Browsers refuse port 9 without trying it, so a navigation there fails at once.
    PageRun run = Page("http://127.0.0.1:9/", GetParam().waitFor);
    run.viewport = GetParam().viewport;
    const PageResult r = DrivePage(run, dir.Path() / "console.jsonl");
    EXPECT_EQ(r.exitStatus, GetParam().status) << r.Transcript();
    EXPECT_THAT(r.driverErrors, HasSubstr(GetParam().says));
}

// Each case spoils one thing. "wide" is not a WxH size, and "(" is an unclosed group and so no
// valid pattern.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFailure,
    testing::Values(
        FailureCase{"NavigationFails", "", "360x800", testing_support::kPageFailed,
                    "navigation failed: net::ERR_UNSAFE_PORT"},
        FailureCase{"BadViewport", "", "wide", testing_support::kPageBadArguments, "--viewport wants WxH"},
        FailureCase{"BadPattern", "(", "360x800", testing_support::kPageBadArguments, "--wait-for"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The expected status follows the shell's rule of 128 plus the signal number: 143 for SIGTERM (15)
// and 137 for SIGKILL (9).
struct StopCase {
    const char* name;
    int signal;
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StoppedDriver : public testing::TestWithParam<StopCase> {};

// Stopped while it waits, the driver takes the browser down with it: on a termination signal by closing it,
// killed outright by the browser seeing its pipe close.
TEST_P(StoppedDriver, LeavesNoBrowserBehind) {
    StaticSite site("stand-in");
    TempDir dir;
    PageRun run = Page(site.Url(), "never said");
    run.profile = dir.Path() / "profile";
    // Started directly because the test has to send a signal while the driver is still waiting,
    // and DrivePage hands back a result only after the run.
    ChildProcess driver(PageDriverCommand(run), PipedStdout(dir.Path() / "stderr"));
    std::string seen;
    const auto deadline = In(120s);
    // One deadline covers the whole loop, not each line. The loop ends at the ready record or when
    // no further line comes, and the check after it tells the two apart.
    for (std::optional<std::string> line; (line = driver.ReadLine(deadline));) {
        seen += *line + "\n";
        // Waiting for this record makes sure that the browser is up with the page loaded, so there
        // is something to leave behind when the signal arrives.
        if (testing_support::ParsePageRecord(*line).text == "stand-in: ready") {
            break;
        }
    }
    ASSERT_THAT(seen, HasSubstr("\"stand-in: ready\"")) << "the page did not get ready in time:\n" << seen;
    driver.Signal(GetParam().signal);
    EXPECT_EQ(driver.Wait(In(60s)), GetParam().status) << seen;
    // Checked after the driver has ended. A killed driver can't wait for its browser, so the
    // helpers get a bounded time to go.
    EXPECT_THAT(LeftAfterAWhile(run.profile.string()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedDriver,
                         testing::Values(StopCase{"Terminated", SIGTERM, 128 + SIGTERM},
                                         StopCase{"Killed", SIGKILL, 128 + SIGKILL}),
                         [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
