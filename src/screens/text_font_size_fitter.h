// Gives two best-fit texts one font size, the smaller of the two, shortly after they appear, so that
// paired labels match. It decides two frames after its first frame (both texts have been laid out by
// then) and changes both texts one frame later; later changes of content or size are not followed.
// Deactivating its object before then stops it and nothing changes. Main thread only.
#pragma once

#include "engine/async/routine.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

class TextFontSizeFitterVTX9 : public engine::Component {
  public:
    // Scene settings: the text measured and changed first, and its pair.
    engine::WeakRef<engine::Text> textSelfVTX9;
    engine::WeakRef<engine::Text> textOtherVTX9;

    void OnFirstFrame() override;

  private:
    engine::Routine FitFontSizeRoutine();
};
