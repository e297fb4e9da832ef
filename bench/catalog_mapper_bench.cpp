// The catalog mapper on a generated 100,000-item catalog (about 37 MB) against a bare simdjson DOM parse
// of the same bytes in the same run. The mapper makes a parser per call, so the first peer does too; the
// second reuses one, which is simdjson at its fastest.
//
//   catalog_mapper_bench [--items=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "src/catalog/content_data.h"

namespace {

size_t gItems = 100000;

std::string Words(std::mt19937& rng, size_t count) {
    static const char* kWords[] = {"dragon", "castle",  "pack",     "block", "forest", "ride",
                                   "tame",   "build",   "golden",   "apple", "river",  "stone",
                                   "night",  "village", "redstone", "map"};
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += (i ? " " : "") + std::string(kWords[rng() % 16]);
    }
    return out;
}

// Twenty categories; each item has all five members, like the catalogs this format is made for.
std::string MakeCatalog(size_t items) {
    std::mt19937 rng(20240601);
    constexpr size_t kCategories = 20;
    std::string out = "{\"fgly23hy\": {";
    for (size_t c = 0; c < kCategories; ++c) {
        out += (c ? ", " : "") + std::string("\"Category ") + std::to_string(c) + "\": [";
        size_t count = items / kCategories + (c < items % kCategories ? 1 : 0);
        for (size_t i = 0; i < count; ++i) {
            std::string slug = "item-" + std::to_string(c) + "-" + std::to_string(i);
            out += i ? ",\n" : "\n";
            out += "{\"x98alg1_\": \"" + Words(rng, 3) + "\", \"r49\": \"" + Words(rng, 36) +
                   "\", \"r5h7l79mhj\": \"images/" + slug + ".png\", \"7rg89xwj7\": \"mods/c" +
                   std::to_string(c) + "/" + slug +
                   ".mcaddon\", \"new\": " + (rng() % 8 == 0 ? "true" : "false") + "}";
        }
        out += "]";
    }
    out += "}}";
    return out;
}

const std::string& Catalog() {
    static const std::string text = MakeCatalog(gItems);
    return text;
}

void BM_CatalogMapper(benchmark::State& state) {
    const std::string& text = Catalog();
    size_t items = 0;
    for (auto _ : state) {
        std::optional<ContentDataVTX9> content = ContentDataVTX9::DeserializeObjectVTX9(text);
        state.PauseTiming();
        items = 0;
        for (const auto& [name, list] : *content->AllDataCategoriesVTX9) {
            items += list.size();
        }
        benchmark::DoNotOptimize(items);
        content.reset();  // the records live as long as the scene; their release is not mapping
        state.ResumeTiming();
    }
    if (items != gItems) {
        state.SkipWithError("the mapper lost items");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_CatalogMapper)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What the records alone cost: the same items built from strings already in memory, without JSON. The
// mapper cannot be faster than the parse plus this.
void BM_RecordsWithoutJson(benchmark::State& state) {
    const std::string& text = Catalog();
    ContentDataVTX9 source = ContentDataVTX9::DeserializeObjectVTX9(text);
    for (auto _ : state) {
        std::optional<CategoryMapVTX9> map;
        map.emplace();
        for (const auto& [name, items] : *source.AllDataCategoriesVTX9) {
            CategoryMapVTX9::ItemsVTX9 copies;
            copies.reserve(items.size());
            for (const MainDataVTX9& item : items) {
                MainDataVTX9& copy = copies.emplace_back();
                copy.NameVTX9 = item.NameVTX9;
                copy.DescriptionVTX9 = item.DescriptionVTX9;
                copy.ImgPathVTX9 = item.ImgPathVTX9;
                copy.SourcePathVTX9 = item.SourcePathVTX9;
                copy.IsNewVTX9 = item.IsNewVTX9;
                copy.InitVTX9();
            }
            map->SetVTX9(name, std::move(copies));
        }
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordsWithoutJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareSimdjsonDomParse(benchmark::State& state) {
    const std::string& text = Catalog();
    for (auto _ : state) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) {
            state.SkipWithError("simdjson refused the catalog");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareSimdjsonDomParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareSimdjsonDomParseReusedParser(benchmark::State& state) {
    const std::string& text = Catalog();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) {
            state.SkipWithError("simdjson refused the catalog");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareSimdjsonDomParseReusedParser)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--items=", 8) == 0) {
            gItems = std::strtoul(argv[i] + 8, nullptr, 10);
        }
    }
    std::printf("catalog: %zu items, %.1f MB\n", gItems, static_cast<double>(Catalog().size()) / 1e6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
