// The catalog scene's guide page: a full-screen page with "Back" in its top bar, the guide's title and
// its paragraphs in a vertical scroll view, and a notice for a missing or empty guide. It is drawn over
// every screen, so "Back" (and the back keys while it is shown) only hides it and whatever it was
// opened from (the home screen, the item screen) shows again. Showing it means activating its object,
// which rebuilds the page. Main thread only.
#pragma once

#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "src/screens/guide_page.h"

namespace ScenesVTX9 {

struct GuideViewVTX9 {
    engine::SceneObject& page;
    GuideVTX9::GuidePageVTX9& guide;
    engine::Button& back;
};

// Builds the page, inactive, under `canvas`.
GuideViewVTX9 BuildGuideViewVTX9(engine::SceneObject& canvas);

}  // namespace ScenesVTX9
