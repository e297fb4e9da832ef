// Decoding a 1024 x 1024 picture into a texture through the engine, against the raw library call on the
// same bytes in the same run: TurboJPEG (accurate DCT, RGBA) and libpng's simplified API (RGBA). Both
// sides allocate their output each time, as a one-off decode does. Goal: the engine within 1.1x of the
// raw call. The paired benchmarks alternate both sides in one loop and report the ratio.
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/gfx/texture.h"
#include "tests/support/image_encode.h"

namespace {

constexpr int kSide = 1024;

// Photo-like content: smooth gradients with a little noise, so that neither codec has it easy.
std::vector<uint8_t> Picture(bool alpha) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            int n = static_cast<int>(rng() % 24);
            p[0] = static_cast<uint8_t>((x / 4 + n) & 0xff);
            p[1] = static_cast<uint8_t>((y / 4 + (x * y >> 14) + n) & 0xff);
            p[2] = static_cast<uint8_t>((((x + y) >> 3) ^ n) & 0xff);
            p[3] = alpha ? static_cast<uint8_t>(128 + ((x ^ y) & 127)) : 255;
        }
    }
    return rgba;
}

const std::vector<uint8_t>& JpegBytes() {
    static const std::vector<uint8_t> bytes = testing_support::EncodeJpeg(
        kSide, kSide, Picture(false), 90, testing_support::ChromaSubsampling::Half420);
    return bytes;
}

const std::vector<uint8_t>& PngBytes() {
    static const std::vector<uint8_t> bytes = testing_support::EncodePng(kSide, kSide, Picture(true));
    return bytes;
}

void RawJpeg(const std::vector<uint8_t>& bytes) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    auto* data = const_cast<unsigned char*>(bytes.data());
    tjDecompressHeader3(tj, data, bytes.size(), &w, &h, &sub, &cs);
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(w) * h * 4]);
    if (tjDecompress2(tj, data, bytes.size(), out.get(), w, 0, h, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0) {
        throw std::runtime_error(tjGetErrorStr2(tj));
    }
    benchmark::DoNotOptimize(out.get());
    tjDestroy(tj);
}

void RawPng(const std::vector<uint8_t>& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    image.format = PNG_FORMAT_RGBA;
    std::unique_ptr<uint8_t[]> out(new uint8_t[PNG_IMAGE_SIZE(image)]);
    if (!png_image_finish_read(&image, nullptr, out.get(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    benchmark::DoNotOptimize(out.get());
}

// The texture is made anew each time, as the picture loader does for each picture.
void EngineDecode(const std::vector<uint8_t>& bytes) {
    engine::Texture texture;
    if (!engine::DecodeImage(texture, bytes)) {
        throw std::runtime_error("engine decode failed");
    }
    benchmark::DoNotOptimize(texture.Pixels().data());
}

template <class F>
void Run(benchmark::State& state, const std::vector<uint8_t>& bytes, F decode) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);  // textures ask the thread's engine for a redraw
    for (auto _ : state) {
        decode(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}

template <class F, class G>
void Paired(benchmark::State& state, const std::vector<uint8_t>& bytes, F engineSide, G rawSide) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    double engineSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        engineSide(bytes);
        auto b = std::chrono::steady_clock::now();
        rawSide(bytes);
        auto c = std::chrono::steady_clock::now();
        engineSeconds += std::chrono::duration<double>(b - a).count();
        rawSeconds += std::chrono::duration<double>(c - b).count();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engineSeconds / n * 1e3;
    state.counters["raw_ms"] = rawSeconds / n * 1e3;
    state.counters["engine_over_raw"] = engineSeconds / rawSeconds;
}

void BM_JpegEngine(benchmark::State& s) {
    Run(s, JpegBytes(), EngineDecode);
}
void BM_JpegRawTurboJpeg(benchmark::State& s) {
    Run(s, JpegBytes(), RawJpeg);
}
void BM_JpegPaired(benchmark::State& s) {
    Paired(s, JpegBytes(), EngineDecode, RawJpeg);
}
void BM_PngEngine(benchmark::State& s) {
    Run(s, PngBytes(), EngineDecode);
}
void BM_PngRawLibpng(benchmark::State& s) {
    Run(s, PngBytes(), RawPng);
}
void BM_PngPaired(benchmark::State& s) {
    Paired(s, PngBytes(), EngineDecode, RawPng);
}

// A hostile picture inside the size limit: 16384 x 4096, progressive, one DC scan and 6,000 AC scans
// without data. Each empty scan warns. The engine stops at the first warning; the raw call below decodes
// on through every scan, as the engine did before it stopped on warnings.
const std::vector<uint8_t>& EmptyScansBytes() {
    static const std::vector<uint8_t> bytes =
        testing_support::ProgressiveJpegWithEmptyScans(16384, 4096, 6000);
    return bytes;
}

void BM_JpegOfEmptyScansEngine(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    for (auto _ : state) {
        engine::Texture texture;
        if (engine::DecodeImage(texture, EmptyScansBytes())) {
            state.SkipWithError("a picture that warns decoded");
            return;
        }
    }
    state.counters["file_kb"] = static_cast<double>(EmptyScansBytes().size()) / 1024.0;
}

void BM_JpegOfEmptyScansRawWithoutStopping(benchmark::State& state) {
    const auto& bytes = EmptyScansBytes();
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(16384) * 4096 * 4]);
    for (auto _ : state) {
        tjhandle tj = tjInitDecompress();
        auto* data = const_cast<unsigned char*>(bytes.data());
        benchmark::DoNotOptimize(
            tjDecompress2(tj, data, bytes.size(), out.get(), 16384, 0, 4096, TJPF_RGBA, TJFLAG_ACCURATEDCT));
        tjDestroy(tj);
    }
}

BENCHMARK(BM_JpegEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegRawTurboJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRawLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOfEmptyScansEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOfEmptyScansRawWithoutStopping)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
