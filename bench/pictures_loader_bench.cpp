// The picture loader's two costs that matter: a cache hit (read, decode, texture) against the raw
// decoders on the same bytes, and a burst of cache misses over loopback against the sum of its parts
// measured in the same iteration (the same files fetched in parallel by `curl -Z`, the 35 ms pause, and
// the raw decodes shared among as many threads as the engine's decode workers, two). The burst also
// reports what the same bytes cost to write atomically through the engine, which the loader waits for
// before it hands a texture out, and its longest frame: decodes run off the frame, so no frame waits
// for them.
//
//   pictures_loader_bench [benchmark flags]
//   TMPDIR=/dev/shm pictures_loader_bench ...   the data folder on tmpfs, where a flush costs nothing
//
// The engine runs on the real clock; its loop steps a frame whenever a worker posts or 1 ms has passed,
// as a player at a high frame rate would. Each round has a fresh engine, so no connection is reused. The
// content server runs in this process on 127.0.0.1; curl must be on the PATH.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "content_server.h"
#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/gfx/texture.h"
#include "engine/io/file_system.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "engine/net/curl_http_client.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/pictures/image_loader.h"
#include "tests/support/harness.h"
#include "tests/support/image_encode.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using DetailedScreenVTX9::ImageLoaderVTX9;
using TextureTask = engine::Task<std::unique_ptr<engine::Texture>>;

// As many as the engine's decode workers on the desktop (the file job runner's pool size).
constexpr size_t kDecodeThreads = 2;
constexpr const char* kAppKey = "b3nch0k3y000001";
constexpr const char* kAppSecret = "b3nch0s3cr3t001";
constexpr const char* kRefreshToken = "bench_refresh_token_0000000000000000000000000000000000000000000000";

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A photo-like picture: smooth gradients with some grain, different for each seed.
std::vector<uint8_t> MakePixels(int size, unsigned seed) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            state = state * 1103515245u + 12345u;
            int grain = static_cast<int>((state >> 16) & 15) - 8;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(std::clamp((x * 255) / size + grain, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp((y * 255) / size + grain, 0, 255));
            p[2] = static_cast<uint8_t>(
                std::clamp(((x + y + static_cast<int>(seed) * 7) % size) * 255 / size, 0, 255));
            p[3] = 255;
        }
    }
    return rgba;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgba, int size) {
    return testing_support::EncodeJpeg(size, size, rgba, 90, testing_support::ChromaSubsampling::Half420);
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int size) {
    return testing_support::EncodePng(size, size, rgba);
}

// The peers: TurboJPEG and libpng's simplified API straight into an RGBA buffer, as the engine asks them.
void RawDecodeJpeg(tjhandle tj, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgba) {
    auto* data = const_cast<unsigned char*>(bytes.data());
    int w = 0, h = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(tj, data, bytes.size(), &w, &h, &sub, &space) != 0) {
        throw std::runtime_error("JPEG header");
    }
    rgba.resize(static_cast<size_t>(w) * h * 4);
    if (tjDecompress2(tj, data, bytes.size(), rgba.data(), w, 0, h, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0) {
        throw std::runtime_error("JPEG data");
    }
}

void RawDecodePng(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        throw std::runtime_error("PNG header");
    }
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        throw std::runtime_error("PNG data");
    }
}

// An engine on the real clock with a data folder, the content server on an app folder, and a token.
class Rig {
  public:
    Rig() { NewEngine(); }

    // A fresh engine, so that no connection of an earlier round is reused.
    void NewEngine() {
        DropEngine();
        engine_ = std::make_unique<engine::Engine>(clock_);
        engine_->SetHttpClientFactory(engine::MakeCurlHttpClient);
        engine_->SetFileJobRunnerFactory(engine::MakeThreadPoolFileJobRunner);
        engine_->GetFiles().SetPersistentDataPath(data_.Path().string());
        ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9();
    }

    void DropEngine() {
        engine_.reset();
        ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9();
    }

    void StartServer() {
        contentserver::Options options;
        options.log = [](std::string_view) {
        };
        options.workerThreads = 256;
        server_ = std::make_unique<contentserver::Server>(
            app_.Path(), contentserver::Credentials{kAppKey, kAppSecret, kRefreshToken}, options);
        server_->Start();
        Plugins::Scripts::Dropbox::DropboxHelper::Configure(
            {kAppKey, kAppSecret, kRefreshToken, server_->BaseUrl(), server_->BaseUrl()});
        engine::Task<void> init = Plugins::Scripts::Dropbox::DropboxHelper::Initialize();
        Pump([&] { return init.IsDone(); });
        init.Result();
        auto probe = Plugins::Scripts::Dropbox::DropboxHelper::GetRequestForFileDownload("x");
        token_ = probe->Header("Authorization").substr(std::string("Bearer ").size());
    }

    // Steps frames until `done`, waking for worker posts and at least once a millisecond; the longest
    // frame's time.
    double Pump(const std::function<bool()>& done) {
        double longest = 0;
        while (!done()) {
            engine_->GetQueue().WaitForWork(std::chrono::milliseconds(1));
            auto start = Clock::now();
            engine_->Step();
            longest = std::max(longest, Ms(Clock::now() - start));
        }
        return longest;
    }

    const fs::path& Data() const { return data_.Path(); }
    const fs::path& App() const { return app_.Path(); }
    const fs::path& Scratch() const { return scratch_.Path(); }
    contentserver::Server& Server() { return *server_; }
    const std::string& Token() const { return token_; }

  private:
    engine::RealClock clock_;
    testing_support::TempDir data_, app_, scratch_;
    std::unique_ptr<contentserver::Server> server_;
    std::unique_ptr<engine::Engine> engine_;
    std::string token_;
};

void BM_CacheHit(benchmark::State& state, bool jpeg) {
    constexpr int kSize = 1024;
    Rig rig;
    std::vector<uint8_t> pixels = MakePixels(kSize, 1);
    std::vector<uint8_t> bytes = jpeg ? EncodeJpeg(pixels, kSize) : EncodePng(pixels, kSize);
    const std::string relative = jpeg ? "images/hit.jpg" : "images/hit.png";
    WriteAll(rig.Data() / relative, bytes);

    tjhandle tj = tjInitDecompress();
    std::vector<uint8_t> rgba;
    double loaderMs = 0, rawMs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        TextureTask load = ImageLoaderVTX9::GetImageVTX9(relative, {});
        rig.Pump([&] { return load.IsDone(); });
        auto t1 = Clock::now();
        if (!load.IsSucceeded() || load.Result()->Width() != kSize) {
            state.SkipWithError("the cache hit did not give the picture");
            break;
        }
        // The peer on the same bytes, in the same iteration.
        auto t2 = Clock::now();
        if (jpeg) {
            RawDecodeJpeg(tj, bytes, rgba);
        } else {
            RawDecodePng(bytes, rgba);
        }
        benchmark::DoNotOptimize(rgba.data());
        auto t3 = Clock::now();
        loaderMs += Ms(t1 - t0);
        rawMs += Ms(t3 - t2);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    tjDestroy(tj);
    double n = static_cast<double>(state.iterations());
    state.counters["loader_ms"] = loaderMs / n;
    state.counters["raw_decode_ms"] = rawMs / n;
    state.counters["ratio"] = loaderMs / rawMs;
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024;
}
BENCHMARK_CAPTURE(BM_CacheHit, jpeg_1024, true)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_CacheHit, png_1024, false)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A `curl -Z` config that fetches every file the way the loader asks for it, into `outDir`.
fs::path WriteCurlConfig(Rig& rig, const std::vector<std::string>& relatives, const fs::path& outDir) {
    fs::path config = rig.Scratch() / "curl.conf";
    std::ofstream out(config);
    out << "parallel\nparallel-max = " << relatives.size() << "\nsilent\nfail\n";
    for (size_t i = 0; i < relatives.size(); ++i) {
        out << "url = \"" << rig.Server().BaseUrl() << "/2/files/download\"\n"
            << "header = \"Authorization: Bearer " << rig.Token() << "\"\n"
            << "header = \"Dropbox-API-Arg: {\\\"path\\\": \\\"/" << relatives[i] << "\\\"}\"\n"
            << "output = \"" << (outDir / ("f" + std::to_string(i))).string() << "\"\n";
        if (i + 1 < relatives.size()) {
            out << "next\n";
        }
    }
    out.close();
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);  // it holds a token
    return config;
}

void BM_ColdBurst(benchmark::State& state) {
    const int kCount = static_cast<int>(state.range(0));
    const int kSize = static_cast<int>(state.range(1));
    Rig rig;
    std::vector<std::string> relatives;
    std::vector<std::vector<uint8_t>> bodies;
    for (int i = 0; i < kCount; ++i) {
        relatives.push_back("burst/" + std::to_string(i / 50) + "/p" + std::to_string(i) + ".jpg");
        bodies.push_back(EncodeJpeg(MakePixels(kSize, static_cast<unsigned>(i)), kSize));
        WriteAll(rig.App() / relatives.back(), bodies.back());
    }
    rig.StartServer();
    fs::path curlOut = rig.Scratch() / "curl-out";
    fs::path config = WriteCurlConfig(rig, relatives, curlOut);
    const std::string curl =
        "curl --no-progress-meter -Z --parallel-immediate -K '" + config.string() + "' >/dev/null";

    double loaderMs = 0, curlMs = 0, decodeMs = 0, writesMs = 0, longestFrameMs = 0;
    for (auto _ : state) {
        fs::remove_all(rig.Data() / "burst");
        fs::remove_all(curlOut);
        fs::create_directories(curlOut);
        rig.NewEngine();

        auto t0 = Clock::now();
        std::vector<TextureTask> loads;
        loads.reserve(relatives.size());
        for (const std::string& relative : relatives) {
            loads.push_back(ImageLoaderVTX9::GetImageVTX9(relative, {}));
        }
        longestFrameMs = std::max(longestFrameMs, rig.Pump([&] {
            for (const TextureTask& load : loads) {
                if (!load.IsDone()) {
                    return false;
                }
            }
            return true;
        }));
        auto t1 = Clock::now();
        for (const TextureTask& load : loads) {
            if (!load.IsSucceeded()) {
                state.SkipWithError(("a load failed: " + engine::DescribeError(load.Error())).c_str());
                return;
            }
        }

        // The parts, in the same iteration; the engine's idle connections would hold server threads.
        rig.DropEngine();
        auto t2 = Clock::now();
        if (std::system(curl.c_str()) != 0) {
            state.SkipWithError("curl -Z failed");
            return;
        }
        auto t3 = Clock::now();
        {
            std::vector<std::thread> decoders;
            for (size_t d = 0; d < kDecodeThreads; ++d) {
                decoders.emplace_back([&bodies, d] {
                    tjhandle tj = tjInitDecompress();
                    std::vector<uint8_t> rgba;
                    for (size_t i = d; i < bodies.size(); i += kDecodeThreads) {
                        RawDecodeJpeg(tj, bodies[i], rgba);
                        benchmark::DoNotOptimize(rgba.data());
                    }
                    tjDestroy(tj);
                });
            }
            for (auto& t : decoders) {
                t.join();
            }
        }
        auto t4 = Clock::now();
        // Not a part the goal counts, but the loader waits for it: the same bytes written the way the
        // cache writes them (atomic, on the engine's file workers), all at once.
        rig.NewEngine();
        fs::remove_all(rig.Scratch() / "writes");
        fs::create_directories(rig.Scratch() / "writes");
        auto t5 = Clock::now();
        std::vector<engine::Task<void>> writes;
        for (size_t i = 0; i < bodies.size(); ++i) {
            writes.push_back(engine::Engine::Current().GetFiles().WriteAllBytesAsync(
                (rig.Scratch() / "writes" / std::to_string(i)).string(), bodies[i]));
        }
        rig.Pump([&] {
            for (const auto& write : writes) {
                if (!write.IsDone()) {
                    return false;
                }
            }
            return true;
        });
        auto t6 = Clock::now();
        loaderMs += Ms(t1 - t0);
        curlMs += Ms(t3 - t2);
        decodeMs += Ms(t4 - t3);
        writesMs += Ms(t6 - t5);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    double n = static_cast<double>(state.iterations());
    double parts = (curlMs + decodeMs) / n + 35.0;
    state.counters["loader_ms"] = loaderMs / n;
    state.counters["curl_Z_ms"] = curlMs / n;
    state.counters["raw_decodes_ms"] = decodeMs / n;
    state.counters["parts_ms"] = parts;
    state.counters["ratio"] = (loaderMs / n) / parts;
    state.counters["atomic_writes_ms"] = writesMs / n;
    state.counters["ratio_with_writes"] = (loaderMs / n) / (parts + writesMs / n);
    state.counters["longest_frame_ms"] = longestFrameMs;
}
BENCHMARK(BM_ColdBurst)
    ->Args({200, 256})
    ->Args({200, 512})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
