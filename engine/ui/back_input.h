// The back intent: Escape, Backspace and the system Back key (which a phone's Back gesture sends) mean
// "go back" (IsBackKey). The UI system hands one back intent to the live scene per such key press, in
// the input step. It goes to the handlers of the scene's UI (the enabled components of active objects
// under a root canvas that implement BackHandler), the topmost first: the last one in drawing order
// (canvases by sort order, then tree order), as a person sees the screens stacked. A handler that does
// not take it passes it to the next one below; when none takes it, nothing happens. What going back
// means is each handler's own business. Main thread only.
#pragma once

#include <cstddef>

#include "engine/gfx/keys.h"

namespace engine {

class Scene;

// Mixed into components that react to the back intent while their object is active.
class BackHandler {
  public:
    virtual ~BackHandler() = default;
    // True when this handler took the intent; false passes it on to the next handler below.
    virtual bool OnBack() = 0;
};

// Hands one back intent to the scene's handlers; true when one took it. A handler may destroy things,
// even itself: the others are looked up again before each call.
bool DeliverBack(const Scene& scene);

// The handlers the next back intent could go to: as many as there are screens open that going back
// closes (a page's history follows it, one entry a screen).
size_t BackHandlerCount(const Scene& scene);

}  // namespace engine
