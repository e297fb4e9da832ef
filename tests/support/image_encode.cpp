/*
 * Makes picture bytes in memory for tests and reads PNG files back as RGBA. The PNG and ordinary
 * JPEG paths hand the pixels to libpng's simplified API and to TurboJPEG, and turn a refusal into
 * an exception carrying the library's message. The progressive JPEG is written marker by marker
 * instead, so that its scans can be empty or name a missing table.
 */
#include "tests/support/image_encode.h"

#include <png.h>
#include <turbojpeg.h>

#include <initializer_list>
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
    // With no buffer this call only works out the encoded size, which the second call needs for
    // its allocation.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encode: ") + image.message);
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encode: ") + image.message);
    }
    // The second call stores the number of bytes really written in size, so the vector ends
    // exactly where the PNG does.
    out.resize(size);
    return out;
}

std::array<uint8_t, 4> RgbaPicture::At(int x, int y) const {
    // Four bytes a pixel, rows without padding: in a picture 3 wide, (1, 2) starts at (2 * 3 + 1)
    // * 4 = 28. Reading past the end of the buffer throws std::out_of_range.
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba.at(at), rgba.at(at + 1), rgba.at(at + 2), rgba.at(at + 3)};
}

RgbaPicture ReadPng(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        throw std::runtime_error("PNG read " + file.string() + ": " + image.message);
    }
    // Must be set between the two read calls: libpng converts whatever the file holds to this
    // format, and PNG_IMAGE_SIZE below is computed from it.
    image.format = PNG_FORMAT_RGBA;
    RgbaPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("PNG read " + file.string() + ": " + image.message);
    }
    return picture;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, std::span<const uint8_t> rgba, int quality,
                                ChromaSubsampling subsampling) {
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int sampling = subsampling == ChromaSubsampling::Full444 ? TJSAMP_444 : TJSAMP_420;
    // The zero after width means tightly packed rows. As jpeg starts null, TurboJPEG allocates the
    // output itself, hence tjFree after the copy.
    if (tjCompress2(tj.get(), rgba.data(), width, 0, height, TJPF_RGBA, &jpeg, &size, sampling, quality, 0) !=
        0) {
        throw std::runtime_error(std::string("JPEG encode: ") + tjGetErrorStr2(tj.get()));
    }
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

std::vector<uint8_t> ProgressiveJpegWithEmptyScans(int width, int height, int emptyScans,
                                                   bool thenAFatalScan) {
    std::vector<uint8_t> out;
    auto put = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) {
            out.push_back(static_cast<uint8_t>(b));
        }
    };
    // A scan header for the one component. The high half of tables picks the DC table and the low
    // half the AC table; first and last bound the coefficients covered.
    auto scan = [&](int tables, int first, int last) {
        put({0xff, 0xda, 0, 8, 1, 1, tables, first, last, 0});
    };
    put({0xff, 0xd8});
    put({0xff, 0xdb, 0, 67, 0});  // quantisation table 0, 8-bit, every step 1
    out.insert(out.end(), 64, 1);
    // Sizes are split into two bytes, high byte first: a height of 300 becomes 1, 44.
    put({0xff, 0xc2, 0, 11, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0});
    // One code of one bit in each table: DC difference category 0, and end-of-block.
    for (int table : {0x00, 0x10}) {
        put({0xff, 0xc4, 0, 20, table, 1});
        out.insert(out.end(), 16, 0);  // 15 more code counts, then the one symbol (0)
    }
    scan(0x00, 0, 0);
    // Each 8x8 block, partial ones included, costs one zero bit: 17x9 pixels give 3 * 2 = 6
    // blocks, which fit in one byte.
    size_t blocks = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>((height + 7) / 8);
    out.insert(out.end(), (blocks + 7) / 8, 0x00);  // every DC difference is zero
    for (int i = 0; i < emptyScans; ++i) {
        scan(0x00, 1, 63);
    }
    if (thenAFatalScan) {
        scan(0x01, 1, 63);  // AC table 1 does not exist
    }
    put({0xff, 0xd9});
    return out;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

}  // namespace testing_support
