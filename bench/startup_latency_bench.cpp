// Time from the catalog scene's first frame to the frame that draws the category names, against the
// content server on loopback with the same latency on every request (50 ms by default), at 60 frames
// per second on the real clock, with the offscreen UI. The start-up waits for the token alone, then for
// both documents together, so the goal is 2 x latency + 4 frames.
//
//   startup_latency_bench [--latency-ms=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "content_server.h"
#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "engine/ui/ui_system.h"
#include "src/scenes/catalog_app.h"
#include "tests/support/harness.h"

namespace {

int gLatencyMs = 50;
constexpr const char* kKey = "q7w3e9r1t5y2u8i";
constexpr const char* kSecret = "z4x8c2v6b1n9m3l";
constexpr const char* kRefresh = "Rf_4kT9pQ2mX7vB3nL8sD1wE6yU0iO5aH_jK3gF7cV2bN9mZ4xQ8rT1eY6uI0pLs";

bool CategoriesShown(engine::Engine& eng) {
    engine::Scene* scene = eng.GetScenes().ActiveScene();
    engine::SceneObject* list = scene ? scene->Find("Canvas/MainScreen/CategoryBar/Content") : nullptr;
    return list && list->ActiveInHierarchy() && list->ChildCount() > 0;
}

void BM_CatalogSceneToCategoryNames(benchmark::State& state) {
    contentserver::Options options;
    options.log = [](std::string_view) {
    };
    contentserver::Server server(std::string(MC_SOURCE_DIR) + "/samples/appfolder", {kKey, kSecret, kRefresh},
                                 options);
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
        engine::UiSystem ui(eng, {});
        eng.GetFiles().SetPersistentDataPath(data.Path().string());
        ConfigureCatalogApp(eng, settings);
        eng.GetScenes().LoadScene(kCatalogSceneNameVTX9);

        const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
        const auto first = clock.Now();
        const auto deadline = first + std::chrono::seconds(10);
        int steps = 0;
        for (;;) {
            const auto start = clock.Now();
            eng.Step();
            ++steps;
            if (CategoriesShown(eng)) {
                break;
            }
            if (start > deadline) {
                state.SkipWithError("the category names did not appear within 10 s");
                return;
            }
            clock.SleepFor(start + period - clock.Now());
        }
        state.SetIterationTime(std::chrono::duration<double>(clock.Now() - first).count());
        frames = steps;
    }
    state.counters["frames"] = frames;
    state.counters["goal_ms"] = 2.0 * gLatencyMs + 4.0 * 1000.0 / 60.0;
}
BENCHMARK(BM_CatalogSceneToCategoryNames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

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
