#include "tests/support/image_encode.h"

#include <png.h>
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace testing_support {

std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint8_t> rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encode: ") + image.message);
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encode: ") + image.message);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, std::span<const uint8_t> rgba, int quality,
                                ChromaSubsampling subsampling) {
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int sampling = subsampling == ChromaSubsampling::Full444 ? TJSAMP_444 : TJSAMP_420;
    if (tjCompress2(tj.get(), rgba.data(), width, 0, height, TJPF_RGBA, &jpeg, &size, sampling, quality, 0) !=
        0) {
        throw std::runtime_error(std::string("JPEG encode: ") + tjGetErrorStr2(tj.get()));
    }
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

}  // namespace testing_support
