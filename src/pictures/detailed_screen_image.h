// The picture view: one picture of one catalog item in a raw image, with the loading indicator while it
// is fetched.
#pragma once

#include <cstdint>

#include "engine/async/task.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/raw_image.h"
#include "src/catalog/data_model_with_image.h"

namespace DetailedScreenVTX9 {

// Told which item and picture index it shows (InitVTX9), and asked to load when its owner decides
// (StartLoadImageVTX9). A picture the item already holds is shown at once; otherwise the indicator is
// shown, the item loads the picture (several views of one picture share one load) and the texture goes
// into the raw image. The view does not own the texture: the item's picture record may destroy it, and
// the raw image then draws nothing. A result that arrives after the view was pointed at another item
// or index is dropped. Main thread only; the item must outlive the view's loads (the catalog outlives
// every screen).
class DetailedScreenImageVTX9 : public engine::Component {
  public:
    // Scene settings: the loading indicator (shown and hidden by activating it) and the raw image.
    engine::WeakRef<engine::SceneObject> preloaderVTX9;
    engine::WeakRef<engine::RawImage> imageVTX9;

    // Where the picture is shown; null when the setting is missing or its component is gone.
    engine::RawImage* ImageVTX9() const { return imageVTX9.Get(); }

    // Points the view at picture `index` of the item; changes nothing else.
    void InitVTX9(DataModelWithImageVTX9* inDataModelWithImage, int32_t index);

    // Starts the load and returns; nobody waits for it. Errors (a bad index, a failed load) end it and
    // reach the log as unhandled errors.
    void StartLoadImageVTX9();

    int32_t IndexVTX9() const { return indexVTX9; }
    DataModelWithImageVTX9* DataModelVTX9() const { return dataModelWithImageVTX9; }

  private:
    engine::Task<void> LoadImageRoutineVTX9();
    void ShowPreloaderVTX9(bool shown);

    // -1 until InitVTX9.
    int32_t indexVTX9 = -1;
    DataModelWithImageVTX9* dataModelWithImageVTX9 = nullptr;
};

}  // namespace DetailedScreenVTX9
