// Offscreen frames of the catalog's card list: 10,000 cards (picture, title, badge) in a vertical list
// on a 540 x 960 screen, laid out by a vertical group and a content-size rule. Target: a median frame
// under 8 ms while the list scrolls by one screen per frame (every frame shows new cards, so their
// titles are rasterised in that frame). Also measured: a drag-like scroll of 30 pixels a frame (glyphs
// cached) and an idle frame (nothing changed, nothing drawn). Frame times are whole engine frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/scene_object.h"
#include "engine/gfx/texture.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/size_to_content.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "tests/support/harness.h"

namespace {

using namespace engine;

// At 300 units a card, 24 between cards and 24 of padding at each end, the content should come to
// 10,000 x 300 + 9,999 x 24 + 48 = 3,240,024 units, far more than any run here scrolls through.
constexpr int kCards = 10000;
constexpr int kPictures = 16;
constexpr float kCardHeight = 300;  // layout units; the canvas is 1080 x 1920 units at scale 0.5

// Opaque 256 x 256 pattern. The channel sums wrap modulo 256 in the cast, so with seed 15 red at x
// = 100 is 295 - 256 = 39. Each seed shifts the channels differently, which keeps the textures
// distinct.
std::unique_ptr<Texture> MakePicture(int seed) {
    auto texture = std::make_unique<Texture>();
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &rgba[(y * 256 + x) * 4];
            p[0] = static_cast<uint8_t>(x + seed * 13);
            p[1] = static_cast<uint8_t>(y + seed * 29);
            p[2] = static_cast<uint8_t>((x ^ y) + seed);
            p[3] = 255;
        }
    }
    texture->SetPixels(256, 256, std::move(rgba));
    return texture;
}

// Reuses a rect the object already has, so it can be called before or after the other components
// are added. Where the two anchors differ on an axis, the size is an offset from the anchored
// span, so zero fills it and a negative value leaves a margin.
UiRect& Stretch(SceneObject& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 size, Vec2 position) {
    auto* r = o.GetComponent<UiRect>();
    if (!r) {
        r = &o.AddComponent<UiRect>();
    }
    r->SetAnchors(anchorMin, anchorMax);
    r->SetPivot(pivot);
    r->SetRelativeSize(size);
    r->SetRelativePosition(position);
    return *r;
}

// The catalog screen: a full-screen scroll view over the card list.
struct CardList {
    // Members are destroyed in reverse order: the UI system goes before the engine it was built
    // on.
    testing_support::TestEngine t;
    std::unique_ptr<UiSystem> ui;
    // Owns the textures. The cards get only weak references, so this vector must outlive every
    // frame that draws them.
    std::vector<std::unique_ptr<Texture>> pictures;
    // Borrowed pointers to components in the engine's scene; valid only while `t` lives.
    ScrollView* view = nullptr;
    UiRect* content = nullptr;

    CardList() {
        // Must run before the UI system is created. The last argument 0 keeps a driver already set
        // in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        UiSystemOptions options;
        options.width = 540;
        options.height = 960;
        ui = std::make_unique<UiSystem>(t.Get(), options);
        for (int i = 0; i < kPictures; ++i) {
            pictures.push_back(MakePicture(i));
        }
        SceneObject& root = t.Scene().CreateRoot("Canvas");
        // 540 / 1080 and 960 / 1920 both give 0.5, so width and height agree on the scale.
        root.AddComponent<Canvas>().SetReferenceResolution({1080, 1920}, 0.5f);
        root.CreateChild("Background").AddComponent<Image>().SetColor(Color::FromRgba8(20, 24, 30));
        Stretch(*root.FindChild("Background"), {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {});
        SceneObject& list = root.CreateChild("List");
        Stretch(list, {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {});
        view = &list.AddComponent<ScrollView>();
        SceneObject& contentObject = list.CreateChild("Content");
        // Anchored and pivoted at the top edge, so the list grows downwards and a larger y
        // position scrolls towards later cards. The height starts at 0 and comes from the size
        // rule below.
        content = &Stretch(contentObject, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {});
        auto& group = contentObject.AddComponent<VerticalLayoutGroup>();
        group.SetPadding({24, 24, 24, 24});
        group.SetSpacing(24);
        group.SetControlChildWidth(true);
        group.SetChildForceExpandWidth(true);
        contentObject.AddComponent<SizeToContent>().SetVerticalFit(SizeToContent::FitMode::PreferredSize);
        view->SetContent(content);

        for (int i = 0; i < kCards; ++i) {
            Prefab card{"Card", [this, i](SceneObject& c) {
                            BuildCard(c, i);
                        }};
            Instantiate(card, contentObject);
        }
        // The scroll benchmark reads the content height straight after construction, so the layout
        // has to be finished here. It also keeps setup out of the timed frames.
        t.StepFrames(2);  // layout of the whole list, first frames
    }

    void BuildCard(SceneObject& c, int i) {
        Stretch(c, {0, 1}, {0, 1}, {0.5f, 0.5f}, {1000, kCardHeight}, {});
        c.AddComponent<Image>().SetColor(Color::FromRgba8(44, 52, 64));
        c.AddComponent<Button>();
        SceneObject& picture = c.CreateChild("Picture");
        Stretch(picture, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {260, 260}, {20, 0});
        picture.AddComponent<RawImage>().SetTexture(WeakRef<Texture>(pictures[i % kPictures].get()));
        SceneObject& title = c.CreateChild("Title");
        // The title starts at 300, past the picture's right edge at 20 + 260 = 280, and is 320
        // narrower than the card, which leaves 20 free on the right.
        Stretch(title, {0, 0}, {1, 1}, {0, 0.5f}, {-320, -40}, {300, 0});
        auto& text = title.AddComponent<Text>();
        text.SetText("Castle pack " + std::to_string(i) + ": towers, walls and a moat for survival worlds");
        text.SetFontSize(40);
        text.SetFontStyle(FontStyle::Bold);
        text.SetColor(Color::FromRgba8(235, 240, 245));
        SceneObject& badge = c.CreateChild("Badge");
        Stretch(badge, {1, 1}, {1, 1}, {1, 1}, {120, 56}, {-12, -12});
        badge.AddComponent<Image>().SetColor(Color::FromRgba8(220, 50, 60));
        SceneObject& label = badge.CreateChild("Label");
        Stretch(label, {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {});
        auto& newText = label.AddComponent<Text>();
        newText.SetText("NEW");
        newText.SetFontSize(30);
        newText.SetAlignment(Alignment::MiddleCenter);
        // Every card has the badge objects, but only indices divisible by 3 show them: 3,334 of
        // the 10,000.
        badge.SetActive(i % 3 == 0);
    }

    // Sorts the samples in place. With 600 of them the median is index 300 and p95 is index 570.
    // The drawn count is that of the last frame only, not an average.
    void Report(benchmark::State& state, std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            return;
        }
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
        state.counters["max_ms"] = ms.back();
        state.counters["drawn_per_frame"] = static_cast<double>(ui->RenderStats().commandsDrawn);
    }
};

// `step` changes the scene before the clock starts, so the samples cover the engine frame alone,
// while the library's own time per iteration includes both.
template <class Step>
void RunFrames(benchmark::State& state, CardList& list, Step step) {
    std::vector<double> ms;
    for (auto _ : state) {
        step();
        auto start = std::chrono::steady_clock::now();
        list.t->Step();
        auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    list.Report(state, ms);
}

void BM_CardListScrolledOneScreenPerFrame(benchmark::State& state) {
    CardList list;
    float screen = 1920;  // layout units
    float limit = list.content->Size().y - screen;
    float y = 0;
    RunFrames(state, list, [&] {
        y += screen;
        // Back to the top before the view would pass the end of the list. 600 steps reach
        // 1,152,000 units, so the present iteration count stays short of that.
        if (y > limit) {
            y = 0;
        }
        list.content->SetRelativePosition({0, y});
    });
}
BENCHMARK(BM_CardListScrolledOneScreenPerFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

// Needs no wrap: 600 steps of 60 units end at 36,000. A card with its gap takes 324 units, so a
// new one comes into view about every 5.4 frames.
void BM_CardListDraggedThirtyPixelsPerFrame(benchmark::State& state) {
    CardList list;
    float y = 0;
    RunFrames(state, list, [&] {
        y += 60;  // 30 pixels at scale 0.5
        list.content->SetRelativePosition({0, y});
    });
}
BENCHMARK(BM_CardListDraggedThirtyPixelsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_CardListIdleFrame(benchmark::State& state) {
    CardList list;
    // Taken after construction, so the difference leaves out the frames drawn during setup.
    uint64_t drawn = list.ui->RenderedFrames();
    RunFrames(state, list, [] {});
    state.counters["frames_drawn"] = static_cast<double>(list.ui->RenderedFrames() - drawn);
}
BENCHMARK(BM_CardListIdleFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
