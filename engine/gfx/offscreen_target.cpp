// The offscreen target: an SDL2 software surface, for tests and screenshots.
#include <SDL.h>

#include <memory>
#include <stdexcept>

#include "engine/gfx/render_target.h"

namespace engine {

namespace {

// Owns a 32-bit software surface and the SDL renderer that draws into it. Either both exist or the
// constructor throws.
class OffscreenTarget final : public RenderTarget {
  public:
    OffscreenTarget(int width, int height) {
        // Refuses an impossible size before anything is allocated, so this throw has nothing to
        // release.
        detail::CheckScreenSize(width, height);
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!surface_) {
            throw std::runtime_error(std::string("cannot allocate an offscreen surface: ") + SDL_GetError());
        }
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        if (!renderer_) {
            // A constructor that throws never reaches its own destructor, so the surface must be
            // freed by hand here.
            SDL_FreeSurface(surface_);
            throw std::runtime_error(std::string("cannot create the offscreen renderer: ") + SDL_GetError());
        }
        width_ = width;
        height_ = height;
    }
    ~OffscreenTarget() override {
        // The renderer goes first because it draws into the surface, which must outlive it.
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    RenderBackEnd BackEnd() const override { return RenderBackEnd::Offscreen; }
    void Present() override { SDL_RenderPresent(renderer_); }

  private:
    SDL_Surface* surface_ = nullptr;
};

}  // namespace

std::unique_ptr<RenderTarget> CreateOffscreenTarget(int width, int height) {
    return std::make_unique<OffscreenTarget>(width, height);
}

}  // namespace engine
