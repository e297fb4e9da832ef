// Text measurement: one best-fit search (binary search over pixel sizes, one cached font per size) for a
// card title and for a wrapped paragraph, after the fonts of the range have been opened once. Expected
// around 0.15 ms a call. Also one plain layout of a wrapped paragraph at a fixed size, and of a
// description of 200,000 characters without a space wrapped at a phone's width, which must stay under
// 50 ms: breaking a word measures about twice its length. The CJK case draws DejaVu's missing-glyph box.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/gfx/font_library.h"
#include "engine/gfx/text_layout.h"

namespace {

using namespace engine;

const char* kTitle = "Castle pack 1234: towers, walls and a moat";
const char* kParagraph =
    "Unpack the archive, open the game and pick the pack from the list of resource packs. The pack changes "
    "the look of blocks, items and the sky; it works in survival and creative worlds alike.";

void BestFit(benchmark::State& state, const char* text, bool wrap, int boxWidth, int boxHeight) {
    VirtualClock clock;
    Engine eng(clock);
    FontLibrary fonts("", eng.GetLog());
    TextRequest request;
    request.text = text;
    request.style = FontStyle::Bold;
    request.wrapWidth = wrap ? boxWidth : 0;
    LayOutTextBestFit(fonts, request, 8, 64, boxWidth, boxHeight);  // opens the fonts of the search
    int size = 0;
    for (auto _ : state) {
        TextLayout layout = LayOutTextBestFit(fonts, request, 8, 64, boxWidth, boxHeight);
        size = layout.pixelSize;
        benchmark::DoNotOptimize(layout.lines.data());
    }
    state.counters["chosen_px"] = size;
}

void BM_BestFitTitleOnOneLine(benchmark::State& s) {
    BestFit(s, kTitle, false, 380, 40);
}
void BM_BestFitWrappedTitle(benchmark::State& s) {
    BestFit(s, kTitle, true, 380, 60);
}
void BM_BestFitWrappedParagraph(benchmark::State& s) {
    BestFit(s, kParagraph, true, 480, 200);
}

void BM_LayOutWrappedParagraph(benchmark::State& state) {
    VirtualClock clock;
    Engine eng(clock);
    FontLibrary fonts("", eng.GetLog());
    TextRequest request;
    request.text = kParagraph;
    request.pixelSize = 18;
    request.wrapWidth = 480;
    LayOutText(fonts, request);
    for (auto _ : state) {
        TextLayout layout = LayOutText(fonts, request);
        benchmark::DoNotOptimize(layout.lines.data());
    }
}

// One word of `count` copies of `glyph`, laid out as the item screen lays out a description on a
// 540 px phone (21 px, wrapped at 492 px).
void LayOutLongWord(benchmark::State& state, const std::string& glyph) {
    VirtualClock clock;
    Engine eng(clock);
    FontLibrary fonts("", eng.GetLog());
    std::string word;
    for (int64_t i = 0; i < state.range(0); ++i) {
        word += glyph;
    }
    TextRequest request;
    request.text = word;
    request.pixelSize = 21;
    request.wrapWidth = 492;
    size_t lines = 0;
    for (auto _ : state) {
        TextLayout layout = LayOutText(fonts, request);
        lines = layout.lines.size();
        benchmark::DoNotOptimize(layout.lines.data());
    }
    // Once more, counted: how many code points SDL_ttf measured for each one of the word.
    TextMeasureStats stats;
    request.stats = &stats;
    LayOutText(fonts, request);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["measured_per_char"] =
        static_cast<double>(stats.codePoints) / static_cast<double>(state.range(0));
}

void BM_LayOutLatinWordWithoutSpaces(benchmark::State& s) {
    LayOutLongWord(s, "a");
}
void BM_LayOutCjkWordWithoutSpaces(benchmark::State& s) {
    LayOutLongWord(s, "\xe6\xbc\xa2");  // U+6F22
}

BENCHMARK(BM_BestFitTitleOnOneLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BestFitWrappedTitle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BestFitWrappedParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayOutWrappedParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayOutLatinWordWithoutSpaces)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayOutCjkWordWithoutSpaces)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
