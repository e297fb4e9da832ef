// Encoders for picture fixtures: RGBA pixels (rows top to bottom) to PNG or JPEG bytes in memory.
// They throw std::runtime_error when the encoder refuses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace testing_support {

std::vector<uint8_t> EncodePng(int width, int height, std::span<const uint8_t> rgba);

enum class ChromaSubsampling { Full444, Half420 };

std::vector<uint8_t> EncodeJpeg(int width, int height, std::span<const uint8_t> rgba, int quality = 95,
                                ChromaSubsampling subsampling = ChromaSubsampling::Full444);

}  // namespace testing_support
