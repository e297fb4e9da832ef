/*
 * Queues short messages and shows them one at a time on a canvas of their own. ShowToast() finds
 * or builds the view in the active scene and enqueues the text there. The view then counts down in
 * OnFrame() and moves on through ShowNext(), which hides the panel when the queue runs out. An
 * empty showing_ means idle, and both Enqueue() and OnFrame() rely on that.
 */
#include "engine/ui/toast_overlay.h"

#include <stdexcept>

#include "engine/core/frame_loop.h"
#include "engine/core/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"

namespace engine {

namespace {
constexpr int kToastSortOrder = 10000;
constexpr Vec2 kToastReference{720, 1280};
}  // namespace

void ToastView::Enqueue(std::string text, double seconds) {
    queue_.emplace_back(std::move(text), seconds);
    if (showing_.empty()) {
        ShowNext();
    }
}

void ToastView::ShowNext() {
    if (queue_.empty()) {
        showing_.clear();
        panel_->SetActive(false);
        return;
    }
    auto [text, seconds] = std::move(queue_.front());
    queue_.pop_front();
    // An empty text becomes a space, because an empty showing_ would read as idle and OnFrame()
    // would never count this toast down.
    showing_ = text.empty() ? std::string(" ") : text;
    remaining_ = seconds;
    label_->SetText(showing_);
    panel_->SetActive(true);
}

void ToastView::OnFrame() {
    if (showing_.empty()) {
        return;
    }
    // Time left below zero is not carried over: ShowNext() sets the next toast's full duration.
    remaining_ -= GetFrameLoop().UnscaledFrameTime();
    if (remaining_ <= 0) {
        ShowNext();
    }
    // Tested again because ShowNext() may just have emptied showing_.
    if (!showing_.empty()) {
        GetFrameLoop().RequestFrame();  // counting down: the loop may not rest while a toast shows
    }
}

ToastView& ToastOverlay::EnsureView() {
    // The weak reference yields null once the view is gone with its scene, and a new one is then
    // built.
    if (ToastView* view = view_.Get()) {
        return *view;
    }
    Scene* scene = host_->GetScenes().ActiveScene();
    if (!scene) {
        throw std::logic_error("a toast needs a live scene: load a scene before showing toasts");
    }
    SceneObject& root = scene->CreateRoot("Toasts");
    Canvas& canvas = root.AddComponent<Canvas>();
    canvas.SetReferenceResolution(kToastReference);
    canvas.SetSortOrder(kToastSortOrder);

    SceneObject& panel = root.CreateChild("Toast");
    UiRect& panelRect = panel.AddComponent<UiRect>();
    panelRect.SetAnchors({0.08f, 0.06f}, {0.92f, 0.13f});
    // With no relative size the anchors alone set the extent: 84 percent of the canvas width and 7
    // percent of its height.
    panelRect.SetRelativeSize({0, 0});
    Image& background = panel.AddComponent<Image>();
    background.SetColor(Color::FromRgba8(0x20, 0x20, 0x20, 0xe6));
    background.SetTakesPointerInput(false);

    SceneObject& labelObject = panel.CreateChild("Text");
    UiRect& labelRect = labelObject.AddComponent<UiRect>();
    labelRect.SetAnchors({0.04f, 0}, {0.96f, 1});
    labelRect.SetRelativeSize({0, 0});
    Text& label = labelObject.AddComponent<Text>();
    label.SetFontSize(30);
    label.SetColor(Color::FromRgba8(0xff, 0xff, 0xff));
    label.SetAlignment(Alignment::MiddleCenter);
    label.SetTakesPointerInput(false);

    // The view sits on the root, not the panel, so hiding the panel does not deactivate it. Both
    // pointers must be set before the first Enqueue(), since ShowNext() uses them unchecked.
    ToastView& view = root.AddComponent<ToastView>();
    view.panel_ = &panel;
    view.label_ = &label;
    panel.SetActive(false);
    view_ = WeakRef<ToastView>(view);
    return view;
}

void ToastOverlay::ShowToast(const std::string& text, double seconds) {
    EnsureView().Enqueue(text, seconds);
}

}  // namespace engine
