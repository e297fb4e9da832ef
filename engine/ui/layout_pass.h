// The canvas's layout pass (internal to the UI). Dirty rectangles are laid out deepest first, so that a
// group sees its child groups' fresh preferred sizes; a change that dirties a parent is handled in a
// following round, until nothing is due (bounded, with a log line when layouts keep fighting).
#pragma once

#include "engine/gfx/geometry.h"

namespace engine {

class Canvas;
class LayoutGroup;
class UiRect;

namespace detail {

class LayoutPass {
  public:
    static void Run(Canvas& canvas);
    // A rectangle's preferred size as a layout child, for the width it will have: a layout element's
    // values, else its group's or its graphic's preferred size, else nothing (0). A group uses it on the
    // axes it controls; on the others a child keeps its current size.
    static Vec2 PreferredOf(UiRect& rect, float width);

  private:
    static void LayOut(UiRect& node);
    // Places the group's children for the given own size; with `apply` false only measures.
    static void Arrange(LayoutGroup& group, UiRect& node, Vec2 ownSize, bool apply);
};

}  // namespace detail
}  // namespace engine
