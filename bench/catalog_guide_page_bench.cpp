// Opening the guide page as the catalog scene builds it: activation destroys the previous paragraphs and
// instantiates one per guide text, then one frame lays the column out and draws it offscreen at
// 540 x 960. Nothing is pooled, so the cost grows with the number of paragraphs; this measures by how
// much (a guide of 10 is typical, 1000 a stress case).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/io/file_system.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "engine/ui/ui_system.h"
#include "nlohmann/json.hpp"
#include "src/scenes/guide_view.h"
#include "src/scenes/popup_view.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/main_manager.h"

namespace {

std::string GuideJson(int paragraphs) {
    nlohmann::json texts = nlohmann::json::array({"How to install mods"});
    for (int i = 0; i < paragraphs; ++i) {
        texts.push_back(i % 5 == 4 ? std::string()
                                   : "Step " + std::to_string(i + 1) +
                                         ": open the downloaded file with the game, then switch the pack on "
                                         "in the world's settings.");
    }
    return nlohmann::json{{"texts_list", texts}}.dump();
}

void BM_OpenGuidePage(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    eng.SetFileJobRunnerFactory(engine::MakeThreadPoolFileJobRunner);
    eng.GetFiles().SetPersistentDataPath("/data/mod-catalog");
    engine::UiSystem ui(eng, {});
    eng.GetScenes().Register("bench", [](engine::Scene&) {});
    engine::Scene& scene = eng.GetScenes().LoadScene("bench");
    engine::SceneObject& overlay = ScenesVTX9::BuildOverlayCanvasVTX9(scene);
    ScenesVTX9::GuideViewVTX9 guide = ScenesVTX9::BuildGuideViewVTX9(overlay);
    engine::SceneObject& scripts = scene.CreateRoot("Scripts");
    scripts.SetActive(false);
    auto& manager = scripts.AddComponent<MainManagerVTX9>();
    auto& home = scripts.AddComponent<HomeScreenManagerVTX9>();
    manager.homeScreenManagerVTX9 = &home;
    home.mainScreenVTX9 = &overlay.CreateChild("MainScreen");
    home.bottomMenuPanelVTX9 = &overlay.CreateChild("BottomMenu");
    scripts.SetActive(true);
    home.InitWithJsonsVTX9(R"({"fgly23hy": {}})", GuideJson(static_cast<int>(state.range(0))));
    eng.Step();

    for (auto _ : state) {
        guide.page.SetActive(true);
        eng.Step();
        state.PauseTiming();
        guide.page.SetActive(false);
        eng.Step();
        state.ResumeTiming();
    }
    state.counters["paragraphs"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_OpenGuidePage)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
