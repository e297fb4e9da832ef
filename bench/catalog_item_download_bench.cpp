// A mod download through the item screen: from the download button's click to the file renamed into
// the data folder's Downloads/, against a content server in another process (so that its copy of the
// file is not counted here), with the engine's frames stepped on the main thread. Reports MB/s and the
// process's peak resident memory above its resident memory just before the click (the body goes to its
// file as it arrives, so the goal is at most 16 MB above, whatever the body's size).
//
//   catalog_item_download_bench --settings=FILE --data-dir=DIR [--source=PATH] [benchmark flags]
//       FILE is a player settings file naming the content server; PATH is the mod's path in the app
//       folder (default mods/big.mcpack). bench/scripts/item_download_vs_curl.sh runs it beside curl.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/host/host_services.h"
#include "engine/io/file_system.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "engine/net/curl_http_client.h"
#include "engine/ui/canvas.h"
#include "platform/desktop/desktop_host.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/scenes/item_view.h"
#include "src/scenes/ui_helpers.h"
#include "src/startup/app_settings.h"

namespace {

std::string gSettings;
std::string gDataDir;
std::string gSource = "mods/big.mcpack";

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// Resets the peak resident size to the current one.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

void StepUntil(engine::Engine& eng, const std::function<bool()>& done) {
    while (!done()) {
        eng.GetQueue().WaitForWork(std::chrono::milliseconds(5));
        eng.Step();
    }
}

void BM_ItemScreenDownload(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    eng.SetHttpClientFactory(engine::MakeCurlHttpClient);
    eng.SetFileJobRunnerFactory(engine::MakeThreadPoolFileJobRunner);
    eng.GetFiles().SetPersistentDataPath(gDataDir);
    platform::DesktopHost host = platform::RegisterDesktopHost(
        eng.GetHost().Bridge(), eng.GetLog(), [&eng] { return eng.GetFiles().PersistentDataPath(); });
    Plugins::Scripts::Dropbox::DropboxHelper::Configure(LoadAppSettings(gSettings).dropbox);
    engine::Task<void> init = Plugins::Scripts::Dropbox::DropboxHelper::Initialize();
    StepUntil(eng, [&] { return init.IsDone(); });

    eng.GetScenes().Register("bench", [](engine::Scene&) {});
    engine::Scene& scene = eng.GetScenes().LoadScene("bench");
    engine::SceneObject& canvas = scene.CreateRoot("Canvas");
    canvas.AddComponent<engine::Canvas>().SetReferenceResolution(ScenesVTX9::kReferenceResolution);
    engine::SceneObject& mainScreen =
        ScenesVTX9::Panel(canvas, "MainScreen", ScenesVTX9::kBackground).Owner();
    ItemScreenVTX9& screen = ScenesVTX9::BuildItemViewVTX9(scene, canvas, mainScreen).screen;
    eng.Step();

    MainDataVTX9 item;
    item.NameVTX9 = "Big";
    item.SourcePathVTX9 = gSource;
    item.InitVTX9();
    const std::string path = ItemScreenVTX9::GetLocalFileDestinationPathVTX9(gSource);
    uintmax_t size = 0;
    long peakAboveIdleKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        screen.OpenCategoryCardVTX9(&item);
        const long idleKb = StatusKb("VmRSS");
        const bool reset = ResetPeak();
        state.ResumeTiming();

        screen.OnDownloadButtonClickVTX9();
        StepUntil(eng, [&] { return screen.RunningRoutineCount() == 0; });

        state.PauseTiming();
        if (reset) {
            peakAboveIdleKb = std::max(peakAboveIdleKb, StatusKb("VmHWM") - idleKb);
        }
        std::error_code ec;
        size = std::filesystem::file_size(path, ec);
        if (ec || size == 0) {
            state.SkipWithError(("no file at " + path + " after the download").c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["body_MB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak_above_idle_MB"] = static_cast<double>(peakAboveIdleKb) / 1024;
    state.counters["peak_over_body"] =
        size ? static_cast<double>(peakAboveIdleKb) * 1024 / static_cast<double>(size) : 0;
}
BENCHMARK(BM_ItemScreenDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--settings=", 11) == 0) {
            gSettings = argv[i] + 11;
        } else if (std::strncmp(argv[i], "--data-dir=", 11) == 0) {
            gDataDir = argv[i] + 11;
        } else if (std::strncmp(argv[i], "--source=", 9) == 0) {
            gSource = argv[i] + 9;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (gSettings.empty() || gDataDir.empty()) {
        std::fprintf(stderr,
                     "catalog_item_download_bench: pass --settings=FILE and --data-dir=DIR "
                     "(bench/scripts/item_download_vs_curl.sh does)\n");
        return 2;
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
