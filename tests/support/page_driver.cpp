/*
 * Runs the page driver under node as a child process and turns what it recorded into something a
 * test can query. DrivePage builds the command line, waits for the child within a hard limit, then
 * parses the console file one JSON object a line into PageRecords. The PageResult methods only
 * search or print those records, in the order the driver wrote them.
 */
#include "tests/support/page_driver.h"

#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace testing_support {

std::vector<PageRecord> PageResult::OfKind(std::string_view kind) const {
    std::vector<PageRecord> out;
    for (const PageRecord& r : records) {
        if (r.kind == kind) {
            out.push_back(r);
        }
    }
    return out;
}

std::vector<std::string> PageResult::Console(std::string_view level) const {
    std::vector<std::string> out;
    for (const PageRecord& r : records) {
        // An empty level lets console lines of every level through.
        if (r.kind == "console" && (level.empty() || r.level == level)) {
            out.push_back(r.text);
        }
    }
    return out;
}

std::string PageResult::Value(std::string_view name) const {
    for (const PageRecord& r : records) {
        // The first record wins when a name occurs twice. An empty return can't be mistaken for a
        // recorded empty string, which is kept as JSON text and so still has its two quotes.
        if (r.kind == "value" && r.text == name) {
            return r.value;
        }
    }
    return {};
}

std::string PageResult::Transcript() const {
    std::ostringstream out;
    out << "driver exit status " << exitStatus << "\n";
    for (const PageRecord& r : records) {
        // Fields left at their defaults are omitted, so a console error in the first load prints
        // as "[1] console error: boom", with no url, status or value after it.
        out << "  [" << r.load << "] " << r.kind << (r.level.empty() ? "" : " " + r.level) << ": " << r.text;
        if (!r.url.empty()) {
            out << " " << r.url;
        }
        if (r.status != 0) {
            out << " " << r.status;
        }
        if (!r.value.empty()) {
            out << " = " << r.value;
        }
        out << "\n";
    }
    if (!driverErrors.empty()) {
        out << "driver's standard error:\n" << driverErrors;
    }
    return out.str();
}

std::vector<std::string> PageDriverCommand(const PageRun& run) {
    std::vector<std::string> args = {
        "node",       MC_PAGE_DRIVER, "--url", run.url, "--timeout", std::to_string(run.timeout.count()),
        "--viewport", run.viewport,   "--dpr", run.dpr};
    // An unset option leaves out the flag as well as its value, so the driver never receives an
    // empty argument.
    auto add = [&](const char* flag, const std::string& value) {
        if (!value.empty()) {
            args.insert(args.end(), {flag, value});
        }
    };
    add("--wait-for", run.waitFor);
    add("--reload-wait-for", run.reloadWaitFor);
    add("--wait-until", run.waitUntil);
    add("--screenshot", run.screenshot.string());
    add("--rotated-screenshot", run.rotatedScreenshot.string());
    add("--profile", run.profile.string());
    add("--downloads", run.downloads.string());
    add("--shots", run.shots.string());
    return args;
}

PageRecord ParsePageRecord(std::string_view line) {
    const nlohmann::json j = nlohmann::json::parse(line);
    PageRecord r;
    // The only required key: a record without it throws, while the other keys fall back to
    // defaults.
    r.kind = j.at("kind").get<std::string>();
    r.load = j.value("load", 1);
    r.level = j.value("level", "");
    r.text = j.value("text", "");
    r.url = j.value("url", "");
    r.status = j.value("status", 0);
    // Kept as JSON text, so a recorded null becomes "null" and stays distinct from a record with
    // no value.
    if (j.contains("value")) {
        r.value = j.at("value").dump();
    }
    return r;
}

PageResult DrivePage(const PageRun& run, const std::filesystem::path& consoleFile) {
    std::vector<std::string> args = PageDriverCommand(run);
    args.insert(args.end(), {"--console", consoleFile.string()});
    if (!run.actions.empty()) {
        const std::filesystem::path actions = consoleFile.string() + ".actions.json";
        // The temporary stream is closed at the end of this statement, so the steps are on disk
        // before the driver starts.
        std::ofstream(actions) << run.actions;
        args.insert(args.end(), {"--actions", actions.string()});
    }
    const std::filesystem::path errors = consoleFile.string() + ".stderr";
    PageResult result;
    {
        // Optional so that the start alone sits inside the try, and the install hint is not added
        // to later failures. The enclosing block destroys the child before its output files are
        // read.
        std::optional<ChildProcess> started;
        try {
            ChildStreams streams;
            streams.stderrFile = errors;
            started.emplace(args, streams);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(e.what()) +
                                     " (scripts/setup.sh installs node and Chromium)");
        }
        ChildProcess& driver = *started;
        // The driver stops itself at its timeout; past that and a margin for closing the browser, it is
        // stuck.
        const auto limit = std::chrono::steady_clock::now() + run.timeout + std::chrono::seconds(30);
        std::optional<int> status = driver.Wait(limit);
        if (!status) {
            // With the default timeout of 90 s this comes after 120 s. The driver then has 15 s
            // more to end, so the two waits take at most about 135 s.
            driver.Signal(SIGTERM);
            status = driver.Wait(std::chrono::steady_clock::now() + std::chrono::seconds(15));
        }
        result.exitStatus = status.value_or(-1);  // -1: killed by the ChildProcess going away
    }
    std::ifstream in(consoleFile);
    // Blank lines are skipped, but a malformed one throws out of DrivePage. A console file that
    // cannot be opened yields no records.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            result.records.push_back(ParsePageRecord(line));
        }
    }
    std::ifstream err(errors);
    result.driverErrors.assign(std::istreambuf_iterator<char>(err), {});
    return result;
}

}  // namespace testing_support
