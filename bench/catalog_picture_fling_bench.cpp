// A fling through a category of 120 items whose pictures are phone-sized (2400 x 1080 PNGs and
// 1920 x 1080 JPEGs), the whole player on the offscreen renderer at 540 x 960 against a content server in
// another process, with a cold picture cache: the frame times (every frame's whole Engine::Step, paced to
// 60 frames a second on the real clock) and the process's peak resident memory. Goals: no frame over
// 33 ms, a p99 under 16.7 ms, a peak under 150 MB.
//
//   catalog_picture_fling_bench --make-folder=DIR      writes the app folder (once; takes a while)
//   catalog_picture_fling_bench --settings=FILE --data-dir=DIR [benchmark flags]
//       FILE: player settings naming the content server; DIR: an empty data folder (a cold cache).
//       bench/scripts/picture_fling.sh runs both, for one build or a build and a baseline.
#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/core/frame_stats.h"
#include "engine/host/host_services.h"
#include "engine/io/file_system.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "engine/net/curl_http_client.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_system.h"
#include "platform/desktop/desktop_host.h"
#include "platform/desktop/desktop_push_client.h"
#include "src/scenes/catalog_app.h"
#include "src/screens/card_loader.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/app_settings.h"
#include "src/startup/main_manager.h"
#include "tests/support/image_encode.h"
#if __has_include("engine/gfx/image_decoder.h")
#include "engine/gfx/image_decoder.h"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both modes rely on this count: it sets how many pictures are written, and the benchmark starts
// flinging only once exactly this many cards exist. A folder made with another value has to be
// made again.
constexpr int kItems = 120;
std::string gSettings;
std::string gDataDir;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The main thread's processor time: a frame much longer than its processor time waited (for the
// scheduler on a busy machine, or for a lock).
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Matches the start of a line with the colon included, so a key cannot match a longer name that
// begins with it. strtol skips the padding before the number and stops at the unit. A key that is
// not found gives -1.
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

// A phone screenshot's worth of content: gradients, bands and grain, different for each seed.
std::vector<uint8_t> Screenshot(int w, int h, unsigned seed) {
    // The cast comes first so that the product is computed in size_t. A 2400 x 1080 picture takes
    // 10,368,000 bytes here.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    // Unsigned arithmetic wraps, so every seed gives a fixed sequence and the same index yields
    // the same picture on each run. Seed 0 starts from state 1.
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 19, because the low bits of such a generator repeat after short
            // periods. The result lies between -8 and 7.
            int grain = static_cast<int>((state >> 16) & 15) - 8;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // Grain can push the gradient out of the byte range, hence the clamp: at x = 0 a grain
            // of -8 would give -8, and at x = 2399 of 2400 the gradient is 254, so a grain of 7
            // would give 261.
            p[0] = static_cast<uint8_t>(std::clamp((x * 255) / w + grain, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp((y * 255) / h + grain, 0, 255));
            // Diagonal bands from 40-pixel steps, shifted by the seed, with values 0 to 224. At x
            // = 100, y = 50 and seed 3 the sum is 2 + 1 + 3 = 6, which gives 192.
            p[2] = static_cast<uint8_t>(((x / 40 + y / 40 + static_cast<int>(seed)) % 8) * 32);
            p[3] = 255;
        }
    }
    return rgba;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int MakeFolder(const fs::path& dir) {
    const fs::path guide = fs::path(MC_SOURCE_DIR) / "samples/appfolder/guide.json";
    fs::create_directories(dir / "images");
    fs::copy_file(guide, dir / "guide.json", fs::copy_options::overwrite_existing);
    std::string content = R"({"fgly23hy": {"Phone": [)";
    for (int i = 0; i < kItems; ++i) {
        const bool png = i % 2 == 0;
        const std::string picture = "images/shot" + std::to_string(i) + (png ? ".png" : ".jpg");
        // A picture that already exists is kept, so a second run skips the slow encoding. After a
        // change to Screenshot or to the sizes, the old pictures must be deleted first, or they
        // stay in use.
        if (!fs::exists(dir / picture)) {
            const int w = png ? 2400 : 1920, h = 1080;
            std::vector<uint8_t> rgba = Screenshot(w, h, static_cast<unsigned>(i));
            WriteFile(dir / picture, png ? testing_support::EncodePng(w, h, rgba)
                                         : testing_support::EncodeJpeg(w, h, rgba, 90));
        }
        // The raw strings end and resume around each inserted value. Item 1 becomes ,{"x98alg1_":
        // "Phone-sized pictures 1", "r5h7l79mhj": "images/shot1.jpg", "7rg89xwj7":
        // "mods/m1.mcaddon"}, and item 0 has no leading comma. The mod paths are only named; no
        // such files are written here.
        content += std::string(i ? "," : "") + R"({"x98alg1_": "Phone-sized pictures )" + std::to_string(i) +
                   R"(", "r5h7l79mhj": ")" + picture + R"(", "7rg89xwj7": "mods/m)" + std::to_string(i) +
                   R"(.mcaddon"})";
    }
    content += "]}}";
    std::ofstream(dir / "content.json") << content;
    std::printf("app folder with %d pictures in %s\n", kItems, dir.c_str());
    return 0;
}

// Looks the manager up on each call, since the benchmark starts in the splash scene and polls
// until the home screen exists. Callers must handle null.
HomeScreenManagerVTX9* Home() {
    MainManagerVTX9* manager = MainManagerVTX9::InstanceVTX9.Get();
    return manager ? manager->HomeManagerVTX9() : nullptr;
}

size_t PicturesShown() {
    size_t shown = 0;
    if (HomeScreenManagerVTX9* home = Home()) {
        for (auto& ref : home->instantiatedCardsVTX9) {
            CardLoaderVTX9* card = ref.Get();
            shown += card && card->screenImageVTX9 && card->screenImageVTX9->ImageVTX9() &&
                             card->screenImageVTX9->ImageVTX9()->HasTexture()
                         ? 1
                         : 0;
        }
    }
    return shown;
}

void BM_FlingThroughPhoneSizedPictures(benchmark::State& state) {
    // The final 0 keeps a video driver that the environment already names.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    for (auto _ : state) {
        engine::RealClock clock;
        // The declaration order matters: locals are destroyed in reverse, so the host, whose
        // callback refers to the engine, and the UI go before the engine, and the engine before
        // its clock.
        engine::Engine eng(clock);
        eng.SetHttpClientFactory(engine::MakeCurlHttpClient);
        eng.SetFileJobRunnerFactory(engine::MakeThreadPoolFileJobRunner);
        eng.GetFiles().SetPersistentDataPath(gDataDir);
        engine::UiSystem ui(eng, engine::UiSystemOptions{});
        platform::DesktopHost host = platform::RegisterDesktopHost(
            eng.GetHost().Bridge(), eng.GetLog(), [&eng] { return eng.GetFiles().PersistentDataPath(); });
        eng.GetHost().SetPushClient(std::make_unique<platform::DesktopPushClient>());
        ConfigureCatalogApp(eng, LoadAppSettings(gSettings));
        eng.GetScenes().LoadScene(kSplashSceneNameVTX9);

        const auto period = std::chrono::microseconds(16667);
        double slowestCpu = 0, slowestWall = 0;
        // Runs one frame and returns its time in milliseconds. The input given by beforeStep
        // counts as part of the frame; the sleep that fills up the period does not. A frame longer
        // than the period is followed by no sleep, and the lost time is not made up.
        auto paced = [&](auto&& beforeStep) -> double {
            auto start = Clock::now();
            double cpu = ThreadCpuMs();
            beforeStep();
            eng.Step();
            auto took = Clock::now() - start;
            // Keeps the processor time of the slowest frame, not the largest processor time. A
            // frame of 40 ms with 5 ms of processor time spent 35 ms waiting.
            if (Ms(took) > slowestWall) {
                slowestWall = Ms(took);
                slowestCpu = ThreadCpuMs() - cpu;
            }
            if (took < period) {
                std::this_thread::sleep_for(period - took);
            }
            return Ms(took);
        };
        // The home screen with its cards and the first pictures (not measured).
        auto deadline = Clock::now() + std::chrono::seconds(60);
        // Home() is tested first because it can still be null. The cards are required after this
        // wait, but the two pictures are not: at the deadline the run goes on without them.
        while (Clock::now() < deadline &&
               !(Home() && Home()->instantiatedCardsVTX9.size() == kItems && PicturesShown() >= 2)) {
            paced([] {});
        }
        if (!Home() || Home()->instantiatedCardsVTX9.size() != kItems) {
            state.SkipWithError("the home screen did not show the category's 120 cards within 60 s");
            return;
        }
        engine::ScrollView* list = Home()->cardScrollRectVTX9.Get();

        // A flick every 24 frames until the list's end, then two seconds for the last pictures.
        std::vector<double> frames;
        // Forgets the unmeasured frames, so that the next frame replaces both slowest values.
        slowestWall = 0;
        int settleFrames = 0;
        // Ends after 120 frames at the list's end, two seconds at this pace, or after 3,600 frames
        // in all, which also bounds the loop when there is no list.
        for (int f = 0; settleFrames < 120 && f < 60 * 60; ++f) {
            int phase = f % 24;
            // Position 0 is the end of the list; the small margin absorbs rounding. The position
            // is read before the step, so it reflects the previous frame.
            bool atEnd = list && list->VerticalNormalizedPosition() <= 0.001f;
            frames.push_back(paced([&] {
                if (atEnd) {
                    return;
                }
                // Press at y = 150, move through 260, 370, 480, 590 and 700 in phases 1 to 5, and
                // release in phase 6. In phases 7 to 23 the list coasts without input.
                if (phase == 0) {
                    ui.PointerDown(270, 150);
                } else if (phase <= 5) {
                    ui.PointerMove(270, 150 + 110.0f * static_cast<float>(phase));
                } else if (phase == 6) {
                    ui.PointerUp(270, 700);
                }
            }));
            settleFrames += atEnd ? 1 : 0;
        }
        // Manual timing needs a value for each iteration. This one is a placeholder, so the time
        // column says nothing; the results are the counters.
        state.SetIterationTime(0.001);
        const size_t shown = PicturesShown();
        state.counters["slowest_frame_index"] =
            static_cast<double>(std::max_element(frames.begin(), frames.end()) - frames.begin());
        const engine::MillisecondSpread spread = engine::SpreadOf(frames);
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["median_ms"] = spread.median;
        state.counters["p99_ms"] = spread.p99;
        state.counters["max_ms"] = spread.max;
        // Belongs to the same frame as max_ms, so the two can be compared directly.
        state.counters["max_frame_cpu_ms"] = slowestCpu;
        state.counters["frames_over_33ms"] = static_cast<double>(
            std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 33.0; }));
        state.counters["pictures_shown"] = static_cast<double>(shown);
        // A 0 means that the frame limit came first and the figures cover only part of the list.
        state.counters["reached_end"] = list && list->VerticalNormalizedPosition() <= 0.001f ? 1 : 0;
        // The peak covers the process since its start, including the setup and the unmeasured
        // wait, unlike the frame times.
        state.counters["peak_rss_MB"] = static_cast<double>(StatusKb("VmHWM")) / 1024;
        state.counters["rss_at_end_MB"] = static_cast<double>(StatusKb("VmRSS")) / 1024;
#if __has_include("engine/gfx/image_decoder.h")
        state.counters["decodes"] = static_cast<double>(eng.GetDecoder().GetStats().decodesFinished);
#endif
        state.counters["uploads"] = static_cast<double>(ui.RenderStats().textureUploads);
    }
}
// One iteration only: a second would find the pictures that the first left in the data folder, and
// the cache would no longer be cold.
BENCHMARK(BM_FlingThroughPhoneSizedPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    // Starts at 0 so that the program name stays first in rest, where the benchmark library
    // expects it.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--make-folder=", 14) == 0) {
            return MakeFolder(argv[i] + 14);
        } else if (std::strncmp(argv[i], "--settings=", 11) == 0) {
            gSettings = argv[i] + 11;
        } else if (std::strncmp(argv[i], "--data-dir=", 11) == 0) {
            gDataDir = argv[i] + 11;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (gSettings.empty() || gDataDir.empty()) {
        std::fprintf(stderr,
                     "catalog_picture_fling_bench: pass --make-folder=DIR, or --settings=FILE and "
                     "--data-dir=DIR (bench/scripts/picture_fling.sh does)\n");
        return 2;
    }
    // Initialize takes the count by pointer and lowers it as it removes the flags it recognises.
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
