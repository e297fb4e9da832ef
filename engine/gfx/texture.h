// Textures: RGBA 8-bit pictures in memory, and their decoding from PNG and JPEG.
//
// A texture is owned by exactly one owner (a std::unique_ptr held by, for example, a picture record),
// which destroys it; views hold WeakRef<Texture>, which reads as none once it is destroyed. Pixels are rows
// top to bottom, 4 bytes per pixel (R, G, B, A). The renderer uploads a texture again only when its
// version changes. Main thread only.
//
// The size (Width, Height) is the picture's. The pixels behind it may be fewer: a picture decoded by the
// image decoder (image_decoder.h) keeps them at most as wide as the screen, and one whose encoded bytes
// can be read again (SetEncodedSource) lets them go once the renderer has them; a full-size copy is then
// decoded again on demand (ImageDecoder::ReadPixelsAsync).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/async/task.h"
#include "engine/core/object.h"

namespace engine {

enum class FilterMode { Point, Bilinear };

namespace detail {
// Leaves new bytes uninitialised: decoders write every byte, and zeroing a large picture first costs
// about a twentieth of its decode time.
template <class T>
struct NoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBuffer = std::vector<uint8_t, NoInitAllocator<uint8_t>>;
}  // namespace detail

class Texture final : public Object {
  public:
    // Reads the picture's encoded bytes again (for example from a file kept on disk).
    using EncodedSource = std::function<Task<std::vector<uint8_t>>()>;

    // New textures are 2 x 2, opaque white.
    // Throws std::invalid_argument for a size that is not positive.
    explicit Texture(int width = 2, int height = 2);
    // Views that showed the texture draw nothing from the next frame on.
    ~Texture() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    FilterMode Filter() const { return filter_; }
    void SetFilter(FilterMode mode);
    // Whether the pixels stay readable by the processor after decoding (always kept on desktop; the flag
    // is recorded for callers that ask).
    bool IsReadable() const { return readable_; }
    void SetReadable(bool readable) { readable_ = readable; }

    // The pixels held behind the texture: PixelWidth x PixelHeight, at most the picture's size, and none
    // (HoldsPixels false) once let go after an upload.
    std::span<const uint8_t> Pixels() const { return pixels_; }
    int PixelWidth() const { return pixelWidth_; }
    int PixelHeight() const { return pixelHeight_; }
    bool HoldsPixels() const { return !pixels_.empty(); }
    std::span<uint8_t> MutablePixels();
    // Replaces size and pixels; `rgba` must hold width * height * 4 bytes (std::invalid_argument
    // otherwise, naming the texture).
    void SetPixels(int width, int height, std::vector<uint8_t> rgba);

    // Changes each time size, pixels or filter change.
    uint64_t Version() const { return version_; }
    // Changes each time size or pixels change (not the filter).
    uint64_t PixelsVersion() const { return pixelsVersion_; }

    // Where the picture can be read again. With one, the renderer lets the held pixels go once it has
    // uploaded them, and asks the image decoder for them again if it ever needs them.
    void SetEncodedSource(EncodedSource source) { source_ = std::move(source); }
    const EncodedSource& GetEncodedSource() const { return source_; }
    // The renderer, after an upload: frees the held pixels when the image decoder made them from the
    // source, which can give them again. Unchanged version: what was uploaded is still the picture.
    void ReleaseUploadedPixels() const;

    // How the texture is named in log lines (for example the picture's path).
    void SetName(std::string name) { name_ = std::move(name); }
    std::string DebugName() const override;

  private:
    friend bool DecodeImage(Texture& texture, std::span<const uint8_t> bytes, bool keepReadable);
    friend class ImageDecoder;
    void Changed();
    void AdoptPixels(int width, int height, detail::PixelBuffer rgba);
    // The picture's size with fewer pixels behind it (`pixelWidth` x `pixelHeight`), decoded from the
    // source: they may be let go once uploaded.
    void AdoptPixels(int width, int height, int pixelWidth, int pixelHeight, detail::PixelBuffer rgba);

    std::string name_;
    int width_;
    int height_;
    int pixelWidth_;
    int pixelHeight_;
    FilterMode filter_ = FilterMode::Bilinear;
    bool readable_ = true;
    bool releasable_ = false;
    // Let go of by the renderer (a const user) once uploaded, when the source can give them again.
    mutable detail::PixelBuffer pixels_;
    EncodedSource source_;
    uint64_t version_ = 1;
    uint64_t pixelsVersion_ = 1;
};

enum class ImageFormat { Unknown, Png, Jpeg };

// Recognises PNG and JPEG by their signatures.
ImageFormat DetectImageFormat(std::span<const uint8_t> bytes);

// Decodes PNG (libpng) or JPEG (TurboJPEG, accurate DCT) into the texture, giving it the picture's size.
// Returns false and leaves the texture exactly as it was when the bytes are not a whole picture of either
// format, and says why in the engine log. `keepReadable` false marks the texture as not
// processor-readable. Pictures larger than 16384 pixels on a side or 64 megapixels in all are refused.
bool DecodeImage(Texture& texture, std::span<const uint8_t> bytes, bool keepReadable = true);

}  // namespace engine
