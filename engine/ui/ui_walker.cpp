#include "engine/ui/ui_walker.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"

namespace engine::detail {

namespace {

void CollectCanvases(SceneObject& object, std::vector<Canvas*>& out) {
    if (!object.IsAlive() || !object.ActiveInHierarchy()) {
        return;
    }
    if (object.GetComponent<UiRect>()) {
        // The top of a UI tree: drawn when it is a canvas; UI without a canvas is not drawn.
        if (Canvas* canvas = object.GetComponent<Canvas>(); canvas && canvas->Enabled()) {
            out.push_back(canvas);
        }
        return;
    }
    for (size_t i = 0; i < object.ChildCount(); ++i) {
        CollectCanvases(object.Child(i), out);
    }
}

}  // namespace

// Visits a rectangle and its active descendants whose bounds reach the clip (and that the visitor
// wants), in tree order; `inViewport` tells whether a clipping rectangle above narrowed the clip.
class UiWalker::Access {
  public:
    static constexpr UiRect::PassKey kKey{};

    template <class Visit>
    static void Walk(const UiRect& rect, const UiRect::Geometry& g, const Affine2& parentWorld,
                     const Rect& clip, bool inViewport, Visit& visit) {
        Affine2 world = parentWorld * g.local;
        Rect local = rect.RectOf(g.size);
        Rect bounds = TransformBounds(world, rect.SubtreeBounds(kKey, g));
        if (!bounds.Overlaps(clip) || !visit.Wants(bounds)) {
            return;
        }
        visit.Node(rect, world, local, clip, inViewport);
        Rect childClip = clip;
        if (rect.ClipsChildren()) {
            inViewport = true;
            childClip = clip.Intersect(TransformBounds(world, local));
            if (childClip.IsEmpty()) {
                return;
            }
        }
        const auto& children = rect.ChildIndex(kKey, g);
        size_t begin = 0, end = children.size();
        if (end >= kIndexedSearchFrom && world.IsAxisAligned()) {
            VisibleRange(rect, children, TransformBounds(world.Inverse(), childClip), begin, end);
        }
        SceneObject& o = rect.Owner();
        for (size_t i = begin; i < end; ++i) {
            const UiRect* c = children[i].rect;
            // Destroyed, deactivated or moved since the index was made: the next walk re-indexes.
            if (!c->IsAlive() || c->Owner().Parent() != &o || !c->Owner().ActiveInHierarchy()) {
                const_cast<UiRect&>(rect).InvalidateBounds(kKey);
                continue;
            }
            Walk(*c, c->GeometryIn(kKey, local), world, childClip, inViewport, visit);
        }
    }

    static constexpr size_t kIndexedSearchFrom = 16;

    // The children whose bounds can meet `clip` (own space), when they stand in order.
    static void VisibleRange(const UiRect& rect, const std::vector<UiRect::ChildBounds>& children,
                             const Rect& clip, size_t& begin, size_t& end) {
        auto first = children.begin(), last = children.end();
        if (rect.ChildrenDown(kKey)) {
            // Bottoms and tops never rise: those below the clip's top, then those above its bottom.
            auto from = std::partition_point(
                first, last, [&](const auto& c) { return c.bounds.y >= clip.y + clip.height; });
            auto to = std::partition_point(
                from, last, [&](const auto& c) { return c.bounds.y + c.bounds.height > clip.y; });
            begin = static_cast<size_t>(from - first);
            end = static_cast<size_t>(to - first);
        } else if (rect.ChildrenRight(kKey)) {
            auto from = std::partition_point(
                first, last, [&](const auto& c) { return c.bounds.x + c.bounds.width <= clip.x; });
            auto to = std::partition_point(from, last,
                                           [&](const auto& c) { return c.bounds.x < clip.x + clip.width; });
            begin = static_cast<size_t>(from - first);
            end = static_cast<size_t>(to - first);
        }
    }

    template <class Visit>
    static void WalkCanvas(Canvas& canvas, Rect screen, Visit& visit) {
        const UiRect& root = canvas.GetRect();
        Walk(root, root.OwnGeometry(kKey), Affine2::Identity(), screen, false, visit);
    }

    static Graphic* GraphicOf(const UiRect& rect) { return rect.GetGraphic(); }
    static bool TakesPointer(const UiRect& rect) {
        Graphic* g = rect.GetGraphic();
        // A scroll view's rectangle takes presses of its own, so that empty parts of a list still drag.
        return (g && g->Enabled() && g->TakesPointerInput()) || rect.GetScrollView();
    }
    static void Draw(Graphic& g, Graphic::DrawContext& context) { g.Draw(context); }
    static void PrepareDraw(Graphic& g, Graphic::DrawContext& context) { g.PrepareDraw(context); }

    // Draws each graphic in view, or with `step` = PrepareDraw does what drawing would but draw: the
    // cached bounds are rebuilt on the way all the same, and texts lay out.
    struct DrawVisit {
        DrawList& list;
        FontLibrary& fonts;
        float scale;
        void (*step)(Graphic&, Graphic::DrawContext&) = &Draw;
        bool Wants(const Rect&) const { return true; }
        void Node(const UiRect& rect, const Affine2& world, const Rect& local, const Rect& clip,
                  bool inViewport) {
            Graphic* g = GraphicOf(rect);
            if (!g || !g->Enabled() || !g->IsAlive()) {
                return;
            }
            Graphic::DrawContext context{list, world, local, clip, scale, fonts, inViewport};
            step(*g, context);
        }
    };

    struct TextVisit {
        std::vector<VisibleText>& out;
        bool Wants(const Rect&) const { return true; }
        void Node(const UiRect& rect, const Affine2& world, const Rect& local, const Rect& clip, bool) {
            auto* text = dynamic_cast<const Text*>(GraphicOf(rect));
            if (!text || !text->Enabled() || !text->IsAlive()) {
                return;
            }
            Vec2 centre = world.Apply({local.x + local.width / 2, local.y + local.height / 2});
            if (clip.Contains(centre)) {
                out.push_back({text->GetText(), centre});
            }
        }
    };

    struct HitVisit {
        Vec2 point;
        const UiRect* hit = nullptr;
        bool Wants(const Rect& bounds) const { return bounds.Contains(point); }
        void Node(const UiRect& rect, const Affine2& world, const Rect& local, const Rect& clip, bool) {
            if (!clip.Contains(point) || !TakesPointer(rect)) {
                return;
            }
            if (local.Contains(world.Inverse().Apply(point))) {
                hit = &rect;  // later in tree order is drawn on top
            }
        }
    };
};

void UiWalker::FindRootCanvases(const Scene& scene, std::vector<Canvas*>& out) {
    out.clear();
    for (size_t i = 0; i < scene.RootCount(); ++i) {
        CollectCanvases(scene.Root(i), out);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](Canvas* a, Canvas* b) { return a->SortOrder() < b->SortOrder(); });
}

void UiWalker::BuildDrawList(const std::vector<Canvas*>& canvases, Rect screen, FontLibrary& fonts,
                             DrawList& list) {
    for (Canvas* canvas : canvases) {
        Access::DrawVisit visit{list, fonts, canvas->ScaleFactor()};
        UiWalker::Access::WalkCanvas(*canvas, screen, visit);
    }
}

void UiWalker::PrepareDraw(const std::vector<Canvas*>& canvases, Rect screen, FontLibrary& fonts) {
    DrawList scratch;  // the context needs one; preparing never draws
    for (Canvas* canvas : canvases) {
        Access::DrawVisit visit{scratch, fonts, canvas->ScaleFactor(), &Access::PrepareDraw};
        UiWalker::Access::WalkCanvas(*canvas, screen, visit);
    }
}

UiRect* UiWalker::HitTest(const std::vector<Canvas*>& canvases, Rect screen, Vec2 point) {
    const UiRect* hit = nullptr;
    for (Canvas* canvas : canvases) {
        Access::HitVisit visit{point};
        UiWalker::Access::WalkCanvas(*canvas, screen, visit);
        if (visit.hit) {
            hit = visit.hit;  // later canvases draw on top
        }
    }
    return const_cast<UiRect*>(hit);
}

void UiWalker::FindVisibleTexts(const std::vector<Canvas*>& canvases, Rect screen,
                                std::vector<VisibleText>& out) {
    out.clear();
    for (Canvas* canvas : canvases) {
        Access::TextVisit visit{out};
        UiWalker::Access::WalkCanvas(*canvas, screen, visit);
    }
}

}  // namespace engine::detail
