// The desktop player: runs the catalog application in a window, or offscreen for machines without a
// display, against the endpoints named in a settings file.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "engine/app/engine.h"
#include "engine/async/task.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/host/desktop_host.h"
#include "engine/host/host_services.h"
#include "engine/host/push_client.h"
#include "engine/io/file_system.h"
#include "engine/ui/toast_overlay.h"
#include "engine/ui/ui_system.h"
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
};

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

bool ParseSize(const std::string& text, int& width, int& height) {
    char x = 0;
    char rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &rest) == 3 && (x == 'x' || x == 'X') &&
           width >= 64 && height >= 64 && width <= 8192 && height <= 8192;
}

int Run(const PlayerOptions& opts) {
    int width = 0;
    int height = 0;
    if (!ParseSize(opts.size, width, height)) {
        std::cerr << "mod-catalog: --size must look like 540x960 (64 to 8192 pixels each way), not \""
                  << opts.size << "\"\n";
        return 2;
    }

    AppSettings settings;
    try {
        settings = LoadAppSettings(opts.settings);
    } catch (const SettingsError& e) {
        std::cerr << "mod-catalog: " << e.what() << "\n";
        return 2;
    }

    std::string dataDir = opts.dataDir.empty() ? DefaultDataDir() : opts.dataDir;
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec || !std::filesystem::is_directory(dataDir)) {
        std::cerr << "mod-catalog: cannot create the data directory " << dataDir << ": " << ec.message()
                  << "\n";
        return 2;
    }

    engine::RealClock clock;
    engine::Engine engine(clock);
    engine.GetLog().AddSink(std::make_shared<engine::ConsoleSink>());
    if (!opts.logFile.empty()) {
        try {
            engine.GetLog().AddSink(std::make_shared<engine::FileSink>(opts.logFile));
        } catch (const std::exception& e) {
            std::cerr << "mod-catalog: " << e.what() << "\n";
            return 2;
        }
    }
    engine.GetFiles().SetPersistentDataPath(dataDir);

    engine::UiSystemOptions ui;
    ui.backEnd = opts.headless ? engine::RenderBackEnd::Offscreen : engine::RenderBackEnd::Window;
    ui.width = width;
    ui.height = height;
    std::unique_ptr<engine::UiSystem> uiSystem;
    try {
        uiSystem = std::make_unique<engine::UiSystem>(engine, ui);
    } catch (const std::exception& e) {
        std::cerr << "mod-catalog: " << e.what()
                  << (opts.headless ? "" : " (run with --headless where there is no display)") << "\n";
        return 1;
    }

    engine::HostServices& host = engine.GetHost();
    engine::DesktopHost desktop = engine::RegisterDesktopHost(
        host.Bridge(), engine.GetLog(), [&engine] { return engine.GetFiles().PersistentDataPath(); });
    engine::ToastOverlay toasts(engine);
    desktop.plugin->SetToastPresenter(&toasts);
    // The overlay dies before the engine (and the plugin it owns): unset it on every way out.
    struct PresenterReset {
        engine::DesktopPlugin& plugin;
        ~PresenterReset() { plugin.SetToastPresenter(nullptr); }
    } presenterReset{*desktop.plugin};
    host.SetPushClient(std::make_unique<engine::DesktopPushClient>());

    try {
        ConfigureCatalogApp(engine, settings);
    } catch (const std::exception& e) {
        std::cerr << "mod-catalog: " << e.what() << "\n";
        return 2;
    }
    engine.GetScenes().LoadScene(kSplashSceneNameVTX9);
    engine.GetLog().Info(
        "Player started: " + std::to_string(width) + "x" + std::to_string(height) + ", " +
        (opts.headless ? std::string("offscreen") : "window (" + uiSystem->DriverName() + ")") +
        ", data directory " + dataDir);

    int status = 0;
    bool shotTaken = false;
    while (!engine.QuitRequested()) {
        try {
            engine.RunFrame();
        } catch (...) {
            // The engine contains errors of components and waits; this is the last stop before terminate.
            engine.GetLog().Error("Unhandled error in a frame: " +
                                  engine::DescribeError(std::current_exception()));
        }
        if (!opts.screenshot.empty() && !shotTaken && engine.UnscaledTimeSinceStart() >= opts.after) {
            shotTaken = true;
            if (!uiSystem->SaveScreenshot(opts.screenshot)) {
                status = 1;  // the UI system has logged why
            }
            engine.Quit();
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    PlayerOptions opts;
    CLI::App app{"mod-catalog: a catalog of game add-ons, downloaded from a cloud app folder"};
    app.add_option("--settings", opts.settings, "Settings file (JSON; must be readable by its owner only)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option(
        "--data-dir", opts.dataDir,
        "Persistent data directory (default $XDG_DATA_HOME/mod-catalog or ~/.local/share/mod-catalog)");
    app.add_option("--size", opts.size, "Window or surface size, WxH")->capture_default_str();
    app.add_flag("--headless", opts.headless, "Render offscreen, without a window");
    auto* shot = app.add_option("--screenshot", opts.screenshot,
                                "Save the frame shown after --after seconds, then exit");
    app.add_option("--after", opts.after, "Seconds before --screenshot is taken")
        ->needs(shot)
        ->capture_default_str();
    app.add_option("--log", opts.logFile, "Also write every log line to this file");
    CLI11_PARSE(app, argc, argv);
    return Run(opts);
}
