/*
 * Settles the rectangles queued on a canvas, in rounds, until none is queued or the round limit is
 * reached. Run takes the whole queue, drops entries that need no work and lays out the deepest
 * first, so that a group can rely on the preferred sizes of the groups inside it. LayOut measures
 * a node, lets its content-size rule resize it, then places its children. Arrange does both the
 * measuring and the placing, asking PreferredOf what size a child wants. Whatever is queued during
 * a round waits for the next one.
 */
#include "engine/ui/layout_pass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/size_hints.h"
#include "engine/ui/size_to_content.h"
#include "engine/ui/ui_rect.h"

namespace engine::detail {

namespace {
constexpr int kMaxRounds = 16;

struct Placed {
    UiRect* rect;
    float cross;  // width in a vertical group, height in a horizontal one
    float main;
};
}  // namespace

// A group's size comes from its latest Arrange and takes precedence over a graphic's; `width`
// matters only to the graphic. Size hints then override each axis separately, a negative hint
// meaning not set: a text measured at 120 by 30 with a preferred width of 200 and a height of -1
// gives 200 by 30.
Vec2 LayoutPass::PreferredOf(UiRect& rect, float width) {
    // Without a layout element, a group or a text, a rectangle has no size of its own to ask for.
    Vec2 pref{};
    if (const LayoutGroup* group = rect.GetLayoutGroup()) {
        pref = group->preferred_;
    } else if (Graphic* g = rect.GetGraphic(); g && g->Enabled()) {
        Vec2 measured;
        if (g->MeasurePreferred(width, measured)) {
            pref = measured;
        }
    }
    if (const SizeHints* e = rect.GetSizeHints()) {
        if (e->PreferredWidth() >= 0) {
            pref.x = e->PreferredWidth();
        }
        if (e->PreferredHeight() >= 0) {
            pref.y = e->PreferredHeight();
        }
    }
    return pref;
}

// Measures the children and stores the group's preferred size; with `apply` it also places them.
// Main is the axis the children follow each other on, y in a vertical group and x in a horizontal
// one, and cross is the other.
void LayoutPass::Arrange(LayoutGroup& group, UiRect& node, Vec2 ownSize, bool apply) {
    const bool vertical = group.vertical_;
    const Padding& pad = group.padding_;
    const float innerW = ownSize.x - pad.left - pad.right;
    const float innerH = ownSize.y - pad.top - pad.bottom;
    const float innerMain = vertical ? innerH : innerW;
    const float innerCross = vertical ? innerW : innerH;
    const bool controlMain = vertical ? group.controlHeight_ : group.controlWidth_;
    const bool controlCross = vertical ? group.controlWidth_ : group.controlHeight_;
    const bool expandMain = vertical ? group.expandHeight_ : group.expandWidth_;
    const bool expandCross = vertical ? group.expandWidth_ : group.expandHeight_;

    std::vector<Placed> placed;
    SceneObject& o = node.Owner();
    const Rect parentLocal = node.LocalRect();  // once, not once per child
    placed.reserve(o.ChildCount());
    float total = 0;
    float crossPreferred = 0;
    for (size_t i = 0; i < o.ChildCount(); ++i) {
        SceneObject& child = o.Child(i);
        if (!child.IsAlive() || !child.ActiveInHierarchy()) {
            continue;
        }
        UiRect* c = child.GetComponent<UiRect>();
        if (!c || (c->GetSizeHints() && c->GetSizeHints()->IgnoreLayout())) {
            continue;
        }
        Vec2 current = c->GeometryUnder(UiRect::PassKey{}, parentLocal).size;
        float currentCross = vertical ? current.x : current.y;
        float currentMain = vertical ? current.y : current.x;
        float cross = currentCross;
        float crossPref = currentCross;
        // An axis the group does not control keeps the child's current size, and its expand
        // setting then has no effect. Filling the cross axis changes only the size given, while
        // crossPref still reports what the child asked for.
        if (controlCross) {
            Vec2 pref = PreferredOf(*c, vertical ? currentCross : current.x);
            crossPref = vertical ? pref.x : pref.y;
            cross = expandCross ? innerCross : crossPref;
        }
        float main = currentMain;
        if (controlMain) {
            // A wrapped text's height depends on the width it gets.
            Vec2 pref = PreferredOf(*c, vertical ? cross : current.x);
            main = vertical ? pref.y : pref.x;
        }
        crossPreferred = std::max(crossPreferred, crossPref);
        total += main;
        placed.push_back({c, cross, main});
    }
    if (placed.size() > 1) {
        total += group.spacing_ * static_cast<float>(placed.size() - 1);
    }
    // Stored before any free space is shared out, so expansion never inflates the size the group
    // reports to its parent or its content-size rule.
    group.preferred_ = vertical ? Vec2{pad.left + pad.right + crossPreferred, pad.top + pad.bottom + total}
                                : Vec2{pad.left + pad.right + total, pad.top + pad.bottom + crossPreferred};
    if (!apply) {
        return;
    }
    // With 100 inside, two children of 20 and spacing 10, the total is 50 and each child gets 25
    // more, ending at 45. The total then equals the inner size, which leaves the alignment below
    // nothing to shift.
    if (controlMain && expandMain && innerMain > total && !placed.empty()) {
        float share = (innerMain - total) / static_cast<float>(placed.size());
        for (auto& p : placed) {
            p.main += share;
        }
        total = innerMain;
    }
    const float mainFraction =
        vertical ? FromTopFraction(group.alignment_) : HorizontalFraction(group.alignment_);
    const float crossFraction =
        vertical ? HorizontalFraction(group.alignment_) : FromTopFraction(group.alignment_);
    // The free space before the first child depends on the alignment: with 100 inside and a total
    // of 50, a middle alignment starts 25 in. When the children are too long the difference is
    // negative, so a total of 120 with lower alignment starts 20 before the padding edge.
    float cursor = (vertical ? pad.top : pad.left) + (innerMain - total) * mainFraction;
    for (auto& p : placed) {
        float crossOffset = (vertical ? pad.left : pad.top) + (innerCross - p.cross) * crossFraction;
        // Offsets from the group's top-left corner, x to the right and y down.
        float x = vertical ? crossOffset : cursor;
        float y = vertical ? cursor : crossOffset;
        float w = vertical ? p.cross : p.main;
        float h = vertical ? p.main : p.cross;
        Vec2 pivot = p.rect->Pivot();
        // Both anchors sit at the parent's top-left corner, and the position is that of the pivot
        // with y up, hence the minus sign. A 40 by 20 child at offset 10, 30 with a centred pivot
        // lands at 30, -40.
        p.rect->SetDrivenByLayout(UiRect::PassKey{}, {0, 1}, {0, 1},
                                  {x + w * pivot.x, -(y + h * (1 - pivot.y))}, {w, h}, parentLocal);
        cursor += p.main + group.spacing_;
    }
}

void LayoutPass::LayOut(UiRect& node) {
    LayoutGroup* group = node.GetLayoutGroup();
    SizeToContent* fitter = node.GetSizeToContent();
    Vec2 size = node.Size();
    Vec2 preferredBefore = group ? group->preferred_ : Vec2{};
    if (group) {
        // Measures only: the content-size rule needs the preferred size before the final size, and
        // so the placing, can be known.
        Arrange(*group, node, size, false);
    }
    if (fitter) {
        bool fitW = fitter->HorizontalFit() == SizeToContent::FitMode::PreferredSize;
        bool fitH = fitter->VerticalFit() == SizeToContent::FitMode::PreferredSize;
        Vec2 target = size;
        if (fitW) {
            target.x = group ? group->preferred_.x : PreferredOf(node, size.x).x;
        }
        if (fitH) {
            // A new width can change the height of wrapped children, so the group is measured
            // again at the target width before its height is read.
            if (group && target.x != size.x) {
                Arrange(*group, node, target, false);
            }
            target.y = group ? group->preferred_.y : PreferredOf(node, target.x).y;
        }
        node.SetSizeFromFitter(UiRect::PassKey{}, target);
        size = node.Size();
    }
    if (group) {
        Arrange(*group, node, size, true);
        // Compared with the value from before this layout, so the parent is not marked when the
        // group still asks for the same size.
        if (!(group->preferred_ == preferredBefore) && !fitter) {
            node.MarkParentLayoutDirtyIfSized(UiRect::PassKey{});
        }
    }
}

void LayoutPass::Run(Canvas& canvas) {
    auto& queue = canvas.layoutQueue_;
    if (queue.empty()) {
        return;
    }
    ++canvas.stats_.passes;
    for (int round = 0; !queue.empty(); ++round) {
        // The queue is emptied before any work, so that rectangles queued by this round's layouts
        // collect for the next. A moved-from vector has no guaranteed content, hence the explicit
        // clear.
        auto batch = std::move(queue);
        queue.clear();
        // Rounds 0 to 15 do the work; one still needed after them is dropped. The flags are
        // lowered because a flag left up would keep its rectangle from being queued again.
        if (round == kMaxRounds) {
            for (auto& ref : batch) {
                if (UiRect* r = ref.Get()) {
                    r->ClearLayoutDirty(UiRect::PassKey{});
                }
            }
            canvas.GetLog().Warning("layout under " + canvas.Owner().Name() + " did not settle after " +
                                        std::to_string(kMaxRounds) +
                                        " rounds; a layout group and a content-size rule may depend on each "
                                        "other's size (check which of them controls each axis)",
                                    &canvas);
            break;
        }
        std::vector<std::pair<int, UiRect*>> nodes;
        nodes.reserve(batch.size());
        for (auto& ref : batch) {
            UiRect* r = ref.Get();
            if (!r || !r->LayoutDirty(UiRect::PassKey{})) {
                continue;
            }
            if (!r->Owner().ActiveInHierarchy() || !r->IsLayoutNode()) {
                r->ClearLayoutDirty(UiRect::PassKey{});  // enabling it again marks it again
                continue;
            }
            nodes.emplace_back(r->Depth(UiRect::PassKey{}), r);
        }
        // Deepest first, so children have fresh preferred sizes when their parent measures them;
        // nodes of equal depth keep their queue order.
        std::stable_sort(nodes.begin(), nodes.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (auto& [depth, r] : nodes) {
            // The flag stays up while the node is laid out, so that its own changes do not queue it again.
            LayOut(*r);
            r->ClearLayoutDirty(UiRect::PassKey{});
            ++canvas.stats_.nodesLaidOut;
        }
    }
}

}  // namespace engine::detail
