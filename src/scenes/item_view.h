// The catalog scene's item screen: the panel that shows one item, and the object that carries the
// screen's component.
//
// The panel (picture on top in the picture's own aspect ratio, title, description, all in one vertical
// scroll view; below it "How to install" and the download button; "Back" in the top bar) is hidden until
// an item opens. The screen's component stands on a root object of its own that is active from the
// start and never hidden, so that a download keeps running while the panel is closed. "Back" (and the
// back keys while the panel is the top screen) shows the main screen again and hides the panel; "How to
// install" shows the installation popup object. Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/animator.h"
#include "engine/ui/button.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/size_hints.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "src/screens/item_screen.h"

namespace ScenesVTX9 {

struct ItemViewVTX9 {
    ItemScreenVTX9& screen;
    // The panel's animator; its object is the panel.
    engine::Animator& anim;
    engine::SceneObject& panel;
    // "How to install": bind it to the installation popup with ShowOnClickVTX9.
    engine::Button& howToInstall;
};

// Builds the panel under `canvas` (after the main screen and the bottom menu, so it draws on top of
// both) and the screen's object as a root of `scene`. `mainScreen` is what "Back" shows again.
ItemViewVTX9 BuildItemViewVTX9(engine::Scene& scene, engine::SceneObject& canvas,
                               engine::SceneObject& mainScreen);

// A click on `button` activates `shown`.
void ShowOnClickVTX9(engine::Button& button, engine::SceneObject& shown);

// Keeps a picture in its texture's aspect ratio (16:9 without one): the picture spans its row's width,
// unless that would make it taller than a share of the viewport (a wide window), and then it is as tall
// as that share and centred. Sets the row's preferred height, which the column's layout reads.
class PictureAspectVTX9 : public engine::Component {
  public:
    engine::WeakRef<engine::RawImage> imageVTX9;  // a child of the row, centred in it
    engine::WeakRef<engine::SizeHints> rowHintsVTX9;
    engine::WeakRef<engine::UiRect> viewportVTX9;

    void OnFrame() override;

  private:
    engine::Vec2 appliedVTX9{-1, -1};
};

// Draws a label dimmed while its button is not interactable (the button itself dims only its own
// graphic).
class DimLabelWithButtonVTX9 : public engine::Component {
  public:
    engine::WeakRef<engine::Button> buttonVTX9;
    engine::WeakRef<engine::Text> labelVTX9;
    engine::Color normalVTX9;
    engine::Color dimmedVTX9;

    void OnFrame() override;

  private:
    int appliedVTX9 = -1;
};

}  // namespace ScenesVTX9
