// UI rectangles: where a UI element stands relative to its parent's rectangle.
//
// Anchors (0..1 of the parent's rectangle) give a reference area in the parent; the size is the anchor
// span times the parent's size plus the relative size; the pivot (0..1 of this rectangle) sits at the
// anchors' reference point (the anchor area at the pivot's fractions) plus the relative position. On
// top come a rotation about z (degrees, counter-clockwise) and a scale about the pivot. Layout space is
// y up; a root canvas maps it to screen pixels (origin bottom-left, y up), times its scale factor.
//
// Geometry is computed on demand and cached: a rectangle recomputes only when its own properties or its
// parent's rectangle changed, so moving a scroll view's content touches one element, not its ten
// thousand descendants. Each rectangle also caches the bounds of its active subtree (for culling), and
// every visible change requests a redraw. The UI's own parts (the components found through a rectangle,
// the layout pass, the walker) reach its caches through calls that take a key only they can make. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/gfx/geometry.h"

namespace engine {

class Canvas;
class SizeToContent;
class Graphic;
class SizeHints;
class LayoutGroup;
class ScrollView;
class Text;

namespace detail {
class LayoutPass;
class UiWalker;
}  // namespace detail

class UiRect final : public Component {
  public:
    UiRect() = default;

    Vec2 AnchorMin() const { return anchorMin_; }
    Vec2 AnchorMax() const { return anchorMax_; }
    void SetAnchorMin(Vec2 v) { SetAnchors(v, anchorMax_); }
    void SetAnchorMax(Vec2 v) { SetAnchors(anchorMin_, v); }
    void SetAnchors(Vec2 min, Vec2 max);
    Vec2 Pivot() const { return pivot_; }
    void SetPivot(Vec2 pivot);
    Vec2 RelativeSize() const { return relativeSize_; }
    void SetRelativeSize(Vec2 relativeSize);
    Vec2 RelativePosition() const { return relativePosition_; }
    void SetRelativePosition(Vec2 position);
    // Degrees about z, counter-clockwise as seen on screen.
    float Rotation() const { return rotation_; }
    void SetRotation(float degrees);
    Vec2 Scale() const { return scale_; }
    void SetScale(Vec2 scale);

    // The pivot's position relative to the parent's pivot, in the parent's layout units. Setting it
    // moves the relative position by the same amount.
    Vec2 LocalPosition() const;
    void SetLocalPosition(Vec2 position);

    // Width and height in layout units. SetSize keeps the anchors and changes the relative size.
    Vec2 Size() const;
    void SetSize(Vec2 size);
    // The rectangle in its own space (the pivot at the origin), in layout units.
    Rect LocalRect() const;
    // Own space to screen pixels.
    Affine2 LocalToWorld() const;
    // Corners in screen pixels: bottom-left, top-left, top-right, bottom-right.
    std::array<Vec2, 4> WorldCorners() const;
    Vec2 ScreenToLocal(Vec2 screenPoint) const;
    bool ContainsScreenPoint(Vec2 screenPoint) const;

    // Children are drawn only inside this rectangle (a scroll view sets it on its viewport).
    bool ClipsChildren() const { return clipsChildren_; }
    void SetClipsChildren(bool clips);

    // The rectangle of the parent object, or null at the top of a UI tree.
    UiRect* ParentRect() const;
    // The canvas at the top of this UI tree, or null when there is none.
    Canvas* RootCanvas() const;
    // The components of this object that the UI finds through its rectangle, each while it is enabled
    // (the first of a kind counts); null when there is none.
    Graphic* GetGraphic() const { return graphic_; }
    LayoutGroup* GetLayoutGroup() const { return parts_ ? parts_->group : nullptr; }
    SizeToContent* GetSizeToContent() const { return parts_ ? parts_->fitter : nullptr; }
    SizeHints* GetSizeHints() const { return parts_ ? parts_->element : nullptr; }
    ScrollView* GetScrollView() const { return parts_ ? parts_->scrollView : nullptr; }
    // A layout group or a content-size rule lays this rectangle out.
    bool IsLayoutNode() const { return parts_ && (parts_->group != nullptr || parts_->fitter != nullptr); }
    // A rectangle of `size` in own space, the pivot at the origin.
    Rect RectOf(Vec2 size) const { return {-size.x * pivot_.x, -size.y * pivot_.y, size.x, size.y}; }

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    // The owner moved to another parent: the parent is looked up again.
    void OnParentChanged() override;

    // --- the UI's own machinery ---------------------------------------------------------------------
    // A call below takes a key and is open only to the classes that can make that key, so that they
    // reach these internals and nothing else of the rectangle.

    // The components the UI finds through a rectangle: they register on it and report changes of their
    // content.
    class PartKey {
        friend class Canvas;
        friend class Graphic;
        friend class LayoutGroup;
        friend class ScrollView;
        friend class SizeHints;
        friend class SizeToContent;
        friend class Text;
        PartKey() = default;
    };
    // A canvas takes its rectangle once; the other parts register while enabled and unset themselves.
    void SetCanvas(PartKey, Canvas* canvas) {
        SetPart(&Parts::canvas, canvas);
        GeometryChanged();
    }
    void SetGraphic(PartKey, Graphic* graphic) { graphic_ = graphic; }
    void SetLayoutGroup(PartKey, LayoutGroup* group) { SetPart(&Parts::group, group); }
    void SetSizeToContent(PartKey, SizeToContent* fitter) { SetPart(&Parts::fitter, fitter); }
    void SetSizeHints(PartKey, SizeHints* hints) { SetPart(&Parts::element, hints); }
    void SetScrollView(PartKey, ScrollView* view) { SetPart(&Parts::scrollView, view); }
    // The root canvas's screen size or scale changed: so did this rectangle's size.
    void CanvasChanged(PartKey);
    // What a part draws reaches elsewhere: the cached bounds up the tree are rebuilt.
    void InvalidateBounds(PartKey) { InvalidateBounds(); }
    // A part's content changed what the layout computes for this rectangle or its parent.
    void MarkLayoutDirty(PartKey) { MarkLayoutDirty(); }
    void MarkParentLayoutDirty(PartKey) { MarkParentLayoutDirty(); }
    void MarkParentLayoutDirtyIfSized(PartKey) { MarkParentLayoutDirtyIfSized(); }

    // The layout pass and the walker: they read the cached geometry and bounds, and the pass sets what
    // layout drives.
    class PassKey {
        friend class detail::LayoutPass;
        friend class detail::UiWalker;
        PassKey() = default;
    };
    struct Geometry {
        bool valid = false;  // first: what a query reads before anything else
        Rect parentRect;
        Vec2 size;
        Affine2 local;
    };
    // A child's subtree bounds in its parent's space, in the index a walk searches.
    struct ChildBounds {
        const UiRect* rect;
        Rect bounds;
    };
    const Geometry& GeometryIn(PassKey, const Rect& parentRect) const { return GeometryIn(parentRect); }
    const Geometry& OwnGeometry(PassKey) const { return OwnGeometry(); }
    const Geometry& GeometryUnder(PassKey, const Rect& parentLocal) const {
        return GeometryUnder(parentLocal);
    }
    const Rect& SubtreeBounds(PassKey, const Geometry& own) const { return SubtreeBounds(own); }
    // The active children with their bounds, given own geometry; with the order they stand in.
    const std::vector<ChildBounds>& ChildIndex(PassKey, const Geometry& own) const;
    bool ChildrenDown(PassKey) const { return childrenDown_; }
    bool ChildrenRight(PassKey) const { return childrenRight_; }
    void InvalidateBounds(PassKey) { InvalidateBounds(); }
    // Set by a parent's layout group: does not mark that parent dirty again.
    void SetDrivenByLayout(PassKey, Vec2 anchorMin, Vec2 anchorMax, Vec2 relativePosition, Vec2 relativeSize,
                           const Rect& parentLocal);
    // Set by this rectangle's own content-size rule: the parent's layout follows.
    void SetSizeFromFitter(PassKey, Vec2 size);
    void MarkParentLayoutDirtyIfSized(PassKey) { MarkParentLayoutDirtyIfSized(); }
    // Queued for the canvas's layout pass; the pass clears it once laid out.
    bool LayoutDirty(PassKey) const { return layoutDirty_; }
    void ClearLayoutDirty(PassKey) { layoutDirty_ = false; }
    int Depth(PassKey) const;

  private:
    // The components other than a graphic that the UI finds through a rectangle, and the rectangle's place
    // on screen as last computed: few rectangles have any of these (canvases, scroll views, layout nodes),
    // so they are kept apart and made on first use. Those that have them are the upper levels of a tree
    // (a list's content, its viewport, the canvas), so the place they cache spares each of a list's
    // thousands of rectangles the walk above them.
    struct Parts {
        Canvas* canvas = nullptr;  // tells the top of a tree
        LayoutGroup* group = nullptr;
        SizeToContent* fitter = nullptr;
        SizeHints* element = nullptr;
        ScrollView* scrollView = nullptr;
        uint64_t worldStamp = 0;  // the frame loop's placement count it was computed at; 0: never
        Affine2 world;
        Rect local;
        // The one child whose change invalidated the bounds since the child index was built (none: more
        // than one, or this rectangle's own), and the rectangle the index was built in.
        const UiRect* onlyChildChanged = nullptr;
        Rect indexedIn;
    };
    // Unsetting a part that was never set makes no parts.
    template <class T>
    void SetPart(T* Parts::*part, T* value) {
        if (value || parts_) {
            if (!parts_) {
                parts_ = std::make_unique<Parts>();
            }
            (*parts_).*part = value;
        }
    }
    Canvas* OwnCanvas() const { return parts_ ? parts_->canvas : nullptr; }
    LayoutGroup* Group() const { return parts_ ? parts_->group : nullptr; }
    // Own geometry is stale, and with it every computed place on screen below this rectangle.
    void GeometryChanged() const;
    bool IsRootCanvas() const;
    // Own geometry, given the parent's rectangle in the parent's space.
    const Geometry& GeometryIn(const Rect& parentRect) const;
    const Geometry& OwnGeometry() const;
    // Own geometry when the parent's rectangle is already known, as in a pass over a parent's many
    // children: the walk up the tree is skipped.
    const Geometry& GeometryUnder(const Rect& parentLocal) const {
        ParentRect();  // notices a move
        return GeometryIn(parentLocal);
    }
    void WorldAndRect(Affine2& world, Rect& local) const;
    // Bounds of the active subtree in own space, given own geometry.
    const Rect& SubtreeBounds(const Geometry& own) const;
    // Updates the child index's entry of the one child that changed; false when it must be rebuilt.
    bool MendChildIndex(const Rect& local) const;

    // True, with the change noted, while this rectangle is not enabled in an active object.
    bool DeferWhileInactive();
    void Moved();
    void ResizedFrom(Vec2 sizeBefore);
    void SizeChanged(bool notifyParentLayout);
    void InvalidateBounds();
    void InvalidateParentBounds();
    void MarkLayoutDirty();
    void MarkParentLayoutDirty();
    // Only when the parent's group sets its children's sizes (and so reads their preferred sizes).
    void MarkParentLayoutDirtyIfSized();
    void RequestRedraw() const;

    // First, next to the component's own fields: what a walk up the tree reads at every level (the parent
    // lookup, the parts with their cached place, the cached geometry and the pivot), so that a level of a
    // long list costs as few cache lines as can be; a list of ten thousand cards holds five rectangles a
    // card, so the rest is packed too.
    mutable UiRect* parentRect_ = nullptr;
    mutable std::unique_ptr<Parts> parts_;
    mutable bool parentResolved_ = false;
    mutable bool boundsValid_ = false;
    bool clipsChildren_ = false;
    bool layoutDirty_ = false;
    Vec2 pivot_{0.5f, 0.5f};
    mutable Geometry geometry_;

    Vec2 anchorMin_{0.5f, 0.5f};
    Vec2 anchorMax_{0.5f, 0.5f};
    Vec2 relativeSize_{100, 100};
    Vec2 relativePosition_{};
    Vec2 scale_{1, 1};
    float rotation_ = 0;
    bool resizedWhileInactive_ = false;
    mutable bool childrenDown_ = false;
    mutable bool childrenRight_ = false;
    mutable uint32_t indexedChildObjects_ = 0;

    // The graphic of this object that the UI finds through its rectangle; the other parts are in
    // `parts_`.
    Graphic* graphic_ = nullptr;

    // The active children with their subtree bounds in this rectangle's space, cached with the bounds
    // (`boundsValid_`, `indexedChildObjects_`, `childrenDown_`, `childrenRight_` above). When children
    // stand in order top to bottom (or left to right) without going back, a walk finds the visible ones
    // by binary search instead of visiting every child of a long list.
    mutable Rect bounds_;
    mutable std::vector<ChildBounds> childIndex_;
};

}  // namespace engine
