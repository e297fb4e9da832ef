// Runs tests/web/drive_page.mjs: a page in the system's headless Chromium, shown as on a phone, and
// what it said. The driver's own run is bounded by `timeout`; this side adds a hard limit on top, so a
// stuck driver fails the test instead of blocking the suite.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The driver's exit statuses (128 + N when signal N stopped it).
inline constexpr int kPageMatched = 0;
inline constexpr int kPageFailed = 1;  // the browser did not start, the navigation failed, the page crashed
inline constexpr int kPageBadArguments = 2;
inline constexpr int kPageTimedOut = 3;

struct PageRun {
    std::string url;
    std::string waitFor;        // a JavaScript regular expression for a console line; empty: the load event
    std::string reloadWaitFor;  // then reload (same profile) and wait for this one; empty: no reload
    std::string waitUntil;      // a JavaScript expression, polled after each wait until true; empty: none
    std::filesystem::path screenshot;         // a PNG in device pixels, taken after the first match
    std::filesystem::path rotatedScreenshot;  // then the phone turned (width and height swap); empty: none
    std::filesystem::path profile;            // kept for a later run; empty: a fresh one, removed afterwards
    std::filesystem::path shots;              // where a page's script's shots are saved; empty: nowhere
    std::string actions;  // the steps to run after the rest, as JSON (see drive_page.mjs); empty: none
    std::filesystem::path downloads;   // where the page's downloads land; empty: the browser refuses them
    std::string viewport = "360x800";  // in CSS pixels
    std::string dpr = "2";
    std::chrono::seconds timeout{90};
};

// One line of the driver's record (see drive_page.mjs): kind is "console", "pageerror", "requestfailed",
// "httperror", "crash", "driver", "shot" (text: the shot's name, or why it was not saved), "value" (text:
// the step's name) or "download" (text: the file's name); level only for console lines, url and status
// only for requests.
struct PageRecord {
    std::string kind;
    int load = 1;
    std::string level;
    std::string text;
    std::string url;
    int status = 0;
    std::string value;  // a "value" record's value, as JSON text
};

struct PageResult {
    int exitStatus = -1;
    std::vector<PageRecord> records;
    std::string driverErrors;  // the driver's standard error

    std::vector<PageRecord> OfKind(std::string_view kind) const;
    // Texts of console lines, of one level when one is given ("log", "info", "warn", "error", "debug").
    std::vector<std::string> Console(std::string_view level = {}) const;
    // The value a "value" step recorded under `name` (JSON text); empty when there is none.
    std::string Value(std::string_view name) const;
    // Everything, one record a line, for a failing test's message.
    std::string Transcript() const;
};

// The command line that runs the driver for `run`, its records on standard output.
std::vector<std::string> PageDriverCommand(const PageRun& run);

// One record line; throws on a line that is not one.
PageRecord ParsePageRecord(std::string_view line);

// Runs the driver to the end, its records kept in `consoleFile` (and its standard error beside it, with
// ".stderr" added). Throws std::runtime_error when node cannot be started.
PageResult DrivePage(const PageRun& run, const std::filesystem::path& consoleFile);

}  // namespace testing_support
