/*
 * Keeps a picture's pixels in step with two version counters, from which users can tell what has
 * changed. Each change of size, pixels or filter goes through Changed, which raises version_ and
 * asks the thread's frame loop for a redraw; new or writable pixels raise pixelsVersion_ as well.
 * The held bytes may be freed only while releasable_ is set and a source exists, so each way of
 * supplying pixels has to set that flag.
 */
#include "engine/gfx/texture.h"

#include <stdexcept>

#include "engine/core/frame_loop.h"
#include "engine/core/thread_service.h"

namespace engine {

namespace {
void RequestRedrawIfRunning() {
    // Textures are plain objects, not components: the thread's frame loop (if any) is told directly.
    if (FrameLoop* loop = ThreadService<FrameLoop>::TryCurrent()) {
        loop->RequestRedraw();
    }
}
}  // namespace

Texture::Texture(int width, int height)
    : width_(width), height_(height), pixelWidth_(width), pixelHeight_(height) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("a texture needs a positive size, not " + std::to_string(width) + " x " +
                                    std::to_string(height));
    }
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255);
}

Texture::~Texture() {
    RequestRedrawIfRunning();
}

void Texture::Changed() {
    ++version_;
    RequestRedrawIfRunning();
}

void Texture::SetFilter(FilterMode mode) {
    // Setting the same filter again costs no new version or redraw.
    if (mode != filter_) {
        filter_ = mode;
        Changed();
    }
}

// The versions rise here and not at the writes, so a caller asks for the span again before each
// later round of writing.
std::span<uint8_t> Texture::MutablePixels() {
    // The caller is about to write: the next frame uploads again.
    ++pixelsVersion_;
    releasable_ = false;  // the caller's pixels: no source gives them back
    Changed();
    return pixels_;
}

void Texture::ReleaseUploadedPixels() const {
    if (source_ && releasable_) {
        // Swapping with an empty buffer gives the memory back, where clear would keep the
        // capacity.
        detail::PixelBuffer().swap(pixels_);
    }
}

void Texture::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("SetPixels on " + DebugName() + ": the size must be positive, not " +
                                    std::to_string(width) + " x " + std::to_string(height));
    }
    size_t expected = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (rgba.size() != expected) {
        throw std::invalid_argument("SetPixels on " + DebugName() + ": " + std::to_string(width) + " x " +
                                    std::to_string(height) + " needs " + std::to_string(expected) +
                                    " bytes of RGBA, got " + std::to_string(rgba.size()));
    }
    // Copied, not moved: PixelBuffer has its own allocator, which makes it a different vector
    // type.
    detail::PixelBuffer adopted(rgba.begin(), rgba.end());
    AdoptPixels(width, height, std::move(adopted));
}

void Texture::AdoptPixels(int width, int height, detail::PixelBuffer rgba) {
    AdoptPixels(width, height, width, height, std::move(rgba));
    // Has to come after the call, because the longer overload sets the flag to true.
    releasable_ = false;
}

void Texture::AdoptPixels(int width, int height, int pixelWidth, int pixelHeight, detail::PixelBuffer rgba) {
    width_ = width;
    height_ = height;
    pixelWidth_ = pixelWidth;
    pixelHeight_ = pixelHeight;
    pixels_ = std::move(rgba);
    releasable_ = true;
    ++pixelsVersion_;
    Changed();
}

std::string Texture::DebugName() const {
    std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    return name_.empty() ? "texture " + size : "texture " + name_ + " (" + size + ")";
}

}  // namespace engine
