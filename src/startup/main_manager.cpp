/*
 * Registers the first live manager as the shared instance; a later one destroys its own object.
 */
#include "src/startup/main_manager.h"

#include "engine/core/scene_object.h"

engine::WeakRef<MainManagerVTX9> MainManagerVTX9::InstanceVTX9;

void MainManagerVTX9::OnCreate() {
    if (InstanceVTX9) {
        engine::Destroy(Owner());
        return;
    }
    InstanceVTX9 = engine::WeakRef<MainManagerVTX9>(this);
}
