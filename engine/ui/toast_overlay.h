// Toasts: short messages shown at the bottom of the screen, one after another, on top of the scene.
//
// The overlay is a toast presenter for a host that has no toasts of its own (the desktop's). It keeps its own
// root canvas (sorted above the scene's) in the live scene and builds a new one when the scene has been
// replaced, so toasts survive scene switches; queued texts show in order, each for its time in unscaled
// seconds. The overlay is owned by the player and must outlive its registration with the host. Main thread
// only.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include "engine/core/component.h"
#include "engine/core/frame_host.h"
#include "engine/host/toast_presenter.h"

namespace engine {

class Text;

// The toast's view inside a scene; drives the queue.
class ToastView final : public Component {
  public:
    void Enqueue(std::string text, double seconds);
    // The text on screen, or empty.
    const std::string& Showing() const { return showing_; }
    size_t Queued() const { return queue_.size(); }

    void OnFrame() override;

  private:
    friend class ToastOverlay;
    void ShowNext();

    SceneObject* panel_ = nullptr;  // children of this component's object
    Text* label_ = nullptr;
    std::deque<std::pair<std::string, double>> queue_;
    std::string showing_;
    double remaining_ = 0;
};

class ToastOverlay final : public ToastPresenter {
  public:
    explicit ToastOverlay(FrameHost& host) : host_(&host) {}
    void ShowToast(const std::string& text, double seconds) override;
    // The view in the live scene, or null before the first toast.
    ToastView* View() const { return view_.Get(); }

  private:
    ToastView& EnsureView();
    FrameHost* host_;
    WeakRef<ToastView> view_;
};

}  // namespace engine
