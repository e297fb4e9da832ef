// One frame of a scene with 60,000 scene objects, none of whose components has an every-frame step
// (target: under 0.5 ms). No frame hooks: logic only, as the render layer is measured elsewhere.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace {

constexpr int kRoots = 600;
constexpr int kChildrenPerRoot = 99;  // 600 roots x (1 + 99) = 60,000 objects

// A component with lifecycle steps but no every-frame step, like most UI components.
class Passive : public engine::Component {
  public:
    void OnEnable() override { ++enables; }
    int enables = 0;
};

void BM_FrameWith60000PassiveObjects(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    eng.GetScenes().Register("bench", [](engine::Scene& scene) {
        for (int r = 0; r < kRoots; ++r) {
            auto& root = scene.CreateRoot("row " + std::to_string(r));
            root.AddComponent<Passive>();
            for (int c = 0; c < kChildrenPerRoot; ++c) {
                root.CreateChild("cell").AddComponent<Passive>();
            }
        }
    });
    eng.GetScenes().LoadScene("bench");
    eng.Step();  // first-frame steps of all 60,000 components
    engine::Scene* scene = eng.GetScenes().ActiveScene();
    size_t objects = 0;
    for (size_t i = 0; scene && i < scene->RootCount(); ++i) {
        objects += 1 + scene->Root(i).ChildCount();
    }
    if (objects != size_t(kRoots) * (1 + kChildrenPerRoot)) {
        state.SkipWithError(("the scene holds " + std::to_string(objects) + " objects").c_str());
        return;
    }
    for (auto _ : state) {
        eng.Step();
    }
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_FrameWith60000PassiveObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
