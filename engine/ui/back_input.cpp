/*
 * Delivers the back intent to the UI's handlers, topmost first. The scene's root canvases are
 * walked in drawing order and each tree is collected parent before children, so reading the list
 * from its end offers the intent to what is drawn last. The count comes from the same collection,
 * so it agrees with what a delivery would start from.
 */
#include "engine/ui/back_input.h"

#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_walker.h"

namespace engine {

namespace {

// The handlers at and under `object`, in tree order.
void CollectHandlers(const SceneObject& object, std::vector<WeakRef<Component>>& out) {
    if (!object.IsAlive() || !object.ActiveInHierarchy()) {
        return;
    }
    for (const auto& component : object.Components()) {
        if (dynamic_cast<BackHandler*>(component.get()) && component->IsEnabledInActiveObject()) {
            out.emplace_back(component.get());
        }
    }
    for (size_t i = 0; i < object.ChildCount(); ++i) {
        CollectHandlers(object.Child(i), out);
    }
}

// Every handler under the scene's root canvases, in drawing order.
std::vector<WeakRef<Component>> SceneHandlers(const Scene& scene) {
    std::vector<Canvas*> canvases;
    detail::UiWalker::FindRootCanvases(scene, canvases);
    std::vector<WeakRef<Component>> handlers;
    for (Canvas* canvas : canvases) {
        CollectHandlers(canvas->Owner(), handlers);
    }
    return handlers;
}

}  // namespace

size_t BackHandlerCount(const Scene& scene) {
    return SceneHandlers(scene).size();
}

bool DeliverBack(const Scene& scene) {
    // The list is taken once and holds weak references, because OnBack may destroy or disable
    // handlers further down. Each is checked again just before its turn, and a handler that
    // appears during delivery is not offered this intent.
    std::vector<WeakRef<Component>> handlers = SceneHandlers(scene);
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        Component* component = it->Get();
        if (component && component->IsEnabledInActiveObject() &&
            dynamic_cast<BackHandler*>(component)->OnBack()) {
            return true;
        }
    }
    return false;
}

}  // namespace engine
