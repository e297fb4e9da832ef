// The catalog scene's installation popup and the layer it is drawn on.
//
// The overlay is a canvas of its own above every other canvas of the scene (toasts excepted), so that
// the popup and the guide page cover the screens and the bottom menu whatever order those are built in;
// it also carries the scene's UI selection, which the popup buttons' looks follow. The popup dims the
// screen behind it: a tap on the dimmed background closes it (so do the back keys, which close the
// save-mod alert first when it is up, as a tap on it does), "Download" calls the item screen's own
// download click (so the item's download button changes as if it had been pressed) and shows the
// save-mod alert with the downloads folder, "Guide" closes the popup and shows the guide page, and
// "Share" says that sharing is not available. The popup follows the item screen's download button: its
// "Download" can be pressed only while that one can. Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "src/screens/installation_popup.h"
#include "src/screens/item_screen.h"

namespace ScenesVTX9 {

// A root canvas drawn above the screens, and the scene's UI selection.
engine::SceneObject& BuildOverlayCanvasVTX9(engine::Scene& scene);

// Builds the popup, inactive, under `canvas`; `guidePage` is the object that carries the guide page.
InstallationPopupVTX9::InstallationPopupVTX9& BuildInstallationPopupViewVTX9(engine::SceneObject& canvas,
                                                                             ItemScreenVTX9& itemScreen,
                                                                             engine::SceneObject& guidePage);

// Keeps a button pressable only while another one is.
class FollowInteractableVTX9 : public engine::Component {
  public:
    engine::WeakRef<engine::Button> sourceVTX9;
    engine::WeakRef<engine::Button> targetVTX9;

    void OnEnable() override { Apply(); }
    void OnFrame() override { Apply(); }

  private:
    void Apply();
};

}  // namespace ScenesVTX9
