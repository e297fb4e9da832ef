#include "engine/ui/selection.h"

#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

namespace engine {

namespace {

// Delivers to a snapshot of the object's handlers; a handler may destroy things or select again.
template <class F>
void Deliver(SceneObject& object, F&& call) {
    std::vector<Ref<Component>> handlers;
    for (auto& c : object.Components()) {
        if (dynamic_cast<SelectionHandler*>(c.get())) {
            handlers.emplace_back(c.get());
        }
    }
    for (auto& ref : handlers) {
        Component* c = ref.Get();
        if (c && c->IsActiveAndEnabled()) {
            call(*dynamic_cast<SelectionHandler*>(c));
        }
    }
}

}  // namespace

void UiSelection::Select(SceneObject* object) {
    if (object && !object->IsAlive()) {
        object = nullptr;
    }
    SceneObject* previous = selected_.Get();
    if (previous == object) {
        return;
    }
    uint64_t change = ++changes_;
    selected_ = Ref<SceneObject>(object);
    if (previous) {
        Deliver(*previous, [](SelectionHandler& h) { h.OnDeselect(); });
    }
    // A deselect handler that selected something else has the last word.
    if (object && change == changes_ && object->IsAlive()) {
        Deliver(*object, [](SelectionHandler& h) { h.OnSelect(); });
    }
}

UiSelection* UiSelection::Find(const Scene& scene) {
    for (size_t i = 0; i < scene.RootCount(); ++i) {
        SceneObject& root = scene.Root(i);
        if (!root.IsAlive()) {
            continue;
        }
        if (auto* selection = root.GetComponent<UiSelection>()) {
            return selection;
        }
    }
    return nullptr;
}

UiSelection* UiSelection::Current() {
    Engine* engine = Engine::TryCurrent();
    Scene* scene = engine ? engine->Scenes().ActiveScene() : nullptr;
    return scene ? Find(*scene) : nullptr;
}

}  // namespace engine
