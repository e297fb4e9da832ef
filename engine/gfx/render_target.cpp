/*
 * Holds what the kinds of target share, working through the renderer and size that a derived class
 * sets: naming the driver, reading a frame back and checking a size.
 */
#include "engine/gfx/render_target.h"

#include <SDL.h>

#include <stdexcept>

namespace engine {

std::string RenderTarget::DriverName() const {
    SDL_RendererInfo info;
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && info.name) {
        return info.name;
    }
    return "unknown";
}

// Rows are packed without padding, so a 540 x 960 frame takes 2,073,600 bytes. On failure the
// buffer is left empty rather than holding a partial frame.
bool RenderTarget::ReadPixels(std::vector<uint8_t>& rgba, std::string& error) const {
    rgba.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width_ * 4) != 0) {
        error = std::string("cannot read the frame back: ") + SDL_GetError();
        rgba.clear();
        return false;
    }
    return true;
}

namespace detail {

// Accepts 1 to 16384 for each side.
void CheckScreenSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        throw std::runtime_error("a screen of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels is not possible; give a size such as 540x960");
    }
}

}  // namespace detail

}  // namespace engine
