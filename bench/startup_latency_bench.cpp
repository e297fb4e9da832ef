// Time from the catalog scene's first frame to the first frame that draws the category names, against
// the content server on loopback with the same latency on every request (50 ms by default), at 60
// frames per second on the real clock, with the offscreen UI. The frames are the engine's own paced
// frames (Engine::RunFrame, as the player runs them), so a completion posted while the loop sleeps is
// seen at once. The start-up waits for the token alone, then for both documents together; with HTTP
// polled once per frame each round trip is seen in the frame after it ends, so the floor is
// 2 x latency + 3 frames. Two catalogs: the sample app folder, and one of 10,000 items made here.
//
//   startup_latency_bench [--latency-ms=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content_server.h"
#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "engine/net/curl_http_client.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "platform/desktop/desktop_loop.h"
#include "src/scenes/catalog_app.h"
#include "tests/support/harness.h"

namespace {

int gLatencyMs = 50;
constexpr const char* kKey = "q7w3e9r1t5y2u8i";
constexpr const char* kSecret = "z4x8c2v6b1n9m3l";
constexpr const char* kRefresh = "Rf_4kT9pQ2mX7vB3nL8sD1wE6yU0iO5aH_jK3gF7cV2bN9mZ4xQ8rT1eY6uI0pLs";
const std::vector<std::string> kCategories = {"Mobs", "Maps", "Addons", "Textures", "Seeds"};

namespace fs = std::filesystem;

// The sample app folder with its content document replaced by `items` items over the sample's
// categories, pictures taken in turn from the sample's.
void MakeCatalog(const fs::path& folder, int items) {
    const fs::path sample = fs::path(MC_SOURCE_DIR) / "samples/appfolder";
    fs::copy(sample, folder, fs::copy_options::recursive);
    std::vector<std::string> pictures;
    for (const auto& entry : fs::directory_iterator(sample / "images")) {
        pictures.push_back("images/" + entry.path().filename().string());
    }
    std::ofstream out(folder / "content.json", std::ios::trunc);
    out << "{\"fgly23hy\":{";
    for (size_t c = 0; c < kCategories.size(); ++c) {
        out << (c ? "," : "") << '"' << kCategories[c] << "\":[";
        int perCategory = items / static_cast<int>(kCategories.size());
        for (int i = 0; i < perCategory; ++i) {
            size_t n = c * static_cast<size_t>(perCategory) + static_cast<size_t>(i);
            out << (i ? "," : "") << "{\"x98alg1_\":\"Generated mod " << n
                << "\",\"r49\":\"A generated description for the mod number " << n << ".\",\"r5h7l79mhj\":\""
                << pictures[n % pictures.size()] << "\",\"7rg89xwj7\":\"mods/generated/" << n << ".mcaddon\""
                << (n % 7 == 0 ? ",\"new\":true" : "") << "}";
        }
        out << "]";
    }
    out << "}}";
}

// Every category name is the text of some live text on screen, whichever screen draws them.
bool CategoriesShown(engine::Engine& eng) {
    engine::Scene* scene = eng.GetScenes().ActiveScene();
    if (!scene) {
        return false;
    }
    std::set<std::string> missing(kCategories.begin(), kCategories.end());
    for (size_t r = 0; r < scene->RootCount() && !missing.empty(); ++r) {
        for (engine::Text* text : scene->Root(r).GetComponentsInChildren<engine::Text>()) {
            if (text->IsEnabledInActiveObject()) {
                missing.erase(text->GetText());
            }
        }
    }
    return missing.empty();
}

// Passes the frame through to the UI and notes the time of the first render that shows the names.
class Watch final : public engine::FrameHooks {
  public:
    Watch(engine::Engine& eng, engine::UiSystem& ui) : eng_(eng), ui_(ui) {}
    void ProcessInput() override { ui_.ProcessInput(); }
    void PrepareNextFrame() override { ui_.PrepareNextFrame(); }
    void LayoutAndRender() override {
        ui_.LayoutAndRender();
        auto now = eng_.GetClock().Now();
        if (!shownAt && CategoriesShown(eng_)) {
            shownAt = now;
            frames = eng_.FrameCount() + 1;
        }
    }
    std::optional<engine::Clock::Duration> shownAt;
    uint64_t frames = 0;

  private:
    engine::Engine& eng_;
    engine::UiSystem& ui_;
};

void Run(benchmark::State& state, const std::string& appFolder) {
    contentserver::Options options;
    options.log = [](std::string_view) {
    };
    contentserver::Server server(appFolder, {kKey, kSecret, kRefresh}, options);
    server.Start();
    contentserver::Fault fault;
    fault.pattern = "*";
    fault.latency = std::chrono::milliseconds(gLatencyMs);
    server.SetFault(fault);
    AppSettings settings;
    settings.dropbox = {kKey, kSecret, kRefresh, server.BaseUrl(), server.BaseUrl()};

    testing_support::TempDir data;
    double frames = 0;
    for (auto _ : state) {
        engine::RealClock clock;
        engine::Engine eng(clock);
        eng.SetHttpClientFactory(engine::MakeCurlHttpClient);
        eng.SetFileJobRunnerFactory(engine::MakeThreadPoolFileJobRunner);
        engine::UiSystem ui(eng, {});
        Watch watch(eng, ui);
        eng.SetFrameHooks(&watch);
        eng.GetFiles().SetPersistentDataPath(data.Path().string());
        ConfigureCatalogApp(eng, settings);
        eng.GetScenes().LoadScene(kCatalogSceneNameVTX9);
        platform::DesktopLoop loop(eng, &ui);

        const auto first = clock.Now();
        const auto deadline = first + std::chrono::seconds(10);
        while (!watch.shownAt) {
            if (clock.Now() > deadline) {
                state.SkipWithError("the category names did not appear within 10 s");
                return;
            }
            eng.Step();
            loop.WaitForNextFrame();
        }
        state.SetIterationTime(std::chrono::duration<double>(*watch.shownAt - first).count());
        frames = static_cast<double>(watch.frames);
        eng.SetFrameHooks(&ui);
    }
    state.counters["frames"] = frames;
    state.counters["goal_ms"] = 2.0 * gLatencyMs + 3.0 * 1000.0 / 60.0;
}

void BM_CatalogSceneToCategoryNames_Sample(benchmark::State& state) {
    Run(state, std::string(MC_SOURCE_DIR) + "/samples/appfolder");
}

void BM_CatalogSceneToCategoryNames_10000Items(benchmark::State& state) {
    testing_support::TempDir folder;
    MakeCatalog(folder.Path() / "app", 10000);
    Run(state, (folder.Path() / "app").string());
}

BENCHMARK(BM_CatalogSceneToCategoryNames_Sample)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);
BENCHMARK(BM_CatalogSceneToCategoryNames_10000Items)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--latency-ms=", 13) == 0) {
            gLatencyMs = std::atoi(argv[i] + 13);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
