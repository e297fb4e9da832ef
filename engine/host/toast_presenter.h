// How a toast reaches the screen.
//
// The host plugin asks for toasts; the UI layer (or the player) implements this interface to draw
// them, so that the host module needs nothing from the UI. Called on the main thread, from inside a
// host call; an implementation draws on its own frames and must not call back into the bridge.
#pragma once

#include <string>

namespace engine {

// A phone's short toast.
inline constexpr double kShortToastSeconds = 2.0;

class ToastPresenter {
  public:
    virtual ~ToastPresenter() = default;
    // Shows `text` at the bottom of the window for `seconds` of unscaled time. A toast asked for while
    // another is showing follows it, as on a phone.
    virtual void ShowToast(const std::string& text, double seconds) = 0;
};

}  // namespace engine
