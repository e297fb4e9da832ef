#include "engine/ui/selection.h"

#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/thread_service.h"

namespace engine {

namespace {

// Delivers to a snapshot of the object's handlers; a handler may destroy things or select again, and
// then the rest of the snapshot is stale.
template <class F>
void Deliver(SceneObject& object, const uint64_t& changes, uint64_t expected, F&& call) {
    std::vector<WeakRef<Component>> handlers;
    for (auto& c : object.Components()) {
        if (dynamic_cast<SelectionHandler*>(c.get())) {
            handlers.emplace_back(c.get());
        }
    }
    for (auto& ref : handlers) {
        if (changes != expected) {
            return;
        }
        Component* c = ref.Get();
        if (c && c->IsEnabledInActiveObject()) {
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
    // Nothing is selected while the previous object hears that it is not any more.
    selected_.Reset();
    if (previous) {
        Deliver(*previous, changes_, change, [](SelectionHandler& h) { h.OnDeselect(); });
    }
    if (change != changes_) {
        return;  // a deselect handler selected something else: that selection stands
    }
    selected_ = WeakRef<SceneObject>(object);
    if (object) {
        Deliver(*object, changes_, change, [](SelectionHandler& h) { h.OnSelect(); });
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
    SceneManager* scenes = ThreadService<SceneManager>::TryCurrent();
    Scene* scene = scenes ? scenes->ActiveScene() : nullptr;
    return scene ? Find(*scene) : nullptr;
}

}  // namespace engine
