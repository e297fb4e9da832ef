// PNG and JPEG decoding into textures. Each decode writes into a buffer of its own and hands it to the
// texture only once the whole picture has been read, so a failure leaves the texture untouched.
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/frame_stats.h"
#include "engine/core/log.h"
#include "engine/core/thread_service.h"
#include "engine/gfx/pixel_decode.h"
#include "engine/gfx/texture.h"

namespace engine {

namespace {

// Both limits apply: 16384 x 4096 is exactly 64 * 1024 * 1024 pixels and passes, while 16384 x
// 4097 is refused though each side is allowed. At four bytes a pixel the largest picture takes 256
// MiB.
constexpr int kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

using Decoded = detail::DecodedPixels;

// Judges the size a header claims, before a pixel buffer is allocated for it, so a tiny file
// cannot demand a huge one.
bool SizeAllowed(int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
        error = "the picture claims a size of " + std::to_string(width) + " x " + std::to_string(height) +
                ", outside what a texture may hold (at most " + std::to_string(kMaxSide) +
                " pixels a side, 64 megapixels in all); re-export it smaller";
        return false;
    }
    return true;
}

// Reads the header into `image`, which is freed on failure.
bool BeginPng(std::span<const uint8_t> bytes, png_image& image, std::string& error) {
    // libpng's simplified API expects a zeroed struct with the version set before the first call.
    // After success the caller owns the read state and ends it with png_image_finish_read or
    // png_image_free.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = std::string("PNG header: ") + image.message;
        png_image_free(&image);
        return false;
    }
    if (!SizeAllowed(static_cast<int>(image.width), static_cast<int>(image.height), error)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool DecodePng(std::span<const uint8_t> bytes, Decoded& out, std::string& error) {
    png_image image;
    if (!BeginPng(bytes, image, error)) {
        return false;
    }
    // Set after the header is read, because that step stores the file's own format here, and
    // before PNG_IMAGE_SIZE, which computes the bytes from it. Greyscale, palette and opaque
    // pictures thus all come out as RGBA.
    image.format = PNG_FORMAT_RGBA;
    detail::PixelBuffer rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. On success this call also releases the read
    // state, so only the failure path frees it.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        error = std::string("PNG data: ") + image.message;
        png_image_free(&image);
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba = std::move(rgba);
    return true;
}

// Owns a TurboJPEG handle, so that each early return in the decoder releases it. Copying is
// deleted because two owners would destroy the same handle.
class JpegDecompressor {
  public:
    JpegDecompressor() : handle_(tjInitDecompress()) {}
    ~JpegDecompressor() {
        if (handle_) {
            tjDestroy(handle_);
        }
    }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
    tjhandle Get() const { return handle_; }

  private:
    tjhandle handle_;
};

bool JpegHeader(const JpegDecompressor& tj, std::span<const uint8_t> bytes, int& width, int& height,
                std::string& error) {
    // The constructor cannot report a failed start, so it is noticed here; with no handle to ask,
    // the error text comes from TurboJPEG's global state.
    if (!tj.Get()) {
        error = std::string("cannot start the JPEG decoder: ") + tjGetErrorStr2(nullptr);
        return false;
    }
    auto* data = const_cast<unsigned char*>(bytes.data());
    auto size = static_cast<unsigned long>(bytes.size());
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.Get(), data, size, &width, &height, &subsampling, &colorspace) != 0) {
        error = std::string("JPEG header: ") + tjGetErrorStr2(tj.Get());
        return false;
    }
    // Tested apart from SizeAllowed to give a truer message: no size at all points to a damaged
    // file, not to a picture that is too large.
    if (width <= 0 || height <= 0) {
        error = "JPEG header: no frame header found; the file is cut short or is not a JPEG";
        return false;
    }
    return SizeAllowed(width, height, error);
}

bool DecodeJpeg(std::span<const uint8_t> bytes, Decoded& out, std::string& error) {
    JpegDecompressor tj;
    int width = 0, height = 0;
    if (!JpegHeader(tj, bytes, width, height, error)) {
        return false;
    }
    // TurboJPEG's API takes non-const input buffers but does not write to them.
    auto* data = const_cast<unsigned char*>(bytes.data());
    auto size = static_cast<unsigned long>(bytes.size());
    detail::PixelBuffer rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Every libjpeg warning means made-up pixels (a premature end, a corrupt segment, junk bytes where
    // entropy-coded data belongs), so a warning fails the decode as an error does, and at once: a file of
    // thousands of empty scans would otherwise cost a pass over every block per scan.
    if (tjDecompress2(tj.Get(), data, size, rgba.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) != 0) {
        error = std::string("JPEG data: ") + tjGetErrorStr2(tj.Get());
        return false;
    }
    // `out` is written only from here on, so a failed decode leaves it as the caller passed it.
    out.width = width;
    out.height = height;
    out.rgba = std::move(rgba);
    return true;
}

std::string FirstBytes(std::span<const uint8_t> bytes) {
    std::string s;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
        // Two hex digits and the terminator fit. Input starting with the bytes of "GIF8" is shown
        // as 47 49 46 38.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        s += (i ? " " : "") + std::string(hex);
    }
    return s.empty() ? "nothing (empty input)" : s;
}

std::string NeitherPngNorJpeg(std::span<const uint8_t> bytes) {
    return "the bytes are neither PNG nor JPEG (they start with " + FirstBytes(bytes) + ")";
}

}  // namespace

namespace detail {

// The format is chosen by the leading bytes alone; no file name or declared type takes part.
bool DecodePixels(std::span<const uint8_t> bytes, DecodedPixels& out, std::string& error) {
    switch (DetectImageFormat(bytes)) {
        case ImageFormat::Png:
            return DecodePng(bytes, out, error);
        case ImageFormat::Jpeg:
            return DecodeJpeg(bytes, out, error);
        case ImageFormat::Unknown:
            break;
    }
    error = NeitherPngNorJpeg(bytes);
    return false;
}

// Reads headers only, under the same size limits as a full decode, so a picture refused there for
// its size is refused here too.
bool ReadPictureSize(std::span<const uint8_t> bytes, int& width, int& height, std::string& error) {
    switch (DetectImageFormat(bytes)) {
        case ImageFormat::Png: {
            png_image image;
            if (!BeginPng(bytes, image, error)) {
                return false;
            }
            width = static_cast<int>(image.width);
            height = static_cast<int>(image.height);
            // No png_image_finish_read follows here, so the read state has to be released by hand.
            png_image_free(&image);
            return true;
        }
        case ImageFormat::Jpeg:
            // The temporary decompressor lives until the full expression ends, which covers the
            // whole call.
            return JpegHeader(JpegDecompressor(), bytes, width, height, error);
        case ImageFormat::Unknown:
            break;
    }
    error = NeitherPngNorJpeg(bytes);
    return false;
}

// The size a picture is kept at: a width above `largestWidth` is cut to it and the height follows
// in proportion. Zero or less means no limit, and a picture is never enlarged.
std::pair<int, int> KeptSize(int width, int height, int largestWidth) {
    if (largestWidth <= 0 || width <= largestWidth) {
        return {width, height};
    }
    // Adding half the divisor rounds to nearest: 1000 x 335 cut to a width of 100 gives (33500 +
    // 500) / 1000 = 34. A very flat picture, such as 4000 x 1 cut to 100, would round to 0 and is
    // held at 1.
    int64_t h = (static_cast<int64_t>(height) * largestWidth + width / 2) / width;
    return {largestWidth, static_cast<int>(std::max<int64_t>(1, h))};
}

// Averages the block of source pixels under each target pixel. Both target sides must be at least
// 1 and no larger than the source's, so that each block holds at least one pixel.
PixelBuffer ScaleDown(const DecodedPixels& in, int width, int height) {
    // One pass over the source rows; each target row sums the rows it covers into 64-bit totals.
    const size_t w = static_cast<size_t>(width);
    // Column borders, one more than there are columns, so that x0[x + 1] ends the last one. Five
    // source columns going to two give 0, 2, 5: the first covers two columns, the second three,
    // with none skipped or counted twice.
    std::vector<uint32_t> x0(w + 1);
    for (size_t x = 0; x <= w; ++x) {
        x0[x] = static_cast<uint32_t>(x * static_cast<size_t>(in.width) / w);
    }
    PixelBuffer out(w * static_cast<size_t>(height) * 4);
    std::vector<uint64_t> sums(w * 4);
    for (int ty = 0; ty < height; ++ty) {
        const int y0 = static_cast<int>(static_cast<int64_t>(ty) * in.height / height);
        const int y1 = static_cast<int>(static_cast<int64_t>(ty + 1) * in.height / height);
        // The totals are reused for each target row and must start from zero.
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = in.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(in.width) * 4;
            for (size_t x = 0; x < w; ++x) {
                uint64_t r = 0, g = 0, b = 0, a = 0;
                for (uint32_t sx = x0[x]; sx < x0[x + 1]; ++sx) {
                    const uint8_t* p = row + static_cast<size_t>(sx) * 4;
                    // Colours are weighted by alpha, so the hidden colour of a transparent pixel
                    // does not bleed into its neighbours.
                    r += uint32_t{p[0]} * p[3];
                    g += uint32_t{p[1]} * p[3];
                    b += uint32_t{p[2]} * p[3];
                    a += p[3];
                }
                uint64_t* s = &sums[x * 4];
                s[0] += r;
                s[1] += g;
                s[2] += b;
                s[3] += a;
            }
        }
        uint8_t* dst = out.data() + static_cast<size_t>(ty) * w * 4;
        for (size_t x = 0; x < w; ++x) {
            const uint64_t* s = &sums[x * 4];
            const uint64_t count = static_cast<uint64_t>(x0[x + 1] - x0[x]) * static_cast<uint64_t>(y1 - y0);
            uint8_t* p = dst + x * 4;
            // A fully transparent block has no weight to divide by.
            if (s[3] == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            // Colour is divided by the total alpha, alpha by the pixel count, both rounded to
            // nearest. An opaque red pixel beside a transparent one sums to 65025 red and 255
            // alpha: red stays (65025 + 127) / 255 = 255, and alpha becomes (255 + 1) / 2 = 128.
            p[0] = static_cast<uint8_t>((s[0] + s[3] / 2) / s[3]);
            p[1] = static_cast<uint8_t>((s[1] + s[3] / 2) / s[3]);
            p[2] = static_cast<uint8_t>((s[2] + s[3] / 2) / s[3]);
            p[3] = static_cast<uint8_t>((s[3] + count / 2) / count);
        }
    }
    return out;
}

void LogDecodeFailure(const Texture& texture, const std::string& error) {
    // On a thread without a current Log the message is dropped; the caller still learns of the
    // failure from the return value.
    if (Log* log = ThreadService<Log>::TryCurrent()) {
        log->Write(LogLevel::Warning,
                   "cannot decode a picture into " + texture.DebugName() + ": " + error +
                       "; the texture keeps its previous picture",
                   &texture);
    }
}

}  // namespace detail

ImageFormat DetectImageFormat(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The length is tested first, so input shorter than a signature is never read past its end and
    // falls through to Unknown.
    if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) {
        return ImageFormat::Png;
    }
    // FF D8 is JPEG's start-of-image marker, and the third byte opens the marker that follows it.
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
        return ImageFormat::Jpeg;
    }
    return ImageFormat::Unknown;
}

bool DecodeImage(Texture& texture, std::span<const uint8_t> bytes, bool keepReadable) {
    Decoded decoded;
    std::string error;
    const bool ok = detail::DecodePixels(bytes, decoded, error);
    CountFrameDecode();  // a failed decode cost the frame too
    if (!ok) {
        detail::LogDecodeFailure(texture, error);
        return false;
    }
    // The buffer is moved, not copied, so `decoded` must not be used for its pixels after this.
    texture.AdoptPixels(decoded.width, decoded.height, std::move(decoded.rgba));
    texture.SetReadable(keepReadable);
    return true;
}

}  // namespace engine
