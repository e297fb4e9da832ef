#include "src/pictures/detailed_screen_image.h"

#include <stdexcept>
#include <string>

#include "engine/core/log.h"

namespace DetailedScreenVTX9 {

void DetailedScreenImageVTX9::InitVTX9(DataModelWithImageVTX9* inDataModelWithImage, int32_t index) {
    dataModelWithImageVTX9 = inDataModelWithImage;
    indexVTX9 = index;
}

void DetailedScreenImageVTX9::StartLoadImageVTX9() {
    if (indexVTX9 == -1) {
        GetLog().Warning("VTX9: DetailedScreenImageVTX9 is not initialized");
        return;
    }
    // Bound to this view: never resumed once it is destroyed.
    LoadImageRoutineVTX9().OwnedBy(Tasks()).Named("LoadImageRoutineVTX9 of " + DebugName());
}

engine::Task<void> DetailedScreenImageVTX9::LoadImageRoutineVTX9() {
    DataModelWithImageVTX9* model = dataModelWithImageVTX9;
    const int32_t index = indexVTX9;
    if (!model) {
        throw std::logic_error(DebugName() +
                               ": InitVTX9 was given no item; pass the item whose picture it shows");
    }
    if (!ImageVTX9()) {
        throw std::logic_error(DebugName() +
                               ": imageVTX9 is not set; point it at the raw image that shows the picture");
    }
    engine::WeakRef<engine::Texture> held = model->GetTexture(index);
    if (held) {
        GetLog().Info("VTX9: Image is already loaded into model. Pasting it. Index: " + std::to_string(index),
                      this);
        ImageVTX9()->SetTexture(held);
        // An earlier load of this view may have left the indicator shown.
        ShowPreloaderVTX9(false);
        co_return;
    }
    // Only a fetch needs the indicator; a held picture is pasted without one.
    if (!preloaderVTX9) {
        throw std::logic_error(DebugName() + ": preloaderVTX9 is not set; point it at the loading indicator");
    }
    ShowPreloaderVTX9(true);
    engine::Task<engine::WeakRef<engine::Texture>> load = model->LoadImageVTX9(index);
    engine::WeakRef<engine::Texture> texture = co_await load;
    if (dataModelWithImageVTX9 != model || indexVTX9 != index) {
        co_return;  // the view shows another picture now
    }
    if (!texture) {
        co_return;  // released while loading: a later StartLoadImageVTX9 tries again
    }
    if (engine::RawImage* image = ImageVTX9()) {
        image->SetTexture(texture);
    }
    ShowPreloaderVTX9(false);
}

void DetailedScreenImageVTX9::ShowPreloaderVTX9(bool shown) {
    // Checked when the load started; the indicator may have been destroyed since.
    if (engine::SceneObject* preloader = preloaderVTX9.Get()) {
        preloader->SetActive(shown);
    }
}

}  // namespace DetailedScreenVTX9
