// The home screen with a category of 10,000 items, on the offscreen renderer at 540 x 960, against the
// content server on loopback (each item its own picture path; the bytes are the sample pictures,
// 512 x 288, hard-linked into a temporary app folder).
//
//  - Opening the category: the opening itself (old cards released and destroyed, 10,000 cards created
//    and bound) and the next frame (their first-frame steps, the layout of the list, the render), and the
//    heap that the cards take without any texture. Goals: under 150 ms, under 4 KB a card.
//  - Leaving it for another category: the 10,000 cards released and destroyed. Same goal.
//  - One scroll event through the scroll view with every card listening: a move of 1 unit (each card
//    reads the content position and compares) and a move of 15 units back and forth (each card passes
//    the 10-unit rule and runs its visibility test). Goal: under 1 ms.
//  - Frames while flinging through the list (a flick every 24 frames, paced to 60 frames a second on the
//    real clock so that downloads arrive as they would): pictures downloading from the server and
//    decoding on the main thread, then the same path again with every picture in the disk cache. Median
//    and 99th percentile of whole engine frames, and the medians of their layout and draw as the engine
//    counts them (FrameStats). Goals: a median under 4 ms, a p99 under 8 ms.
//
//   catalog_home_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content_server.h"
#include "engine/app/engine.h"
#include "engine/core/frame_stats.h"
#include "engine/io/file_system.h"
#include "engine/ui/animator.h"
#include "engine/ui/canvas.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui_system.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/pictures/image_loader.h"
#include "src/scenes/home_view.h"
#include "src/scenes/ui_helpers.h"
#include "src/screens/card_loader.h"
#include "src/screens/category_button_obj.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/main_manager.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10000;
constexpr const char* kAppKey = "b3nch0k3y000001";
constexpr const char* kAppSecret = "b3nch0s3cr3t001";
constexpr const char* kRefreshToken = "bench_refresh_token_0000000000000000000000000000000000000000000000";

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// The app folder: a content document with an empty category and one of kItems items, and a picture per
// item.
class AppFolder {
  public:
    AppFolder() {
        std::vector<fs::path> samples;
        for (const auto& entry :
             fs::directory_iterator(std::string(MC_SOURCE_DIR) + "/samples/appfolder/images")) {
            samples.push_back(entry.path());
        }
        std::sort(samples.begin(), samples.end());
        fs::create_directories(dir_.Path() / "images");
        content_ = R"({"fgly23hy": {"Empty": [], "Big": [)";
        for (int i = 0; i < kItems; ++i) {
            const fs::path& sample = samples[static_cast<size_t>(i) % samples.size()];
            std::string n = std::to_string(i);
            std::string picture = "images/p" + n + sample.extension().string();
            fs::create_hard_link(sample, dir_.Path() / picture);
            content_ += std::string(i ? "," : "") + R"({"x98alg1_": "Castle pack )" + n +
                        R"(: towers, walls and a moat", "r5h7l79mhj": ")" + picture +
                        R"(", "7rg89xwj7": "mods/p)" + n + R"(.mcaddon", "new": )" +
                        (i % 7 == 0 ? "true" : "false") + "}";
        }
        content_ += "]}}";
    }
    const fs::path& Path() const { return dir_.Path(); }
    const std::string& Content() const { return content_; }

  private:
    testing_support::TempDir dir_;
    std::string content_;
};

AppFolder& Folder() {
    static AppFolder folder;  // built once for all benchmarks of this run
    return folder;
}

// The home view in a scene of its own, fed the catalog directly; an item screen object that can be shown
// to keep the cards from loading.
class Rig {
  public:
    Rig() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        contentserver::Options options;
        options.log = [](std::string_view) {
        };
        server_ = std::make_unique<contentserver::Server>(
            Folder().Path(), contentserver::Credentials{kAppKey, kAppSecret, kRefreshToken}, options);
        server_->Start();
        Plugins::Scripts::Dropbox::DropboxHelper::Configure(
            {kAppKey, kAppSecret, kRefreshToken, server_->BaseUrl(), server_->BaseUrl()});
        DetailedScreenVTX9::ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9();
        t_->GetFiles().SetPersistentDataPath(data_.Path().string());
        ui_ = std::make_unique<engine::UiSystem>(t_.Get(), engine::UiSystemOptions{});
        engine::Task<void> init = Plugins::Scripts::Dropbox::DropboxHelper::Initialize();
        t_.RunUntil([&] { return init.IsDone(); });

        engine::Scene& scene = t_.Scene();
        engine::SceneObject& canvas = scene.CreateRoot("Canvas");
        canvas.AddComponent<engine::Canvas>().SetReferenceResolution(ScenesVTX9::kReferenceResolution);
        engine::SceneObject& scripts = scene.CreateRoot("Scripts");
        scripts.SetActive(false);
        auto& manager = scripts.AddComponent<MainManagerVTX9>();
        home_ = &scripts.AddComponent<HomeScreenManagerVTX9>();
        manager.homeScreenManagerVTX9 = home_;
        view_ = BuildHomeViewVTX9(scene, canvas, *home_);
        itemScreen_ = &scene.CreateRoot("ItemScreen");
        home_->itemScreenAnimVTX9 = &itemScreen_->AddComponent<engine::Animator>();
        itemScreen_->SetActive(false);
        scripts.SetActive(true);
        home_->InitWithJsonsVTX9(Folder().Content(), R"({"texts_list": []})");
        t_.StepFrames(2);
    }
    ~Rig() { DetailedScreenVTX9::ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9(); }

    CategoryButtonObjVTX9& Chip(size_t i) {
        return *view_.categoriesContent->Owner().Child(i).GetComponent<CategoryButtonObjVTX9>();
    }
    void Open(size_t chip) { home_->OpenCategoryScrollVTX9(Chip(chip)); }
    size_t Cards() const { return home_->instantiatedCardsVTX9.size(); }

    // Runs frames (bounded by real time) until no card's indicator shows.
    bool LoadsSettled() {
        return t_.RunUntil([&] {
            for (auto& ref : home_->instantiatedCardsVTX9) {
                CardLoaderVTX9* card = ref.Get();
                if (card && card->screenImageVTX9->preloaderVTX9->ActiveSelf()) {
                    return false;
                }
            }
            return true;
        });
    }

    testing_support::TestEngine t_;
    testing_support::TempDir data_;
    std::unique_ptr<contentserver::Server> server_;
    std::unique_ptr<engine::UiSystem> ui_;
    HomeScreenManagerVTX9* home_ = nullptr;
    HomeViewVTX9 view_;
    engine::SceneObject* itemScreen_ = nullptr;
};

void BM_OpenCategoryOf10000Cards(benchmark::State& state) {
    Rig rig;
    rig.itemScreen_->SetActive(true);  // no picture loads: the cards alone
    double bytesPerCard = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Open(0);
        rig.t_.StepFrames(1);
        size_t before = HeapInUse();
        state.ResumeTiming();
        rig.Open(1);
        rig.t_.StepFrames(1);
        state.PauseTiming();
        bytesPerCard = static_cast<double>(HeapInUse() - before) / kItems;
        state.ResumeTiming();
    }
    if (rig.Cards() != kItems) {
        state.SkipWithError("the category did not open with every card");
    }
    state.counters["bytes_per_card"] = bytesPerCard;
    state.counters["goal_ms"] = 150;
    state.counters["goal_bytes_per_card"] = 4096;
}
BENCHMARK(BM_OpenCategoryOf10000Cards)->Unit(benchmark::kMillisecond)->Iterations(10);

// Leaving the category: another one opens, and the 10,000 cards are released and destroyed at the end of
// that frame.
void BM_LeaveCategoryOf10000Cards(benchmark::State& state) {
    Rig rig;
    rig.itemScreen_->SetActive(true);  // no picture loads: the cards alone
    for (auto _ : state) {
        state.PauseTiming();
        rig.Open(1);
        rig.t_.StepFrames(1);
        state.ResumeTiming();
        rig.Open(0);
        rig.t_.StepFrames(1);
    }
    state.counters["goal_ms"] = 150;
}
BENCHMARK(BM_LeaveCategoryOf10000Cards)->Unit(benchmark::kMillisecond)->Iterations(10);

// Argument: the move in layout units, back and forth.
void BM_OneScrollEventAcross10000Cards(benchmark::State& state) {
    Rig rig;
    rig.Open(1);
    rig.t_.StepFrames(1);
    rig.view_.cardList->SetVerticalNormalizedPosition(0.5f);
    rig.t_.RunFor(0.1);  // the refresh after the opening
    rig.LoadsSettled();
    const float pixels = static_cast<float>(state.range(0)) * 0.75f;  // 0.75 px a unit at 540 x 960
    float sign = 1;
    for (auto _ : state) {
        rig.view_.cardList->DragBy({0, pixels * sign});
        sign = -sign;
    }
    state.counters["cards"] = static_cast<double>(rig.Cards());
    state.counters["goal_ms"] = 1;
}
BENCHMARK(BM_OneScrollEventAcross10000Cards)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);

struct FlingResult {
    std::vector<double> frames;
    std::vector<double> layouts;  // the engine's own figures of each frame's layout and draw
    std::vector<double> draws;
    size_t loaded = 0;
    size_t scrollEvents = 0;  // the list's value-changed events, each checked by every card
};

// One flick every 24 frames for `frames` frames, paced to 60 frames a second of real time.
FlingResult Fling(Rig& rig, int frames) {
    FlingResult result;
    engine::UiSystem& ui = *rig.ui_;
    size_t events = 0;
    const uint64_t counting = rig.view_.cardList->ValueChanged().AddListener([&](engine::Vec2) { ++events; });
    const auto period = std::chrono::microseconds(16667);
    for (int f = 0; f < frames; ++f) {
        int phase = f % 24;
        if (phase == 0) {
            ui.PointerDown(270, 150);
        } else if (phase <= 5) {
            ui.PointerMove(270, 150 + 110.0f * phase);
        } else if (phase == 6) {
            ui.PointerUp(270, 700);
        }
        auto start = Clock::now();
        rig.t_.StepFrames(1);
        auto took = Clock::now() - start;
        result.frames.push_back(Ms(took));
        result.layouts.push_back(rig.t_.Get().LastFrameStats().layoutMs);
        result.draws.push_back(rig.t_.Get().LastFrameStats().drawMs);
        if (took < period) {
            std::this_thread::sleep_for(period - took);
        }
    }
    for (auto& ref : rig.home_->instantiatedCardsVTX9) {
        CardLoaderVTX9* card = ref.Get();
        result.loaded += card && card->screenImageVTX9->ImageVTX9()->HasTexture() ? 1 : 0;
    }
    rig.view_.cardList->ValueChanged().RemoveListener(counting);
    result.scrollEvents = events;
    return result;
}

void Report(benchmark::State& state, const FlingResult& result) {
    const std::vector<double>& frames = result.frames;
    const size_t loaded = result.loaded;
    state.counters["slowest_frame_index"] =
        static_cast<double>(std::max_element(frames.begin(), frames.end()) - frames.begin());
    const engine::MillisecondSpread spread = engine::SpreadOf(frames);
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["median_ms"] = spread.median;
    state.counters["p99_ms"] = spread.p99;
    state.counters["max_ms"] = spread.max;
    state.counters["pictures_shown"] = static_cast<double>(loaded);
    state.counters["scroll_events_per_frame"] =
        static_cast<double>(result.scrollEvents) / static_cast<double>(result.frames.size());
    state.counters["layout_median_ms"] = engine::SpreadOf(result.layouts).median;
    state.counters["draw_median_ms"] = engine::SpreadOf(result.draws).median;
    state.counters["goal_median_ms"] = 4;
    state.counters["goal_p99_ms"] = 8;
}

// Argument 0: every picture downloads from the server; 1: every picture is in the disk cache.
void BM_FlingFramesThrough10000Cards(benchmark::State& state) {
    constexpr int kFrames = 600;
    for (auto _ : state) {
        Rig rig;
        rig.Open(1);
        rig.t_.RunFor(0.1);
        rig.LoadsSettled();
        if (state.range(0) == 1) {
            Fling(rig, kFrames);  // fills the cache along the same path
            rig.LoadsSettled();
            rig.Open(1);  // releases every texture; the list back at its top
            rig.t_.RunFor(0.1);
            rig.LoadsSettled();
        }
        FlingResult result = Fling(rig, kFrames);
        state.SetIterationTime(0.001);
        Report(state, result);
    }
}
BENCHMARK(BM_FlingFramesThrough10000Cards)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
