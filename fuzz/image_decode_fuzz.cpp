// Picture decoding on arbitrary bytes: a decode either gives a texture of the picture's size within the
// limits, or fails and leaves the texture exactly as it was. The format is taken from the signature, as
// the picture loader does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/gfx/texture.h"
#include "fuzz/fuzz_check.h"

namespace {
using fuzzing::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const engine::ImageFormat format = engine::DetectImageFormat(bytes);
    engine::Texture texture(3, 5);
    const std::vector<uint8_t> before(texture.Pixels().begin(), texture.Pixels().end());
    const bool decoded = engine::DecodeImage(texture, bytes, size % 2 == 0);
    if (!decoded) {
        Check(texture.Width() == 3 && texture.Height() == 5);
        Check(std::equal(before.begin(), before.end(), texture.Pixels().begin(), texture.Pixels().end()));
        return 0;
    }
    Check(format != engine::ImageFormat::Unknown);
    Check(texture.Width() > 0 && texture.Height() > 0 && texture.Width() <= 16384 &&
          texture.Height() <= 16384);
    Check(static_cast<uint64_t>(texture.Width()) * texture.Height() <= 64ull * 1024 * 1024);
    Check(texture.Pixels().size() == static_cast<size_t>(texture.Width()) * texture.Height() * 4);
    return 0;
}
