/*
 * Looks for the main camera among a scene's root objects in their order, without descending to
 * children. Main does this for the thread's active scene and gives null when there is no scene
 * manager or no active scene.
 */
#include "engine/ui/camera.h"

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/thread_service.h"

namespace engine {

Camera* Camera::FindMain(const Scene& scene) {
    for (size_t i = 0; i < scene.RootCount(); ++i) {
        SceneObject& root = scene.Root(i);
        if (!root.IsAlive() || !root.ActiveInHierarchy()) {
            continue;
        }
        if (auto* camera = root.GetComponent<Camera>(); camera && camera->Enabled() && camera->IsMain()) {
            return camera;
        }
    }
    return nullptr;
}

Camera* Camera::Main() {
    SceneManager* scenes = ThreadService<SceneManager>::TryCurrent();
    Scene* scene = scenes ? scenes->ActiveScene() : nullptr;
    return scene ? FindMain(*scene) : nullptr;
}

}  // namespace engine
