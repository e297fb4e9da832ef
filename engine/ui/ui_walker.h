// Walking the live UI trees (internal to the UI): finding root canvases, building a frame's draw list,
// and finding the topmost pointer target. A walk visits active objects in tree order and skips a whole
// subtree when its cached bounds fall outside the screen or the current clip; a clipping rectangle
// (a scroll view's viewport) narrows the clip for its descendants, and nested clips intersect.
#pragma once

#include <string>
#include <vector>

#include "engine/gfx/draw_list.h"
#include "engine/gfx/geometry.h"

namespace engine {

class Canvas;
class FontLibrary;
class Scene;
class UiRect;

namespace detail {

class UiWalker {
  public:
    // Root canvases of the scene's active objects, in drawing order (sort order, then tree order).
    static void FindRootCanvases(const Scene& scene, std::vector<Canvas*>& out);
    static void BuildDrawList(const std::vector<Canvas*>& canvases, Rect screen, FontLibrary& fonts,
                              DrawList& list);
    // Everything BuildDrawList would do but drawing: rebuilds the cached bounds and lays out the texts
    // in view, so that the next BuildDrawList finds them current.
    static void PrepareDraw(const std::vector<Canvas*>& canvases, Rect screen, FontLibrary& fonts);
    // The last-drawn rectangle under `point` that takes pointer presses: one with a raycast-target
    // graphic, or a scroll view's. Null when there is none.
    static UiRect* HitTest(const std::vector<Canvas*>& canvases, Rect screen, Vec2 point);

    struct VisibleText {
        std::string text;
        Vec2 centre;  // of the label's rectangle, in screen pixels
    };
    // Every enabled text graphic of an active object whose rectangle's centre is on the screen and
    // inside every clipping viewport above it, in drawing order (the last is drawn on top).
    static void FindVisibleTexts(const std::vector<Canvas*>& canvases, Rect screen,
                                 std::vector<VisibleText>& out);

  private:
    class Access;
};

}  // namespace detail
}  // namespace engine
