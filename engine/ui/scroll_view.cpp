#include "engine/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "engine/core/frame_loop.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_rect.h"

namespace engine {

namespace {
constexpr float kEpsilon = 0.001f;
// Release speed is measured over this much of the drag's end.
constexpr double kVelocityWindow = 0.1;
// Slower releases stay put; coasting ends below the stop speed. Viewport units per second.
constexpr float kMinFlingSpeed = 50;
constexpr float kStopSpeed = 10;

float Length(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}
}  // namespace

UiRect* ScrollView::Viewport() const {
    if (UiRect* v = viewport_.Get()) {
        return v;
    }
    return GetComponent<UiRect>();
}

void ScrollView::OnEnable() {
    UiRect* own = &GetOrAddComponent<UiRect>();
    own->SetScrollView(UiRect::PartKey{}, this);
    AttachViewport();
    if (Canvas* canvas = own->RootCanvas()) {
        canvas->AddScrollView(*this);
        canvas_ = WeakRef<Canvas>(canvas);
    }
    reported_ = NormalizedPosition();
}

void ScrollView::OnDisable() {
    if (UiRect* own = GetComponent<UiRect>(); own && own->GetScrollView() == this) {
        own->SetScrollView(UiRect::PartKey{}, nullptr);
    }
    if (UiRect* v = clipping_.Get()) {
        v->SetClipsChildren(false);
    }
    clipping_.Reset();
    if (Canvas* canvas = canvas_.Get()) {
        canvas->RemoveScrollView(*this);
    }
    canvas_.Reset();
    dragging_ = false;
    StopMovement();
}

double ScrollView::Now() const {
    return GetFrameLoop().UnscaledTimeSinceStart();
}

void ScrollView::SetInertia(bool coasts) {
    inertia_ = coasts;
    if (!coasts) {
        StopMovement();
    }
}

void ScrollView::SetDecelerationRate(float rate) {
    // Both ends are excluded: 0 would stop the content after one frame and 1 would never slow it.
    deceleration_ = std::clamp(rate, 0.0001f, 0.9999f);
}

void ScrollView::StopMovement() {
    coasting_ = false;
    velocity_ = {};
}

void ScrollView::BeginDrag(double pressTime) {
    StopMovement();
    dragging_ = true;
    dragTravel_ = {};
    samples_.clear();
    samples_.push_back({pressTime, dragTravel_});
}

void ScrollView::EndDrag() {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    const double now = Now();
    samples_.push_back({now, dragTravel_});
    const DragSample* first = nullptr;
    for (const DragSample& s : samples_) {
        if (s.time >= now - kVelocityWindow) {
            first = &s;
            break;
        }
    }
    const double span = first ? now - first->time : 0;
    const Vec2 travel = first ? dragTravel_ - first->position : Vec2{};
    samples_.clear();
    if (!inertia_ || !(span > 1e-6) || !IsFinite(travel)) {
        return;
    }
    // In double: a finite travel over a short span may be too fast for a float, and is still a fling.
    const double vx = travel.x / span, vy = travel.y / span;
    const double speed = std::hypot(vx, vy);
    if (speed < kMinFlingSpeed) {
        return;
    }
    const double scale = std::min(1.0, kMaxFlingSpeed / speed);
    velocity_ = {static_cast<float>(vx * scale), static_cast<float>(vy * scale)};
    coasting_ = true;
}

void ScrollView::OnFrame() {
    if (!coasting_) {
        return;
    }
    if (!Content()) {
        StopMovement();  // the content is gone: nothing left to move
        return;
    }
    GetFrameLoop().RequestFrame();  // still moving
    const float dt = static_cast<float>(GetFrameLoop().UnscaledFrameTime());
    if (!(dt > 0)) {
        return;
    }
    Vec2 move = velocity_ * dt;
    velocity_ = velocity_ * std::pow(deceleration_, dt);
    MoveContent({horizontal_ ? move.x : 0.0f, vertical_ ? move.y : 0.0f});
    Vec2 pushedBack = Clamp();
    // An end reached: that axis stops there.
    if (pushedBack.x != 0) {
        velocity_.x = 0;
    }
    if (pushedBack.y != 0) {
        velocity_.y = 0;
    }
    if (Length(velocity_) < kStopSpeed) {
        StopMovement();
    }
    Report();  // listeners may stop, move or destroy this view: nothing touches it afterwards
}

void ScrollView::AttachViewport() {
    UiRect* v = Viewport();
    if (UiRect* old = clipping_.Get(); old && old != v) {
        old->SetClipsChildren(false);
    }
    if (v) {
        v->SetClipsChildren(true);
    }
    clipping_ = WeakRef<UiRect>(v);
}

void ScrollView::SetViewport(UiRect* viewport) {
    viewport_ = WeakRef<UiRect>(viewport);
    // While disabled only the reference changes; OnEnable attaches it later.
    if (IsEnabledInActiveObject()) {
        AttachViewport();
        reported_ = NormalizedPosition();
    }
}

void ScrollView::SetContent(UiRect* content) {
    content_ = WeakRef<UiRect>(content);
    reported_ = NormalizedPosition();
}

// On false the two rectangles are left unset, so callers must not read them.
bool ScrollView::Bounds(Rect& content, Rect& view) const {
    UiRect* c = Content();
    UiRect* v = Viewport();
    if (!c || !v) {
        return false;
    }
    Affine2 toView = v->LocalToWorld().Inverse() * c->LocalToWorld();
    content = TransformBounds(toView, c->LocalRect());
    view = v->LocalRect();
    return true;
}

Vec2 ScrollView::NormalizedPosition() const {
    Rect cb, vb;
    if (!Bounds(cb, vb)) {
        return {0, 1};
    }
    // The share of the hidden size lying before the viewport's minimum edge: content 300 wide at x
    // -50 in a view 100 wide at 0 gives 50 / 200 = 0.25.
    float hiddenX = cb.width - vb.width, hiddenY = cb.height - vb.height;
    return {hiddenX > kEpsilon ? (vb.x - cb.x) / hiddenX : 0.0f,
            hiddenY > kEpsilon ? (vb.y - cb.y) / hiddenY : 1.0f};
}

void ScrollView::MoveContent(Vec2 viewportDelta) {
    UiRect* c = Content();
    UiRect* v = Viewport();
    if (!c || !v || viewportDelta == Vec2{}) {
        return;
    }
    UiRect* parent = c->ParentRect();
    Affine2 parentWorld = parent ? parent->LocalToWorld() : Affine2::Identity();
    // Goes from the viewport's space through world space into that of the content's parent, so a
    // scale or rotation between them does not change the distance seen in the viewport.
    Vec2 d = parentWorld.Inverse().ApplyVector(v->LocalToWorld().ApplyVector(viewportDelta));
    c->SetRelativePosition(c->RelativePosition() + d);
}

Vec2 ScrollView::Clamp() {
    Rect cb, vb;
    if (!Bounds(cb, vb)) {
        return {};
    }
    // Content smaller than the view counts as large as the view, grown away from its pivot.
    Vec2 pivot = Content()->Pivot();
    if (cb.width < vb.width) {
        cb.x -= (vb.width - cb.width) * pivot.x;
        cb.width = vb.width;
    }
    if (cb.height < vb.height) {
        cb.y -= (vb.height - cb.height) * pivot.y;
        cb.height = vb.height;
    }
    auto offset = [](float cMin, float cSize, float vMin, float vSize) {
        if (cMin > vMin) {
            return vMin - cMin;
        }
        if (cMin + cSize < vMin + vSize) {
            return (vMin + vSize) - (cMin + cSize);
        }
        return 0.0f;
    };
    Vec2 off{horizontal_ ? offset(cb.x, cb.width, vb.x, vb.width) : 0.0f,
             vertical_ ? offset(cb.y, cb.height, vb.y, vb.height) : 0.0f};
    // Below a thousandth of a unit it is rounding, not an end passed: moving by it could round back the
    // other way at the next layout, and the view would then move, and draw, every frame.
    if (std::fabs(off.x) > kEpsilon || std::fabs(off.y) > kEpsilon) {
        MoveContent(off);
        return off;
    }
    return {};
}

void ScrollView::SetAxis(int axis, float value) {
    StopMovement();
    Rect cb, vb;
    if (!Bounds(cb, vb)) {
        return;
    }
    value = std::clamp(value, 0.0f, 1.0f);
    float hidden = axis == 0 ? cb.width - vb.width : cb.height - vb.height;
    if (!(hidden > kEpsilon)) {
        return;
    }
    float viewMin = axis == 0 ? vb.x : vb.y;
    float contentMin = axis == 0 ? cb.x : cb.y;
    // The inverse of NormalizedPosition: with 200 hidden, value 0.25 and the view at 0, the
    // content belongs at -50; from -120 it moves by 70. The clamped value makes a later Clamp
    // unnecessary.
    float delta = (viewMin - hidden * value) - contentMin;
    MoveContent(axis == 0 ? Vec2{delta, 0} : Vec2{0, delta});
}

void ScrollView::SetNormalizedPosition(Vec2 position) {
    SetAxis(0, position.x);
    SetAxis(1, position.y);
    // Reported once after both axes, so listeners do not see a half-set position.
    Report();
}

void ScrollView::SetVerticalNormalizedPosition(float value) {
    SetAxis(1, value);
    Report();
}

void ScrollView::SetHorizontalNormalizedPosition(float value) {
    SetAxis(0, value);
    Report();
}

void ScrollView::DragBy(Vec2 screenDelta) {
    UiRect* v = Viewport();
    if (!v || !Content()) {
        return;
    }
    Vec2 d = v->LocalToWorld().Inverse().ApplyVector(screenDelta);
    d = {horizontal_ ? d.x : 0.0f, vertical_ ? d.y : 0.0f};
    // Moving by a delta that is not finite would leave the content, and the release speed, at NaN for good.
    if (!IsFinite(screenDelta) || !IsFinite(d)) {
        return;
    }
    if (dragging_) {
        dragTravel_ = dragTravel_ + d;
        const double now = Now();
        // Several moves in one frame make one sample; the press's own stays, as the start of the travel.
        if (samples_.size() > 1 && samples_.back().time == now) {
            samples_.back().position = dragTravel_;
        } else {
            samples_.push_back({now, dragTravel_});
        }
        while (samples_.size() > 2 && samples_[1].time < now - kVelocityWindow) {
            samples_.erase(samples_.begin());
        }
    }
    MoveContent(d);
    Clamp();
    Report();
}

void ScrollView::Wheel(Vec2 notches) {
    if (!Content()) {
        return;
    }
    if (!vertical_ && horizontal_ && notches.x == 0) {
        notches.x = -notches.y;  // a plain wheel scrolls a horizontal-only view: down is to the right
    }
    StopMovement();
    // The content moves against the notches: one notch away from the user at sensitivity 40 moves
    // it 40 units down, showing what lies above.
    Vec2 d{horizontal_ ? -notches.x * sensitivity_ : 0.0f, vertical_ ? -notches.y * sensitivity_ : 0.0f};
    MoveContent(d);
    Clamp();
    Report();
}

void ScrollView::AfterLayout() {
    if (!Content()) {
        return;
    }
    // Layout may have resized the content or the viewport and opened a gap at an edge.
    Clamp();
    Report();
}

void ScrollView::Report() {
    Vec2 now = NormalizedPosition();
    if (!(now == reported_)) {
        // Stored before the event, so a listener that sets the position again is compared with the
        // current value; nothing is touched after Invoke, as a listener may destroy the view.
        reported_ = now;
        valueChanged_.Invoke(now);
    }
}

}  // namespace engine
