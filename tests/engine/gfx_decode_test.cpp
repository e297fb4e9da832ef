/*
 * Encodes generated pictures to PNG and JPEG in memory, decodes them into a Texture and checks
 * size, pixels and log output. Broken inputs are made by cutting, flipping or patching the encoded
 * bytes, and a failed decode must leave the texture's previous size, pixels and version in place.
 * The log records belong to the fixture and add up during a test, so the loops over broken inputs
 * clear them before each decode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/texture.h"
#include "tests/support/frame_harness.h"
#include "tests/support/image_encode.h"

using engine::DecodeImage;
using engine::DetectImageFormat;
using engine::ImageFormat;
using engine::Texture;
using testing_support::TestFrames;

namespace {

// A picture with every channel varying, alpha included, so that a swapped channel or row shows.
std::vector<uint8_t> Pattern(int w, int h, bool opaque) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // The ramp reaches 255 in the last column: for w = 37, x = 0 gives 0, x = 1 gives 7
            // and x = 36 gives 255. Width and height must be at least 2, or the division is by
            // zero.
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
            // Varying alpha stays between 56 and 255, so no pixel is fully transparent: x = 1, y =
            // 0 gives 255 - 7 = 248.
            p[3] = opaque ? 255 : static_cast<uint8_t>(255 - (x * 7 + y * 3) % 200);
        }
    }
    return rgba;
}

std::vector<uint8_t> EncodePng(int w, int h, const std::vector<uint8_t>& rgba) {
    return testing_support::EncodePng(w, h, rgba);
}

// The default quality is the one the JPEG tolerance test is set for; lowering it would raise the
// channel differences there.
std::vector<uint8_t> EncodeJpeg(int w, int h, const std::vector<uint8_t>& rgba, int quality = 95) {
    return testing_support::EncodeJpeg(w, h, rgba, quality);
}

// PNG stores numbers with the highest byte first. 20000 is 0x4E20, so the bytes are 00 00 4E 20;
// each assignment keeps only the low 8 bits.
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = v >> 24;
    p[1] = v >> 16;
    p[2] = v >> 8;
    p[3] = v;
}

// The PNG with its header rewritten to claim another size (and a valid checksum).
std::vector<uint8_t> PngClaimingSize(std::vector<uint8_t> png, uint32_t w, uint32_t h) {
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
    PutBe32(&png[16], w);
    PutBe32(&png[20], h);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored right after them at 29. With the old value the decoder could reject the header as
    // corrupt before it ever looked at the size.
    PutBe32(&png[29], testing_support::Crc32(&png[12], 17));
    return png;
}

// Finds the first baseline (FF C0) or progressive (FF C2) frame header after the two-byte start
// marker and overwrites its size. Marker, length and precision take five bytes, then come height
// and width, highest byte first: 65000 is FD E8. The loop bound keeps i + 8 inside the data.
std::vector<uint8_t> JpegClaimingSize(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            jpeg[i + 5] = h >> 8;
            jpeg[i + 6] = h & 0xff;
            jpeg[i + 7] = w >> 8;
            jpeg[i + 8] = w & 0xff;
            break;
        }
    }
    return jpeg;
}

class GfxDecode : public testing::Test {
  protected:
    TestFrames t;
};

TEST_F(GfxDecode, SignaturesAreRecognised) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ImageFormat expected;
    };
    const Case cases[] = {
        {"png", {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0}, ImageFormat::Png},
        {"jpeg", {0xff, 0xd8, 0xff, 0xe0}, ImageFormat::Jpeg},
        {"png cut inside the signature", {0x89, 'P', 'N', 'G'}, ImageFormat::Unknown},
        {"gif", {'G', 'I', 'F', '8', '9', 'a'}, ImageFormat::Unknown},
        {"empty", {}, ImageFormat::Unknown},
    };
    // An incomplete signature counts as unknown, so a file cut inside its first bytes is not
    // passed to a decoder on a guess.
    for (const auto& c : cases) {
        EXPECT_EQ(DetectImageFormat(c.bytes), c.expected) << c.name;
    }
}

TEST_F(GfxDecode, PngDecodesToItsSizeAndExactPixels) {
    // Unequal odd sides and varying alpha make swapped dimensions, row padding or a lost alpha
    // channel visible. PNG is lossless, so the pixels must match exactly.
    auto original = Pattern(37, 23, false);
    Texture texture;
    ASSERT_TRUE(DecodeImage(texture, EncodePng(37, 23, original)));
    EXPECT_EQ(texture.Width(), 37);
    EXPECT_EQ(texture.Height(), 23);
    std::vector<uint8_t> got(texture.Pixels().begin(), texture.Pixels().end());
    EXPECT_EQ(got, original);
}

TEST_F(GfxDecode, JpegDecodesToItsSizeAndPixelsWithinASmallTolerance) {
    // Opaque, because JPEG has no alpha: the decoder fills in 255, which then equals the original
    // in the comparison below.
    auto original = Pattern(64, 48, true);
    Texture texture;
    ASSERT_TRUE(DecodeImage(texture, EncodeJpeg(64, 48, original)));
    ASSERT_EQ(texture.Width(), 64);
    ASSERT_EQ(texture.Height(), 48);
    auto px = texture.Pixels();
    int worst = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        worst = std::max(worst, std::abs(int(px[i]) - int(original[i])));
    }
    EXPECT_LE(worst, 6) << "largest channel difference after a quality-95 round trip";
    for (size_t i = 3; i < px.size(); i += 4) {
        ASSERT_EQ(px[i], 255) << "JPEG pixels are opaque";
    }
}

TEST_F(GfxDecode, NotReadableFlagIsRecorded) {
    Texture texture;
    ASSERT_TRUE(DecodeImage(texture, EncodePng(4, 4, Pattern(4, 4, true)), false));
    EXPECT_FALSE(texture.IsReadable());
}

TEST_F(GfxDecode, BrokenInputReturnsFalseAndLeavesTheTextureAsItWas) {
    auto png = EncodePng(40, 30, Pattern(40, 30, false));
    auto jpeg = EncodeJpeg(40, 30, Pattern(40, 30, true));
    auto corruptPng = png;
    // XOR with a non-zero value is certain to change the byte, whatever it was.
    corruptPng[png.size() / 2] ^= 0x5a;  // inside the image data: its checksum no longer matches
    auto corruptJpeg = jpeg;
    size_t scan = 2;
    // Looks for the start-of-scan marker FF DA, so that the damage lands in the compressed data
    // and not in a header.
    while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xff && jpeg[scan + 1] == 0xda)) {
        ++scan;
    }
    size_t mid = scan + (jpeg.size() - scan) / 2;
    corruptJpeg[mid] = 0xff;  // an end-of-image marker in the middle of the entropy-coded data
    corruptJpeg[mid + 1] = 0xd9;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logSays;
    };
    // The expected log text shows that each input failed for the intended reason. The two size
    // claims would need about 1.6 GB and 16.9 GB of RGBA pixels, so they must be refused by their
    // claimed size.
    const Case cases[] = {
        {"png truncated to half", {png.begin(), png.begin() + png.size() / 2}, "PNG"},
        {"png with a corrupt data chunk", corruptPng, "PNG"},
        {"png signature only", {png.begin(), png.begin() + 8}, "PNG"},
        {"jpeg truncated to half", {jpeg.begin(), jpeg.begin() + jpeg.size() / 2}, "JPEG"},
        {"jpeg with a corrupt scan", corruptJpeg, "JPEG"},
        {"jpeg signature only", {0xff, 0xd8, 0xff}, "JPEG"},
        {"png claiming 20000 x 20000", PngClaimingSize(png, 20000, 20000), "20000 x 20000"},
        {"jpeg claiming 65000 x 65000", JpegClaimingSize(jpeg, 65000, 65000), "65000 x 65000"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "neither PNG nor JPEG"},
        {"empty", {}, "neither PNG nor JPEG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A size other than the default 2 x 2 and one altered byte make it visible if a failed
        // decode resets the texture instead of leaving it alone.
        Texture texture(3, 2);
        texture.SetName("pictures/c.png");
        texture.MutablePixels()[5] = 7;
        std::vector<uint8_t> before(texture.Pixels().begin(), texture.Pixels().end());
        // Taken after the name and the pixel are set, so only the decode could still change it.
        uint64_t version = texture.Version();
        t.Logs().records.clear();

        EXPECT_FALSE(DecodeImage(texture, c.bytes));
        EXPECT_EQ(texture.Width(), 3);
        EXPECT_EQ(texture.Height(), 2);
        EXPECT_EQ(texture.Version(), version);
        EXPECT_EQ(std::vector<uint8_t>(texture.Pixels().begin(), texture.Pixels().end()), before);
        EXPECT_TRUE(t.Logs().Contains(c.logSays));
        EXPECT_TRUE(t.Logs().Contains("pictures/c.png"));
        EXPECT_TRUE(t.Logs().Contains("keeps its previous picture"));
    }
}

TEST_F(GfxDecode, AJpegThatWarnsFailsAtItsFirstWarning) {
    auto jpeg = EncodeJpeg(64, 48, Pattern(64, 48, true));
    // Without its last 40 bytes the file also loses its end marker, while the headers and most of
    // the picture remain.
    std::vector<uint8_t> cutShort(jpeg.begin(), jpeg.end() - 40);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logSays;
    };
    const Case cases[] = {
        // A decoder that goes on past the warnings reaches the last scan's error and reports that.
        {"progressive with empty scans, then a scan naming a missing table",
         testing_support::ProgressiveJpegWithEmptyScans(64, 48, 300, true), "premature end of data segment"},
        {"data cut short", cutShort, "Premature end of JPEG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture;
        t.Logs().records.clear();
        EXPECT_FALSE(DecodeImage(texture, c.bytes));
        EXPECT_TRUE(t.Logs().Contains(c.logSays));
        // The missing table belongs to the last scan, so its error appears only if decoding went
        // on after the first warning.
        EXPECT_FALSE(t.Logs().Contains("Huffman table"));
    }
}

TEST_F(GfxDecode, TexturesStartWhiteTwoByTwoAndRejectMismatchedPixels) {
    Texture texture;
    EXPECT_EQ(texture.Width(), 2);
    EXPECT_EQ(texture.Height(), 2);
    EXPECT_THAT(std::vector<uint8_t>(texture.Pixels().begin(), texture.Pixels().end()),
                testing::Each(uint8_t{255}));
    texture.SetName("cards/a.png");
    try {
        // 4 x 4 pixels of four bytes need 64 bytes and only 10 are given. The message must name
        // the texture and the size needed, and the old 2 x 2 picture must remain.
        texture.SetPixels(4, 4, std::vector<uint8_t>(10));
        FAIL() << "a short buffer must be refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("cards/a.png"));
        EXPECT_THAT(e.what(), testing::HasSubstr("64 bytes"));
    }
    EXPECT_EQ(texture.Width(), 2);
    EXPECT_THROW(Texture(0, 5), std::invalid_argument);
}

}  // namespace
