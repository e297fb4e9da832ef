// The web edition: the catalog application in a browser's page. The page (platform/web/site) has
// fetched the fonts and the settings and read the data folder back from the browser's storage before
// this runs; main sets the app up and returns, and the browser's animation frames run it from then on
// (platform/web/web_loop.h). The app lives as long as the page.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "engine/app/engine.h"
#include "engine/async/main_queue.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gfx/keys.h"
#include "engine/host/host_services.h"
#include "engine/io/file_system.h"
#include "engine/io/main_thread_file_job_runner.h"
#include "engine/net/fetch_http_client.h"
#include "engine/ui/back_input.h"
#include "engine/ui/toast_overlay.h"
#include "engine/ui/ui_system.h"
#include "platform/desktop/desktop_push_client.h"
#include "platform/web/web_console_sink.h"
#include "platform/web/web_frame_stats.h"
#include "platform/web/web_host.h"
#include "platform/web/web_loop.h"
#include "src/scenes/catalog_app.h"
#include "src/startup/app_settings.h"
#include "src/web_script.h"

namespace {

// clang-format off
// The settings the page fetched, handed over once (the page forgets them): the text, or why there is none.
EM_JS(char*, mc_take_settings, (int wantError), {
    const got = Module.mcSettings || {error: "settings.json was not fetched"};
    const text = wantError ? (got.error || "") : (got.text || "");
    if (!wantError) {
        delete Module.mcSettings;
    }
    const size = lengthBytesUTF8(text) + 1;
    const at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
});
EM_JS(char*, mc_page_host, (), {
    const text = location.host;
    const size = lengthBytesUTF8(text) + 1;
    const at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
});
EM_JS(int, mc_wants_frame_stats, (), {
    return new URLSearchParams(location.search).has("frame-stats") ? 1 : 0;
});
EM_JS(void, mc_persist, (), {
    if (typeof mcPersist === "function") {
        mcPersist();
    }
});
EM_JS(void, mc_canvas_css_size, (int* width, int* height), {
    const canvas = Module.canvas;
    HEAP32[width >> 2] = Math.max(64, Math.round(canvas.clientWidth || innerWidth));
    HEAP32[height >> 2] = Math.max(64, Math.round(canvas.clientHeight || innerHeight));
});
// The page's history follows the screens that going back closes: one entry each (pushed as one opens,
// taken back as one closes by its own button), so that the browser's back button and a phone's Back
// gesture close the top screen; with none open they leave the page. A popstate of the user's asks the
// app for one back intent (mc_history_back); one of the page's own going back is only counted.
EM_JS(void, mc_history_start, (void* app), {
    const history_ = {app: app, entries: 0, ownBacks: 0};
    Module.mcHistory = history_;
    // A reload starts on home whatever entry it reloaded: this one is the app's base from now on.
    history.replaceState({mcDepth: 0}, "");
    addEventListener("popstate", (event) => {
        const depth = (event.state && event.state.mcDepth) || 0;
        if (history_.ownBacks > 0) {
            history_.ownBacks -= 1;
            return;
        }
        if (depth < history_.entries) {
            history_.entries = depth;
            _mc_history_back(history_.app);
        }
    });
});
EM_JS(void, mc_history_follow, (int screens), {
    const history_ = Module.mcHistory;
    if (!history_ || history_.ownBacks > 0) {
        return;  // the page's own going back is under way: look again after it
    }
    while (history_.entries < screens) {
        history_.entries += 1;
        history.pushState({mcDepth: history_.entries}, "");
    }
    if (history_.entries > screens) {
        history_.ownBacks += 1;
        history.go(screens - history_.entries);
        history_.entries = screens;
    }
});
// A fallback font a text needs: fetched from the site's fonts/ folder into the module's file system at
// the path asked for; the module hears of its arrival, or of its failure, through mc_font_arrived.
EM_JS(void, mc_fetch_font, (void* request, const char* pathText), {
    const path = UTF8ToString(pathText);
    const name = path.substring(path.lastIndexOf("/") + 1);
    fetch("fonts/" + encodeURIComponent(name))
        .then((response) => {
            if (!response.ok) {
                throw new Error("HTTP " + response.status);
            }
            return response.arrayBuffer();
        })
        .then((bytes) => FS.writeFile(path, new Uint8Array(bytes)))
        .catch((error) => console.warn("cannot fetch the font " + name + ": " + error.message))
        .finally(() => _mc_font_arrived(request));
});
// clang-format on

std::string TakeString(char* text) {
    std::string out = text;
    std::free(text);
    return out;
}

constexpr const char* kDataPath = "/data";
constexpr const char* kNoPushInBrowser =
    "push notifications are not available in a browser: the web edition has no push service";

// The settings as the page fetched them, with the browser's own refusals; the reason when refused.
std::optional<std::string> ReadSettings(engine::Log& log, AppSettings& out) {
    if (std::string error = TakeString(mc_take_settings(1)); !error.empty()) {
        return error;
    }
    try {
        out = ParseAppSettings(TakeString(mc_take_settings(0)), "settings.json");
    } catch (const SettingsError& e) {
        return std::string(e.what());
    }
    if (auto refusal = BrowserSettingsRefusal(out, TakeString(mc_page_host()), "settings.json")) {
        return refusal;
    }
    if (!out.CaFile.empty()) {
        log.Warning(
            "settings.json: CaFile is ignored in a browser, which trusts only its own certificate "
            "authorities");
        out.CaFile.clear();
    }
    return std::nullopt;
}

struct WebApp;
// A font fetch under way: which app asked for which file.
struct FontRequest {
    WebApp* app;
    std::string path;
};

// Everything the page's app owns, in the order it is torn down (never, in practice: the page goes first).
struct WebApp {
    engine::RealClock clock;
    engine::Engine engine{clock};
    std::unique_ptr<engine::UiSystem> ui;
    std::unique_ptr<engine::ToastOverlay> toasts;
    std::optional<platform::DesktopHost> host;
    std::unique_ptr<WebScript> script;  // the address's ?script=NAME
    std::unique_ptr<platform::WebLoop> loop;
    std::unique_ptr<platform::WebFrameStats> frameStats;
    std::optional<std::string> shownFailure;

    // A page has no exit status: the loading view's failure goes to the console in the desktop's words,
    // once each time the view comes to show one.
    void ReportStartUpFailure() {
        std::optional<std::string> failure = CatalogStartUpFailureVTX9(engine);
        if (failure && failure != shownFailure) {
            engine.GetLog().Error("The catalog could not be loaded: " + *failure);
        }
        shownFailure = std::move(failure);
    }

    // After each frame: the history as many entries deep as there are screens that going back closes.
    void FollowScreensInHistory() {
        if (engine::Scene* scene = engine.GetScenes().ActiveScene()) {
            mc_history_follow(static_cast<int>(engine::BackHandlerCount(*scene)));
        }
    }

    // The browser went back: the back intent the Back key gives, in the next frame's input step. Posted,
    // so that a resting page wakes for it.
    void Back() {
        engine.GetQueue().Post([this] {
            if (std::optional<int> back = engine::KeyCodeNamed("Back")) {
                ui->Key(*back);
            }
        });
    }

    // A fetched font is there (or will never be): posted, so that a resting page wakes and lays its texts
    // out again.
    void FontArrived(std::string path) {
        engine.GetQueue().Post([this, path = std::move(path)] { ui->Fonts().FontFileArrived(path); });
    }

    void AfterFrame() {
        ReportStartUpFailure();
        FollowScreensInHistory();
        if (script) {
            script->AfterFrame();
        }
    }

    void Start() {
        engine.GetLog().AddSink(std::make_shared<platform::WebConsoleSink>());
        engine.SetHttpClientFactory(engine::MakeFetchHttpClient);
        engine.SetFileJobRunnerFactory([](engine::MainQueue& queue) {
            return std::make_unique<engine::MainThreadFileJobRunner>(queue, [] { mc_persist(); });
        });
        engine.GetFiles().SetPersistentDataPath(kDataPath);

        engine::UiSystemOptions options;
        options.backEnd = engine::RenderBackEnd::Window;
        mc_canvas_css_size(&options.width, &options.height);
        options.windowTitle = "Mod catalog";
        ui = std::make_unique<engine::UiSystem>(engine, options);
        ui->Fonts().SetFontFetcher([this](const std::string& path) {
            mc_fetch_font(new FontRequest{this, path}, path.c_str());
        });

        engine::HostServices& services = engine.GetHost();
        host.emplace(platform::RegisterWebHost(services.Bridge(), engine.GetLog(), [this] {
            return engine.GetFiles().RequirePersistentDataPath("the host's data path");
        }));
        toasts = std::make_unique<engine::ToastOverlay>(engine);
        host->plugin->SetToastPresenter(toasts.get());
        services.SetPushClient(std::make_unique<platform::DesktopPushClient>(kNoPushInBrowser));

        AppSettings settings;
        if (auto refusal = ReadSettings(engine.GetLog(), settings)) {
            engine.GetLog().Error("The settings were refused: " + *refusal);
            ConfigureRefusedCatalogApp(engine, *refusal);
        } else {
            ConfigureCatalogApp(engine, settings);
        }
        engine.GetScenes().LoadScene(kSplashSceneNameVTX9);
        const engine::Vec2 screen = ui->ScreenSize();
        engine.GetLog().Info(
            "Player started: " + std::to_string(options.width) + "x" + std::to_string(options.height) + " (" +
            std::to_string(static_cast<int>(screen.x)) + "x" + std::to_string(static_cast<int>(screen.y)) +
            " pixels), page (" + ui->DriverName() + "), data directory " + kDataPath);
        mc_history_start(this);
        loop = std::make_unique<platform::WebLoop>(engine, ui.get(), [this] { AfterFrame(); });
        if (mc_wants_frame_stats()) {
            frameStats = std::make_unique<platform::WebFrameStats>(engine.GetLog());
            loop->SetFrameStats(frameStats.get());
        }
        // A script's frames are summed up before its end line, which a driver waits for.
        script = WebScript::Start(engine, *ui, [this] {
            if (frameStats) {
                frameStats->Summary();
            }
        });
        loop->Start();
    }
};

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void mc_history_back(void* app) {
    static_cast<WebApp*>(app)->Back();
}

extern "C" EMSCRIPTEN_KEEPALIVE void mc_font_arrived(void* request) {
    std::unique_ptr<FontRequest> r(static_cast<FontRequest*>(request));
    r->app->FontArrived(std::move(r->path));
}

int main() {
    // Owned by the page: nothing tears a page's app down, the tab's end takes it all.
    auto* app = new WebApp;
    try {
        app->Start();
    } catch (const std::exception& e) {
        app->engine.GetLog().Error(std::string("The web edition could not start: ") + e.what());
    }
    return 0;
}
