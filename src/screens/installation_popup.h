// The installation popup: a panel with download, guide, share and background buttons, the save-mod
// alert and the guide page. What each button does is bound by the scene that builds the popup; the
// popup only holds the references. Its buttons show their selection with InstallationPopupButtonVTX9.
// Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/gfx/geometry.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/selection.h"
#include "engine/ui/text.h"

namespace InstallationPopupVTX9 {

class InstallationPopupVTX9 : public engine::Component {
  public:
    // Scene settings.
    engine::WeakRef<engine::Button> downloadButtonVTX9;
    engine::WeakRef<engine::Button> guideButtonVTX9;
    engine::WeakRef<engine::Button> shareButtonVTX9;
    engine::WeakRef<engine::Button> backgroundButton;
    engine::WeakRef<engine::SceneObject> saveModAlertVTX9;
    // The object that carries the guide page; activating it shows and rebuilds the page.
    engine::WeakRef<engine::SceneObject> guidePageVTX9;
};

// The look of one popup button: while its object is the selected UI element the highlight image shows
// and the label is bold in the selected colour; otherwise the highlight is hidden and the label is
// normal and white. Enabling resets to the normal look, so a reopened popup shows no stale selection.
class InstallationPopupButtonVTX9 : public engine::Component, public engine::SelectionHandler {
  public:
    static constexpr engine::Color kSelectedTextColourVTX9{0.0941177f, 0.8549020f, 0.8705882f, 1};
    static constexpr engine::Color kNormalTextColourVTX9 = engine::Color::White();

    // Scene settings: the highlight image and the label.
    engine::WeakRef<engine::Image> imageVTX9;
    engine::WeakRef<engine::Text> textVTX9;

    void OnSelect() override;
    void OnDeselect() override;
    void OnEnable() override;

  private:
    void ShowLookVTX9(bool selected);
};

}  // namespace InstallationPopupVTX9
