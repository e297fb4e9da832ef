/*
 * Checks that the pixel buffer matches the stated size, then has libpng's simplified API encode it
 * and write the file in one call.
 */
#include "engine/gfx/png_write.h"

#include <png.h>

#include <cstring>

namespace engine {

bool WritePngFile(const std::string& path, int width, int height, std::span<const uint8_t> rgba,
                  std::string& error) {
    // libpng is not told the buffer's length, so this check keeps it from reading past the end: 2
    // x 3 pixels need exactly 24 bytes.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        error = "cannot write " + path + ": the picture is " + std::to_string(width) + " x " +
                std::to_string(height) + " but holds " + std::to_string(rgba.size()) + " bytes";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The zeros ask for no 8-bit conversion and tightly packed rows.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + image.message + " (is the folder there and writable?)";
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace engine
