#include "engine/ui/ui_rect.h"

#include <vector>

#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_group.h"

namespace engine {

void UiRect::OnCreate() {
    for (auto& c : Owner().Components()) {
        if (c.get() != this && c->IsAlive() && c->IsExactly<UiRect>()) {
            GetLog().Warning(Owner().Name() +
                                 " has two UI rectangles; only the first counts. Add UiRect once, "
                                 "before graphics and layout components (they add one if missing)",
                             this);
            break;
        }
    }
}

void UiRect::OnEnable() {
    parentResolved_ = false;
    GeometryChanged();
    MarkParentLayoutDirty();
    InvalidateParentBounds();
    if (resizedWhileInactive_) {
        resizedWhileInactive_ = false;
        SizeChanged(true);
    }
}

void UiRect::OnDisable() {
    // The parent's group must lay out without this rectangle, and the parent's cached bounds may
    // still include it.
    MarkParentLayoutDirty();
    InvalidateParentBounds();
}

void UiRect::RequestRedraw() const {
    if (IsAlive()) {
        GetFrameLoop().RequestRedraw();
    }
}

UiRect* UiRect::ParentRect() const {
    // Resolved once, and again only after the owner moves (OnParentChanged) or while the parent object
    // has no rectangle yet: this path reads only this rectangle, and a list's visibility tests run it for
    // every card.
    if (!parentResolved_ || !parentRect_) {
        const SceneObject* p = Owner().Parent();
        if (!parentResolved_ || p) {
            parentRect_ = p ? p->GetComponent<UiRect>() : nullptr;
            if (!parentResolved_ || parentRect_) {
                GeometryChanged();
            }
            parentResolved_ = true;
        }
    }
    return parentRect_;
}

void UiRect::OnParentChanged() {
    // Both the old and the new parent lay out again; the old one is still alive (an object leaves only a
    // live parent).
    UiRect* before = parentResolved_ ? parentRect_ : nullptr;
    parentResolved_ = false;
    GeometryChanged();
    if (before && before->IsAlive()) {
        before->InvalidateBounds();
        if (before->Group()) {
            before->MarkLayoutDirty();
        }
    }
    MarkParentLayoutDirty();
    InvalidateParentBounds();
}

Canvas* UiRect::RootCanvas() const {
    const UiRect* top = this;
    while (UiRect* p = top->ParentRect()) {
        top = p;
    }
    return top->OwnCanvas();
}

bool UiRect::IsRootCanvas() const {
    return OwnCanvas() != nullptr && ParentRect() == nullptr;
}

const UiRect::Geometry& UiRect::GeometryIn(const Rect& parentRect) const {
    // The parent's rectangle is part of the cache key, so a parent that changes size is noticed
    // here without having to invalidate this child.
    if (geometry_.valid && geometry_.parentRect == parentRect) {
        return geometry_;
    }
    // With a parent of 200 by 100 at the origin, anchors (0, 0) to (0.5, 1) and relative size
    // (-20, 0), the anchors span 100 by 100 and the size is 80 by 100. A pivot of (0.5, 0.5) puts
    // the reference point at (50, 50), to which the relative position is added.
    Vec2 span = anchorMax_ - anchorMin_;
    Vec2 size = Vec2::Scale(span, parentRect.Size()) + relativeSize_;
    Vec2 aMin = parentRect.Min() + Vec2::Scale(anchorMin_, parentRect.Size());
    Vec2 aMax = parentRect.Min() + Vec2::Scale(anchorMax_, parentRect.Size());
    Vec2 reference = aMin + Vec2::Scale(aMax - aMin, pivot_);
    geometry_.parentRect = parentRect;
    geometry_.size = size;
    geometry_.local = Affine2::Trs(reference + relativePosition_, rotation_, scale_);
    geometry_.valid = true;
    return geometry_;
}

const UiRect::Geometry& UiRect::OwnGeometry() const {
    if (IsRootCanvas()) {
        // A root canvas covers the screen: its layout size is the screen over the scale factor.
        Canvas* canvas = OwnCanvas();
        Vec2 screen = canvas->ScreenSize();
        float s = canvas->ScaleFactor();
        geometry_.parentRect = Rect{0, 0, screen.x, screen.y};
        geometry_.size = canvas->LayoutSize();
        geometry_.local = Affine2::Trs(Vec2::Scale(pivot_, screen), 0, {s, s});
        geometry_.valid = false;  // recomputed on each query; it depends on the canvas only
        return geometry_;
    }
    UiRect* parent = ParentRect();
    return GeometryIn(parent ? parent->LocalRect() : Rect{});
}

Vec2 UiRect::Size() const {
    return OwnGeometry().size;
}

Rect UiRect::LocalRect() const {
    // Cached with the place on screen: a list's content asked for its position by each of its thousands
    // of cards is not walked up to the canvas each time.
    if (parts_ && parts_->worldStamp == GetFrameLoop().PlacementChanges()) {
        return parts_->local;
    }
    return RectOf(OwnGeometry().size);
}

Vec2 UiRect::LocalPosition() const {
    const Geometry& g = OwnGeometry();
    return {g.local.tx, g.local.ty};
}

void UiRect::SetLocalPosition(Vec2 position) {
    // The pivot's place is the anchor reference plus the relative position, so shifting the latter
    // by the difference is enough.
    SetRelativePosition(relativePosition_ + (position - LocalPosition()));
}

void UiRect::GeometryChanged() const {
    geometry_.valid = false;
    GetFrameLoop().NotePlacementChange();
}

void UiRect::WorldAndRect(Affine2& world, Rect& local) const {
    // Top-down along the chain, so that each level is validated once; the walk up stops at a rectangle
    // whose place on screen is still the one it cached (nothing has moved anywhere since).
    const uint64_t stamp = GetFrameLoop().PlacementChanges();
    std::array<const UiRect*, 32> fixed;  // only the first n are read
    std::vector<const UiRect*> deep;
    size_t n = 0;
    const UiRect* cached = nullptr;
    for (const UiRect* r = this; r; r = r->ParentRect()) {
        if (r->parts_ && r->parts_->worldStamp == stamp) {
            cached = r;
            break;
        }
        if (n < fixed.size()) {
            fixed[n++] = r;
        } else {
            deep.push_back(r);
        }
    }
    world = cached ? cached->parts_->world : Affine2::Identity();
    Rect parentRect = cached ? cached->parts_->local : Rect{};
    auto step = [&](const UiRect* r, bool top) {
        const Geometry& g = top ? r->OwnGeometry() : r->GeometryIn(parentRect);
        world = world * g.local;
        parentRect = r->RectOf(g.size);
        if (r->parts_) {
            r->parts_->worldStamp = stamp;
            r->parts_->world = world;
            r->parts_->local = parentRect;
        }
    };
    bool top = cached == nullptr;
    for (auto it = deep.rbegin(); it != deep.rend(); ++it) {
        step(*it, top);
        top = false;
    }
    for (size_t i = n; i-- > 0;) {
        step(fixed[i], top);
        top = false;
    }
    local = parentRect;
}

Affine2 UiRect::LocalToWorld() const {
    Affine2 world;
    Rect local;
    WorldAndRect(world, local);
    return world;
}

std::array<Vec2, 4> UiRect::WorldCorners() const {
    Affine2 world;
    Rect local;
    WorldAndRect(world, local);
    auto corners = Corners(local);
    for (auto& c : corners) {
        c = world.Apply(c);
    }
    return corners;
}

Vec2 UiRect::ScreenToLocal(Vec2 screenPoint) const {
    return LocalToWorld().Inverse().Apply(screenPoint);
}

bool UiRect::ContainsScreenPoint(Vec2 screenPoint) const {
    Affine2 world;
    Rect local;
    WorldAndRect(world, local);
    return local.Contains(world.Inverse().Apply(screenPoint));
}

void UiRect::SetClipsChildren(bool clips) {
    if (clips != clipsChildren_) {
        clipsChildren_ = clips;
        InvalidateBounds();
        RequestRedraw();
    }
}

// --- changes --------------------------------------------------------------------------------------

void UiRect::Moved() {
    GeometryChanged();
    InvalidateParentBounds();
    RequestRedraw();
}

void UiRect::ResizedFrom(Vec2 sizeBefore) {
    // The geometry must be invalidated before Size() is read, or the cached old size would compare
    // equal. Callers read sizeBefore before they change any field.
    Moved();
    if (!(Size() == sizeBefore)) {
        SizeChanged(true);
    }
}

bool UiRect::DeferWhileInactive() {
    // OnEnable runs at the activation and catches up.
    if (!IsAlive() || !Enabled() || Owner().ActiveInHierarchy()) {
        return false;
    }
    // Nothing lays out, draws or hit-tests it now: only note the change, and catch up when enabled. This
    // keeps building a large template (inactive until it is complete) from walking up the tree at every
    // setter.
    GeometryChanged();
    boundsValid_ = false;
    resizedWhileInactive_ = true;
    return true;
}

void UiRect::SetAnchors(Vec2 min, Vec2 max) {
    if (min == anchorMin_ && max == anchorMax_) {
        return;
    }
    if (DeferWhileInactive()) {
        anchorMin_ = min;
        anchorMax_ = max;
        return;
    }
    Vec2 before = Size();
    anchorMin_ = min;
    anchorMax_ = max;
    ResizedFrom(before);
}

void UiRect::SetPivot(Vec2 pivot) {
    if (pivot == pivot_) {
        return;
    }
    pivot_ = pivot;
    if (DeferWhileInactive()) {
        return;
    }
    GeometryChanged();
    // The rectangle moves in its own space: its bounds and its children's places change.
    InvalidateBounds();
    RequestRedraw();
}

void UiRect::SetRelativeSize(Vec2 relativeSize) {
    if (relativeSize == relativeSize_) {
        return;
    }
    if (DeferWhileInactive()) {
        relativeSize_ = relativeSize;
        return;
    }
    Vec2 before = Size();
    relativeSize_ = relativeSize;
    ResizedFrom(before);
}

void UiRect::SetSize(Vec2 size) {
    if (anchorMin_ == anchorMax_) {
        SetRelativeSize(size);  // no anchor span: the size is the relative size
        return;
    }
    // Taking the relative size away leaves what the anchors contribute: a width of 80 with
    // relative width -20 means a span of 100, so asking for 60 sets the relative width to -40.
    Vec2 parentSize = Size() - relativeSize_;  // the anchor span's share
    SetRelativeSize(size - parentSize);
}

void UiRect::SetRelativePosition(Vec2 position) {
    if (position == relativePosition_) {
        return;
    }
    relativePosition_ = position;
    if (DeferWhileInactive()) {
        return;
    }
    Moved();
}

void UiRect::SetRotation(float degrees) {
    if (degrees == rotation_) {
        return;
    }
    rotation_ = degrees;
    Moved();
}

void UiRect::SetScale(Vec2 scale) {
    if (scale == scale_) {
        return;
    }
    scale_ = scale;
    Moved();
}

void UiRect::SetDrivenByLayout(PassKey, Vec2 anchorMin, Vec2 anchorMax, Vec2 relativePosition,
                               Vec2 relativeSize, const Rect& parentLocal) {
    bool resized = !(anchorMin == anchorMin_ && anchorMax == anchorMax_ && relativeSize == relativeSize_);
    if (!resized && relativePosition == relativePosition_) {
        return;
    }
    Vec2 before = resized ? GeometryUnder(parentLocal).size : Vec2{};
    anchorMin_ = anchorMin;
    anchorMax_ = anchorMax;
    relativePosition_ = relativePosition;
    relativeSize_ = relativeSize;
    Moved();
    if (resized && !(GeometryUnder(parentLocal).size == before)) {
        SizeChanged(false);
    }
}

void UiRect::SetSizeFromFitter(PassKey, Vec2 size) {
    Vec2 before = Size();
    if (before == size) {
        return;
    }
    relativeSize_ = size - (before - relativeSize_);
    Moved();
    SizeChanged(true);
}

void UiRect::CanvasChanged(PartKey) {
    GeometryChanged();
    SizeChanged(false);
    RequestRedraw();
}

void UiRect::SizeChanged(bool notifyParentLayout) {
    InvalidateBounds();
    if (IsLayoutNode()) {
        MarkLayoutDirty();
    }
    if (notifyParentLayout) {
        MarkParentLayoutDirty();
    }
    // Children that stretch with this rectangle change size too; the others only move, which their
    // cached geometry notices by itself.
    SceneObject& o = Owner();
    for (size_t i = 0; i < o.ChildCount(); ++i) {
        UiRect* c = o.Child(i).GetComponent<UiRect>();
        if (c && (c->anchorMin_.x != c->anchorMax_.x || c->anchorMin_.y != c->anchorMax_.y)) {
            c->GeometryChanged();
            c->SizeChanged(false);
        }
    }
}

void UiRect::InvalidateBounds() {
    // A rectangle with parts notes which child's change reached it: when only one did, its child index
    // is mended in place instead of rebuilt (a spinning indicator on one card of a long list).
    const UiRect* from = nullptr;  // none: the change is this rectangle's own
    for (UiRect* r = this; r; from = r, r = r->ParentRect()) {
        if (r->parts_) {
            Parts& parts = *r->parts_;
            if (r->boundsValid_) {
                parts.onlyChildChanged = from;
            } else if (parts.onlyChildChanged != from) {
                parts.onlyChildChanged = nullptr;
            }
        }
        if (!r->boundsValid_) {
            break;
        }
        r->boundsValid_ = false;
    }
}

void UiRect::InvalidateParentBounds() {
    if (UiRect* p = ParentRect()) {
        p->InvalidateBounds();
    }
}

const Rect& UiRect::SubtreeBounds(const Geometry& own) const {
    SceneObject& o = Owner();
    if (boundsValid_ && indexedChildObjects_ == o.ChildCount()) {
        return bounds_;
    }
    Rect local = RectOf(own.size);
    Rect b = local;
    if (graphic_) {
        graphic_->ExtendBounds(local, b);
    }
    if (MendChildIndex(local)) {
        childrenDown_ = childrenRight_ = true;
        for (size_t i = 0; i < childIndex_.size(); ++i) {
            const Rect& cb = childIndex_[i].bounds;
            if (i > 0) {
                const Rect& prev = childIndex_[i - 1].bounds;
                childrenDown_ = childrenDown_ && cb.y <= prev.y && cb.y + cb.height <= prev.y + prev.height;
                childrenRight_ = childrenRight_ && cb.x >= prev.x && cb.x + cb.width >= prev.x + prev.width;
            }
            if (!clipsChildren_) {
                b = b.Union(cb);
            }
        }
        bounds_ = b;
        boundsValid_ = true;
        return bounds_;
    }
    childIndex_.clear();
    childrenDown_ = childrenRight_ = true;
    for (size_t i = 0; i < o.ChildCount(); ++i) {
        SceneObject& child = o.Child(i);
        if (!child.IsAlive() || !child.ActiveInHierarchy()) {
            continue;
        }
        if (const UiRect* c = child.GetComponent<UiRect>()) {
            const Geometry& g = c->GeometryIn(local);
            Rect cb = TransformBounds(g.local, c->SubtreeBounds(g));
            if (!childIndex_.empty()) {
                const Rect& prev = childIndex_.back().bounds;
                childrenDown_ = childrenDown_ && cb.y <= prev.y && cb.y + cb.height <= prev.y + prev.height;
                childrenRight_ = childrenRight_ && cb.x >= prev.x && cb.x + cb.width >= prev.x + prev.width;
            }
            childIndex_.push_back({c, cb});
            if (!clipsChildren_) {
                // Clipped children cannot draw outside this rectangle.
                b = b.Union(cb);
            }
        }
    }
    indexedChildObjects_ = static_cast<uint32_t>(o.ChildCount());
    if (parts_) {
        parts_->indexedIn = local;
        parts_->onlyChildChanged = nullptr;
    }
    bounds_ = b;
    boundsValid_ = true;
    return bounds_;
}

bool UiRect::MendChildIndex(const Rect& local) const {
    // Only when one child changed since the index was built, in a rectangle of the same size, with the
    // same children, and that child still stands in the index (still active: an activation rebuilds).
    const UiRect* changed = parts_ ? parts_->onlyChildChanged : nullptr;
    if (!changed || !(parts_->indexedIn == local) || indexedChildObjects_ != Owner().ChildCount()) {
        return false;
    }
    parts_->onlyChildChanged = nullptr;
    for (ChildBounds& entry : childIndex_) {
        if (entry.rect != changed) {
            continue;
        }
        if (!changed->IsAlive() || !changed->Owner().ActiveInHierarchy() || changed->ParentRect() != this) {
            return false;
        }
        const Geometry& g = changed->GeometryIn(local);
        entry.bounds = TransformBounds(g.local, changed->SubtreeBounds(g));
        return true;
    }
    return false;
}

const std::vector<UiRect::ChildBounds>& UiRect::ChildIndex(PassKey, const Geometry& own) const {
    SubtreeBounds(own);
    return childIndex_;
}

// --- layout bookkeeping ---------------------------------------------------------------------------

int UiRect::Depth(PassKey) const {
    int depth = 0;
    for (const UiRect* r = ParentRect(); r; r = r->ParentRect()) {
        ++depth;
    }
    return depth;
}

void UiRect::MarkLayoutDirty() {
    // The flag also means already queued, so repeated marks cost nothing and a rectangle is not
    // queued twice.
    if (layoutDirty_ || !IsAlive()) {
        return;
    }
    // Without a root canvas the flag stays clear, so a later mark, once there is a canvas, still
    // gets through.
    if (Canvas* canvas = RootCanvas()) {
        layoutDirty_ = true;
        canvas->QueueLayout(*this);
        RequestRedraw();
    }
}

void UiRect::MarkParentLayoutDirty() {
    if (UiRect* p = ParentRect(); p && p->Group()) {
        p->MarkLayoutDirty();
    }
}

void UiRect::MarkParentLayoutDirtyIfSized() {
    if (UiRect* p = ParentRect();
        p && p->Group() && (p->Group()->ControlChildWidth() || p->Group()->ControlChildHeight())) {
        p->MarkLayoutDirty();
    }
}

}  // namespace engine
