#include "src/startup/main_manager.h"

#include "engine/core/scene_object.h"

engine::Ref<MainManagerVTX9> MainManagerVTX9::InstanceVTX9;

void MainManagerVTX9::OnCreate() {
    if (InstanceVTX9) {
        engine::Destroy(Owner());
        return;
    }
    InstanceVTX9 = engine::Ref<MainManagerVTX9>(this);
}
