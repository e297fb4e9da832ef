// The desktop player: runs the catalog application in a window, or offscreen for machines without a
// display, against the endpoints named in a settings file; optionally replays a script of input steps.
// Every way out has its exit status (kExitStatuses, also in --help).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/engine.h"
#include "engine/async/task.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/host/host_services.h"
#include "engine/io/file_system.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "engine/net/curl_http_client.h"
#include "engine/ui/toast_overlay.h"
#include "engine/ui/ui_system.h"
#include "platform/desktop/desktop_host.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_push_client.h"
#include "src/player/frame_stats_file.h"
#include "src/player/script.h"
#include "src/scenes/catalog_app.h"
#include "src/startup/app_settings.h"

namespace {

struct PlayerOptions {
    std::string settings;
    std::string dataDir;
    std::string size = "540x960";
    bool headless = false;
    std::string screenshot;
    double after = 5;
    std::string logFile;
    std::string script;
    std::string frameStats;
};

// Run returns these and main passes them on as the process status. The numbers are repeated by
// hand in kExitStatuses, so change both together.
constexpr int kUsageError = 2;
constexpr int kScreenshotFailed = 1;
constexpr int kStartUpFailed = 3;
constexpr int kScriptStepFailed = 4;

constexpr const char* kExitStatuses = R"(Exit status:
  0  the run ended as asked (with --screenshot: the shot is saved, even while the catalog still loads;
     with --script: every step passed)
  1  the screenshot could not be saved (or, with --headless, the offscreen renderer could not start)
  2  a usage error: a bad option, settings file, script, path, or no display without --headless
  3  with --screenshot or --script: the catalog's start-up failed (this comes before 1 and 4)
  4  a step of the --script failed; the log says which line, what it looked for and what it saw)";

// Shared by the two places in Run that find no usable display: the window that could not be
// created and the video driver that shows nothing.
constexpr const char* kNoDisplay =
    "no display found: run with --headless (and --screenshot FILE --after SECONDS) where there is none";

// Why `path` cannot be written (the system's reason), or none. A file made only to find out is removed.
std::optional<std::string> CannotWrite(const std::string& path) {
    std::error_code ec;
    // Asked before fopen, because append mode creates a missing file and the answer would then be
    // yes for every path that opens.
    bool existed = std::filesystem::exists(path, ec);
    // Append mode leaves the content of an existing file alone; "wb" would empty an earlier
    // screenshot even if the run is refused afterwards.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) {
        return std::string(std::strerror(errno));
    }
    std::fclose(file);
    if (!existed) {
        std::filesystem::remove(path, ec);
    }
    return std::nullopt;
}

// Takes the first of XDG_DATA_HOME, HOME and the system's temporary directory that is usable. A
// variable that is set but empty counts as unset. With only HOME=/home/me the result is
// /home/me/.local/share/mod-catalog.
std::string DefaultDataDir() {
    namespace fs = std::filesystem;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return (fs::path(xdg) / "mod-catalog").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (fs::path(home) / ".local" / "share" / "mod-catalog").string();
    }
    return (fs::temp_directory_path() / "mod-catalog").string();
}

// True for WIDTHxHEIGHT with both sides from 64 to 8192. The fourth conversion exists to catch
// trailing text: "540x960" fills three fields and passes, "540x960p" fills four and is refused.
// The outputs may be written even when the result is false, so use them only after true.
bool ParseSize(const std::string& text, int& width, int& height) {
    char x = 0;
    char rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &rest) == 3 && (x == 'x' || x == 'X') &&
           width >= 64 && height >= 64 && width <= 8192 && height <= 8192;
}

// What the options and files give the run, once every check has passed.
struct Prepared {
    int width = 0;
    int height = 0;
    std::vector<player::ScriptStep> script;
    std::shared_ptr<engine::FileSink> logFile;
    std::unique_ptr<player::FrameStatsFile> frameStats;
    AppSettings settings;
    std::string dataDir;
};

// The files the run will write (the screenshot, the script's shots) can be written.
bool OutputsWritable(const PlayerOptions& opts, const std::vector<player::ScriptStep>& script) {
    std::vector<std::pair<std::string, std::string>> outputs;  // what, path
    if (!opts.screenshot.empty()) {
        outputs.emplace_back("--screenshot", opts.screenshot);
    }
    for (const auto& step : script) {
        if (step.kind == player::ScriptStep::Kind::Shot) {
            outputs.emplace_back(opts.script + ": script line " + std::to_string(step.line) + ": shot",
                                 step.text);
        }
    }
    for (const auto& [what, path] : outputs) {
        if (auto why = CannotWrite(path)) {
            std::cerr << "mod-catalog: " << what << " " << path << " cannot be written: " << *why << "\n";
            return false;
        }
    }
    return true;
}

// Everything that can be refused is refused before the app starts, not after the wait: false (with the
// reason on the console) for a usage error.
bool Prepare(const PlayerOptions& opts, Prepared& out) {
    if (!ParseSize(opts.size, out.width, out.height)) {
        std::cerr << "mod-catalog: --size must look like 540x960 (64 to 8192 pixels each way), not \""
                  << opts.size << "\"\n";
        return false;
    }
    try {
        if (!opts.script.empty()) {
            out.script = player::LoadScript(opts.script);
        }
    } catch (const player::ScriptError& e) {
        std::cerr << "mod-catalog: " << opts.script << ": " << e.what() << "\n";
        return false;
    }
    if (!OutputsWritable(opts, out.script)) {
        return false;
    }
    try {
        if (!opts.logFile.empty()) {
            out.logFile = std::make_shared<engine::FileSink>(opts.logFile);
        }
        if (!opts.frameStats.empty()) {
            out.frameStats = std::make_unique<player::FrameStatsFile>(opts.frameStats);
        }
        out.settings = LoadAppSettings(opts.settings);
    } catch (const std::exception& e) {  // a file cannot be opened, or the settings are refused
        std::cerr << "mod-catalog: " << e.what() << "\n";
        return false;
    }
    out.dataDir = opts.dataDir.empty() ? DefaultDataDir() : opts.dataDir;
    std::error_code ec;
    std::filesystem::create_directories(out.dataDir, ec);
    if (ec || !std::filesystem::is_directory(out.dataDir)) {
        std::cerr << "mod-catalog: cannot create the data directory " << out.dataDir << ": " << ec.message()
                  << "\n";
        return false;
    }
    return true;
}

// The window or the offscreen surface; null (with the reason on the console and the exit status in
// `status`) when neither can show anything.
std::unique_ptr<engine::UiSystem> StartUi(engine::Engine& engine, const PlayerOptions& opts,
                                          const Prepared& run, int& status) {
    engine::UiSystemOptions ui;
    ui.backEnd = opts.headless ? engine::RenderBackEnd::Offscreen : engine::RenderBackEnd::Window;
    ui.width = run.width;
    ui.height = run.height;
    ui.windowTitle = "mod-catalog";
    std::unique_ptr<engine::UiSystem> uiSystem;
    try {
        uiSystem = std::make_unique<engine::UiSystem>(engine, ui);
    } catch (const std::exception& e) {
        if (opts.headless) {
            std::cerr << "mod-catalog: " << e.what() << "\n";
            status = kScreenshotFailed;
            return nullptr;
        }
        std::cerr << "mod-catalog: " << kNoDisplay << " (" << e.what() << ")\n";
        status = kUsageError;
        return nullptr;
    }
    // Without a display SDL falls back to drivers that show nothing to anyone.
    if (const std::string video = uiSystem->VideoDriverName(); video == "offscreen" || video == "dummy") {
        std::cerr << "mod-catalog: " << kNoDisplay << "\n";
        status = kUsageError;
        return nullptr;
    }
    return uiSystem;
}

// Runs frames until the script ends, the screenshot is saved or the window closes; the exit status.
int RunFrames(engine::Engine& engine, engine::UiSystem& ui, const PlayerOptions& opts,
              std::optional<player::ScriptRunner>& runner, player::FrameStatsFile* frameStats) {
    int status = 0;
    bool shotTaken = false;
    platform::DesktopLoop loop(engine, &ui);
    loop.Run([&] {
        if (frameStats) {
            frameStats->Add(engine.LastFrameStats());
        }
        if (runner) {
            runner->AfterFrame();
            if (runner->Finished()) {
                if (!runner->Failure().empty()) {
                    engine.GetLog().Error(runner->Failure());
                    status = kScriptStepFailed;
                }
                engine.Quit();
            }
        }
        if (!opts.screenshot.empty() && !shotTaken && engine.UnscaledTimeSinceStart() >= opts.after) {
            shotTaken = true;
            if (!ui.SaveScreenshot(opts.screenshot)) {
                status = kScreenshotFailed;  // the UI system has logged why
            }
            engine.Quit();
        }
        if (!opts.screenshot.empty() && !shotTaken) {
            engine.RequestFrameAt(opts.after);  // time must pass even when nothing moves
        }
    });
    if (runner || !opts.screenshot.empty()) {
        // A start-up still running is no failure; one that ended with an error comes first.
        if (auto failure = CatalogStartUpFailureVTX9(engine)) {
            engine.GetLog().Error("The catalog could not be loaded: " + *failure);
            status = kStartUpFailed;
        }
    }
    if (frameStats) {
        std::cout << frameStats->Finish() << std::endl;
    }
    return status;
}

int Run(const PlayerOptions& opts) {
    Prepared run;
    if (!Prepare(opts, run)) {
        return kUsageError;
    }

    engine::RealClock clock;
    engine::Engine engine(clock);
    engine.SetHttpClientFactory(engine::MakeCurlHttpClient);
    engine.SetFileJobRunnerFactory(engine::MakeThreadPoolFileJobRunner);
    engine.GetLog().AddSink(std::make_shared<engine::ConsoleSink>(
        run.logFile ? "the whole text is in the log file" : "pass --log FILE to keep it"));
    if (run.logFile) {
        engine.GetLog().AddSink(run.logFile);
    }
    engine.GetFiles().SetPersistentDataPath(run.dataDir);

    int status = 0;
    std::unique_ptr<engine::UiSystem> uiSystem = StartUi(engine, opts, run, status);
    if (!uiSystem) {
        return status;
    }

    engine::HostServices& host = engine.GetHost();
    platform::DesktopHost desktop = platform::RegisterDesktopHost(host.Bridge(), engine.GetLog(), [&engine] {
        return engine.GetFiles().RequirePersistentDataPath("the host's data path");
    });
    engine::ToastOverlay toasts(engine);
    desktop.plugin->SetToastPresenter(&toasts);
    // The overlay dies before the engine (and the plugin it owns): unset it on every way out.
    struct PresenterReset {
        platform::DesktopPlugin& plugin;
        ~PresenterReset() { plugin.SetToastPresenter(nullptr); }
    } presenterReset{*desktop.plugin};
    host.SetPushClient(std::make_unique<platform::DesktopPushClient>());

    try {
        ConfigureCatalogApp(engine, run.settings);
    } catch (const std::exception& e) {
        std::cerr << "mod-catalog: " << e.what() << "\n";
        return kUsageError;
    }
    engine.GetScenes().LoadScene(kSplashSceneNameVTX9);
    engine.GetLog().Info(
        "Player started: " + std::to_string(run.width) + "x" + std::to_string(run.height) + ", " +
        (opts.headless ? std::string("offscreen") : "window (" + uiSystem->DriverName() + ")") +
        ", data directory " + run.dataDir);

    std::optional<player::ScriptRunner> runner;
    if (!opts.script.empty()) {
        runner.emplace(engine, *uiSystem, std::move(run.script));
    }
    return RunFrames(engine, *uiSystem, opts, runner, run.frameStats.get());
}

}  // namespace

int main(int argc, char** argv) {
    PlayerOptions opts;
    CLI::App app{"mod-catalog: a catalog of game add-ons, downloaded from a cloud app folder"};
    app.footer(kExitStatuses);
    app.add_option("--settings", opts.settings, "Settings file (JSON; must be readable by its owner only)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option(
        "--data-dir", opts.dataDir,
        "Persistent data directory (default $XDG_DATA_HOME/mod-catalog or ~/.local/share/mod-catalog)");
    app.add_option("--size", opts.size, "Window or surface size, WxH")->capture_default_str();
    app.add_flag("--headless", opts.headless, "Render offscreen, without a window");
    auto* shot = app.add_option("--screenshot", opts.screenshot,
                                "Save the frame shown after --after seconds (PNG), then exit");
    app.add_option("--after", opts.after, "Seconds before --screenshot is taken (0 or more)")
        ->needs(shot)
        ->check(CLI::Validator(
            [](std::string& text) {
                char* end = nullptr;
                double seconds = std::strtod(text.c_str(), &end);
                return seconds < 0 ? "must be 0 seconds or more, not " + text : std::string();
            },
            ""))
        ->capture_default_str();
    app.add_option("--log", opts.logFile, "Also write every log line, whole, to this file");
    app.add_option("--frame-stats", opts.frameStats,
                   "Write each frame's time and work (decodes, uploads, layout, draw) to this CSV file, and "
                   "print their median, p99 and max at exit");
    app.add_option("--script", opts.script, "Replay the input steps of this file (see the README), then exit")
        ->excludes(shot);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 has a status of its own for each kind of usage error; they are all usage errors here.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }
    return Run(opts);
}
