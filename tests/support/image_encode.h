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

// A progressive grey JPEG whose DC scan is complete and which then has `emptyScans` AC scans with no
// coded data: each of those makes libjpeg warn (premature end of data segment) and still costs a pass over
// every block. With `thenAFatalScan`, one more scan names a Huffman table that was never defined, which
// is an error: a decoder that went on past the warnings reports that error instead of the first warning.
std::vector<uint8_t> ProgressiveJpegWithEmptyScans(int width, int height, int emptyScans,
                                                   bool thenAFatalScan = false);

}  // namespace testing_support
