// The whole application under the content server's faults: the real player process, driven by a script
// through its real input path, against an in-process content server serving a copy of the sample app
// folder. One table, one harness. For each fault: no crash, the log lines that the fault must produce,
// no file at a final path except a successful response's whole body, the screens that the user must
// see (by the script's expect steps), and no secret in the log or on the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content_server.h"
#include "tests/support/harness.h"
#include "tests/support/loopback_server.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TmpfsMount;

extern char** environ;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

enum class Disk { Fine, DownloadsIsAFile, FullDataFolder };

struct FaultCase {
    std::string name{};
    std::vector<std::string> faults{};                      // as the server's --fault takes them
    std::function<void(const fs::path& folder)> prepare{};  // changes to the served copy
    Disk disk = Disk::Fine;
    bool tokenUnreachable = false;  // the token endpoint on a port where nothing listens
    std::string script{};           // the steps after the start
    // When set, the script ends by waiting; the player is stopped once every one of these lines is in
    // its log (what the fault must produce but nothing on the screen shows).
    std::vector<std::string> stopWhenLogged{};
    int status = 0;  // the exit status when the script ends by itself
    std::vector<std::string> logHas{};
    std::vector<std::string> logHasNot{};
    std::vector<std::string> noFile{};     // relative to the data folder
    std::string noFileNamed{};             // no file anywhere in the data folder has this in its name
    std::string unhandledNamesNot{};       // no "Unhandled error" line in the log names this
    std::vector<std::string> wholeFile{};  // relative to both folders: exactly the served bytes
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* kDragonsPicture = "images/friendly-dragons.png";
constexpr const char* kDragonsMod = "mods/mobs/friendly-dragons.mcaddon";
constexpr const char* kNotLoaded = "expect \"The catalog could not be loaded\"\nexpect-not \"Mobs\"\n";
constexpr const char* kHome = "expect \"Mobs\"\nexpect \"Friendly Dragons\"\n";
constexpr const char* kDownloadDragons =
    "expect \"Friendly Dragons\"\ntap \"Friendly Dragons\"\nexpect \"Download\"\ntap \"Download\"\n";

std::string CauseStep(const std::string& cause) {
    return "expect \"" + cause + "\"\n";
}

void Replace(const fs::path& folder, const std::string& relative, const std::string& bytes) {
    WriteAll(folder / relative, bytes);
}

std::vector<FaultCase> Cases() {
    const std::string html = "<html><body><h1>Service unavailable</h1></body></html>";
    const std::string conflict =
        "{\"error_summary\": \"path/not_found/..\", \"error\": {\".tag\": \"path\"}}";
    std::vector<FaultCase> cases;

    // The token step.
    cases.push_back({.name = "TokenRefusedAsJson",
                     .faults = {"/oauth2/token:status=400,body={\"error\": \"invalid_client\"}"},
                     .script = std::string(kNotLoaded) +
                               CauseStep("the storage service refused the app's credentials (HTTP 400 "
                                         "invalid_client)"),
                     .status = 3,
                     .logHas = {"Initializing dropbox...", "content.json: download failed"}});
    cases.push_back(
        {.name = "TokenEndpointUnreachable",
         .tokenUnreachable = true,
         .script = std::string(kNotLoaded) + CauseStep("the server at {UNREACHABLE} could not be reached"),
         .status = 3,
         .logHas = {"Initializing dropbox..."},
         .noFile = {"content.json", "guide.json"}});
    cases.push_back({.name = "TokenBodyNotJson",
                     .faults = {"/oauth2/token:status=200,body=" + html},
                     .script = kNotLoaded,
                     .status = 3,
                     .logHas = {"Initializing dropbox..."},
                     .noFile = {"content.json", "guide.json"}});

    // The documents: the content document ends the start-up; the guide ends it only when its text is
    // neither empty nor a JSON object.
    struct DocumentFailure {
        std::string name;
        std::string fault;  // empty: served as prepared
        std::function<void(const fs::path&)> prepare;
        bool guideStillShowsCatalog;
    };
    const std::vector<DocumentFailure> documentFailures = {
        {"Unauthorised", ":status=401,body={\"error_summary\": \"expired_access_token/\"}", nullptr, true},
        {"NotFound", ":status=409,body=" + conflict, nullptr, true},
        {"ServerError", ":status=500,body=" + html, nullptr, false},
        {"Empty", "", [](const fs::path&) {}, true},
        {"Html", "", [](const fs::path&) {}, false},
        {"CutMidBody", ":cut=40", nullptr, false},
    };
    for (const std::string document : {"content.json", "guide.json"}) {
        const bool content = document == "content.json";
        for (const DocumentFailure& failure : documentFailures) {
            FaultCase c;
            c.name = std::string(content ? "Content" : "Guide") + failure.name;
            if (!failure.fault.empty()) {
                c.faults = {"/" + document + failure.fault};
            }
            if (failure.name == "Empty") {
                c.prepare = [document](const fs::path& folder) {
                    Replace(folder, document, "");
                };
            } else if (failure.name == "Html") {
                c.prepare = [document, html](const fs::path& folder) {
                    Replace(folder, document, html);
                };
            }
            const bool shown = !content && failure.guideStillShowsCatalog;
            c.script = shown ? kHome : kNotLoaded;
            c.status = shown ? 0 : 3;
            // The other document arrived whole, and is kept as its local copy.
            c.wholeFile = {content ? "guide.json" : "content.json"};
            cases.push_back(std::move(c));
        }
    }

    // Pictures: a failed request leaves no cache file; a whole body that is no picture is cached as it
    // came, and the catalog goes on either way.
    auto picture = [&](std::string name, std::vector<std::string> faults,
                       std::function<void(const fs::path&)> prepare, bool cached) {
        FaultCase c{
            .name = "Picture" + std::move(name), .faults = std::move(faults), .prepare = std::move(prepare)};
        c.script = std::string(kHome) + "wait 60\n";
        if (cached) {
            c.wholeFile = {kDragonsPicture};
        } else {
            c.stopWhenLogged = {"VTX9: Request error. URL: "};
            c.noFile = {kDragonsPicture};
        }
        cases.push_back(std::move(c));
    };
    picture("NotFound", {std::string("/") + kDragonsPicture + ":status=404,body=" + html}, nullptr, false);
    picture("CutMidBody", {std::string("/") + kDragonsPicture + ":cut=500"}, nullptr, false);
    picture("Slow", {std::string("/") + kDragonsPicture + ":latency=1500,rate=20000"}, nullptr, true);
    picture(
        "Truncated", {},
        [](const fs::path& folder) {
            const std::string whole = ReadAll(folder / kDragonsPicture);
            Replace(folder, kDragonsPicture, whole.substr(0, whole.size() / 2));
        },
        true);
    picture(
        "Corrupt", {},
        [](const fs::path& folder) {
            std::string bytes = ReadAll(folder / kDragonsPicture);
            for (size_t i = 100; i < bytes.size(); i += 7) {
                bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
            }
            Replace(folder, kDragonsPicture, bytes);
        },
        true);
    picture(
        "NotAPicture", {}, [html](const fs::path& folder) { Replace(folder, kDragonsPicture, html); }, true);

    // The mod download: no file at the local path unless the whole body arrived and was written.
    const std::string modPath = std::string("Downloads/") + fs::path(kDragonsMod).filename().string();
    auto mod = [&](std::string name, std::vector<std::string> faults, Disk disk,
                   std::vector<std::string> lines) {
        FaultCase c{.name = "Mod" + std::move(name), .faults = std::move(faults), .disk = disk};
        c.prepare = [](const fs::path& folder) {
            // Larger than the tiny data folder, so that a full disk shows.
            Replace(folder, kDragonsMod, std::string(2 * 1024 * 1024, 'm'));
        };
        c.script = std::string(kDownloadDragons) + "wait 60\n";
        c.stopWhenLogged = std::move(lines);
        // Every failure here is the screen's own to handle and report. (On the full disk, a picture's
        // cache write may fail too, when it comes while the mod fills the disk; its loader's error is
        // logged unhandled, and is not the mod's.)
        c.logHasNot = {"VTX9: Mod downloaded!"};
        c.unhandledNamesNot = fs::path(kDragonsMod).filename().string();
        if (disk != Disk::DownloadsIsAFile) {
            c.noFile = {modPath};
        }
        // Nor a temporary of it, complete or not.
        c.noFileNamed = fs::path(kDragonsMod).filename().string();
        cases.push_back(std::move(c));
    };
    mod("ServerError", {std::string("/") + kDragonsMod + ":status=500,body=" + html}, Disk::Fine,
        {"VTX9: Request error. URL: ", "toast: Error downloading file"});
    mod("CutMidBody", {std::string("/") + kDragonsMod + ":cut=4096"}, Disk::Fine,
        {"VTX9: Request error. URL: ", "toast: Error downloading file"});
    // The folder cannot be made where a file stands: the write fails, for root too, and says so as a
    // failed request does.
    mod("WriteFails", {}, Disk::DownloadsIsAFile,
        {"toast: Mod download started", "VTX9: Write error. Path: ", "Not a directory",
         "toast: Error downloading file"});
    mod("DiskFull", {}, Disk::FullDataFolder,
        {"toast: Mod download started", "VTX9: Write error. Path: ", "No space left on device",
         "toast: Error downloading file"});
    return cases;
}

struct Finished {
    bool exited = false;
    int status = -1;
    bool stoppedByUs = false;
};

class FaultMatrix : public testing::TestWithParam<FaultCase> {
  protected:
    // The sample's credentials, which the log and the console must never show.
    nlohmann::json settings_ = nlohmann::json::parse(ReadAll(fs::path(MC_SAMPLES_DIR) / "settings.json"));

    std::vector<std::string> Secrets() const {
        return {settings_["AppKey"], settings_["AppSecret"], settings_["RefreshToken"]};
    }

    // Runs the player until its script ends or, with stop lines, until they are all logged; bounded by
    // real time, so a hang fails instead of blocking the suite.
    Finished Run(const FaultCase& c, const fs::path& settings, const fs::path& data, const fs::path& script,
                 const fs::path& log, const fs::path& output) {
        std::vector<std::string> args = {MC_PLAYER_PATH, "--headless",   "--settings", settings.string(),
                                         "--data-dir",   data.string(),  "--log",      log.string(),
                                         "--script",     script.string()};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, MC_PLAYER_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Finished finished;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start the player: " << std::strerror(spawned);
            return finished;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                finished.exited = WIFEXITED(raw);
                finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                if (WIFSIGNALED(raw) && finished.stoppedByUs && WTERMSIG(raw) == SIGTERM) {
                    finished.exited = true;
                }
                return finished;
            }
            if (!finished.stoppedByUs && !c.stopWhenLogged.empty()) {
                const std::string text = ReadAll(log);
                bool all = true;
                for (const std::string& line : c.stopWhenLogged) {
                    all = all && text.find(line) != std::string::npos;
                }
                if (all) {
                    finished.stoppedByUs = true;
                    kill(pid, SIGTERM);
                }
            }
            if (!finished.stoppedByUs && !c.wholeFile.empty() && c.stopWhenLogged.empty() &&
                c.script.find("wait 60") != std::string::npos) {
                bool all = true;
                for (const std::string& file : c.wholeFile) {
                    all = all && fs::exists(data / file);
                }
                if (all) {
                    finished.stoppedByUs = true;
                    kill(pid, SIGTERM);
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the player did not finish within 120 s";
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return finished;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a child process
        }
    }
};

TEST_P(FaultMatrix, EndsAsTheFaultRequires) {
    const FaultCase& c = GetParam();
    TempDir dir;
    const fs::path folder = dir.Path() / "appfolder";
    fs::copy(fs::path(MC_SAMPLES_DIR) / "appfolder", folder, fs::copy_options::recursive);
    if (c.prepare) {
        c.prepare(folder);
    }
    const fs::path data = dir.Path() / "data";
    fs::create_directories(data);
    std::optional<TmpfsMount> mount;
    if (c.disk == Disk::DownloadsIsAFile) {
        WriteAll(data / "Downloads", "a file where the folder should be");
    } else if (c.disk == Disk::FullDataFolder) {
        mount.emplace(data);
        if (!mount->Mount("size=512k")) {
            GTEST_SKIP() << "cannot mount a tiny folder here: " << mount->Problem();
        }
    }

    // Held for the whole run: a port merely freed may be taken by another test's server.
    testing_support::RefusingPort refusing;
    contentserver::Options options;
    options.log = [](std::string_view) {
    };
    contentserver::Server server(
        folder, {settings_["AppKey"], settings_["AppSecret"], settings_["RefreshToken"]}, options);
    server.Start();
    for (const std::string& fault : c.faults) {
        server.SetFault(contentserver::ParseFault(fault));
    }
    nlohmann::json settings = settings_;
    settings["ApiBaseUrl"] = server.BaseUrl();
    settings["ContentBaseUrl"] = server.BaseUrl();
    if (c.tokenUnreachable) {
        settings["ApiBaseUrl"] = refusing.Url("");
    }
    const fs::path settingsPath = dir.Path() / "settings.json";
    WriteAll(settingsPath, settings.dump(2));
    chmod(settingsPath.c_str(), 0600);
    std::string script = c.script;
    if (const size_t at = script.find("{UNREACHABLE}"); at != std::string::npos) {
        const std::string url = settings["ApiBaseUrl"];
        script.replace(at, std::string("{UNREACHABLE}").size(), url.substr(std::string("http://").size()));
    }
    const fs::path scriptPath = dir.Path() / "steps.script";
    WriteAll(scriptPath, script);

    const fs::path logPath = dir.Path() / "player.log";
    const fs::path outputPath = dir.Path() / "output.txt";
    const Finished finished = Run(c, settingsPath, data, scriptPath, logPath, outputPath);
    const std::string log = ReadAll(logPath);
    const std::string output = ReadAll(outputPath);
    SCOPED_TRACE("console:\n" + output.substr(0, 4000));

    // No crash: an exit of the player's own, or the stop we asked for, and no sanitizer report.
    EXPECT_TRUE(finished.exited);
    for (const char* crash : {"AddressSanitizer", "runtime error:", "terminate called", "LeakSanitizer"}) {
        EXPECT_EQ(output.find(crash), std::string::npos) << crash;
    }
    if (!finished.stoppedByUs) {
        EXPECT_EQ(finished.status, c.status);
    }
    // Every step passed: the screens showed what the fault must leave on them.
    EXPECT_EQ(output.find("script line"), std::string::npos);

    for (const std::string& line : c.logHas) {
        EXPECT_NE(log.find(line), std::string::npos) << "the log lacks: " << line;
    }
    for (const std::string& line : c.stopWhenLogged) {
        EXPECT_NE(log.find(line), std::string::npos) << "the log lacks: " << line;
    }
    for (const std::string& line : c.logHasNot) {
        EXPECT_EQ(log.find(line), std::string::npos) << "the log has: " << line;
    }
    if (!c.unhandledNamesNot.empty()) {
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(line.find("Unhandled error") != std::string::npos &&
                         line.find(c.unhandledNamesNot) != std::string::npos)
                << line;
        }
    }
    for (const std::string& file : c.noFile) {
        EXPECT_FALSE(fs::exists(data / file)) << file;
    }
    if (!c.noFileNamed.empty()) {
        for (const auto& entry : fs::recursive_directory_iterator(data)) {
            EXPECT_EQ(entry.path().filename().string().find(c.noFileNamed), std::string::npos)
                << entry.path();
        }
    }
    for (const std::string& file : c.wholeFile) {
        EXPECT_EQ(ReadAll(data / file), ReadAll(folder / file)) << file << " is not the served file, whole";
    }
    for (const std::string& secret : Secrets()) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds a secret";
        EXPECT_EQ(output.find(secret), std::string::npos) << "the console shows a secret";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
