// Internal to engine/gfx: the decoding of PNG and JPEG bytes into RGBA pixels, and their scaling down,
// apart from any texture, so that a worker thread can run them (they touch no engine service).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "engine/gfx/texture.h"

namespace engine::detail {

struct DecodedPixels {
    int width = 0;
    int height = 0;
    PixelBuffer rgba;
};

// Any thread. False, with why in `error`, when the bytes are not a whole picture of either format or
// claim a size outside what a texture may hold.
bool DecodePixels(std::span<const uint8_t> bytes, DecodedPixels& out, std::string& error);

// Any thread. The picture's size from its header alone, with DecodePixels' reasons when the bytes are not
// a picture of either format or claim a size outside what a texture may hold.
bool ReadPictureSize(std::span<const uint8_t> bytes, int& width, int& height, std::string& error);

// The size a picture of `width` x `height` is kept at: scaled down (never up) to `largestWidth`, its
// shape kept; 0 for no limit.
std::pair<int, int> KeptSize(int width, int height, int largestWidth);

// Any thread. The picture at `width` x `height` (each at most the picture's): every pixel the mean of the
// source pixels it covers, colours weighted by their alpha, so that transparent pixels lend no colour.
PixelBuffer ScaleDown(const DecodedPixels& in, int width, int height);

// Main thread: the warning a failed decode writes, naming the texture that keeps its picture.
void LogDecodeFailure(const Texture& texture, const std::string& error);

}  // namespace engine::detail
