// Encoders for picture fixtures: RGBA pixels (rows top to bottom) to PNG or JPEG bytes in memory, and a
// PNG reader for checking screenshots. They throw std::runtime_error when libpng or libjpeg refuses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace testing_support {

std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint8_t> rgba);

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom
    std::array<uint8_t, 4> At(int x, int y) const;
};

RgbaPicture ReadPng(const std::filesystem::path& file);

enum class ChromaSubsampling { Full444, Half420 };

std::vector<uint8_t> EncodeJpeg(int width, int height, std::span<const uint8_t> rgba, int quality = 95,
                                ChromaSubsampling subsampling = ChromaSubsampling::Full444);

// A progressive grey JPEG whose DC scan is complete and which then has `emptyScans` AC scans with no
// coded data: each of those makes libjpeg warn (premature end of data segment) and still costs a pass over
// every block. With `thenAFatalScan`, one more scan names a Huffman table that was never defined, which
// is an error: a decoder that went on past the warnings reports that error instead of the first warning.
std::vector<uint8_t> ProgressiveJpegWithEmptyScans(int width, int height, int emptyScans,
                                                   bool thenAFatalScan = false);

// The CRC-32 of PNG chunks (and zlib), for fixtures that build or change chunks by hand.
uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace testing_support
