// What the engine counts of each frame for people tuning a catalog (the player's --frame-stats): the
// decodes and uploads the frame saw, its layout and draw, on the offscreen renderer with real decoding.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/frame_stats.h"
#include "engine/gfx/png_write.h"
#include "engine/gfx/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui_system.h"
#include "tests/support/harness.h"
#include "tests/support/ui_place.h"

namespace {

// Writes an 8 x 8 RGBA picture (8 * 8 * 4 = 256 bytes, each 200) as a PNG and reads the file back.
// A failed write is reported but does not stop the helper: with no file to open the result is
// empty, and the caller's own assertion on the decode then ends the test.
std::vector<uint8_t> PngBytes(const testing_support::TempDir& dir) {
    std::vector<uint8_t> rgba(8 * 8 * 4, 200);
    std::string error;
    EXPECT_TRUE(engine::WritePngFile(dir / "p.png", 8, 8, rgba, error)) << error;
    std::ifstream in(dir / "p.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FrameStats, AFrameCountsTheDecodesAndUploadsItSawAndItsDrawAndAnIdleFrameNone) {
    testing_support::TestEngine t;
    engine::UiSystem ui(t.Get(), engine::UiSystemOptions{});
    engine::SceneObject& canvas = t.Scene().CreateRoot("Canvas");
    canvas.AddComponent<engine::Canvas>();
    engine::SceneObject& picture = canvas.CreateChild("picture");
    testing_support::Place(picture, {0, 0, 40, 40});
    auto& raw = picture.AddComponent<engine::RawImage>();
    // Both steps run before there is a picture, so what the first frames draw stays out of the
    // counts taken below.
    t->Step();
    t->Step();

    testing_support::TempDir dir;
    engine::Texture texture;
    ASSERT_TRUE(engine::DecodeImage(texture, PngBytes(dir)));  // between frames: the next one counts it
    raw.SetTexture(engine::WeakRef<engine::Texture>(&texture));
    t->Step();
    // A copy, so the later steps cannot change the numbers being compared.
    const engine::FrameStats shown = t->LastFrameStats();
    EXPECT_EQ(shown.decodes, 1u);
    EXPECT_EQ(shown.uploads, 1u) << "the picture went to the renderer";
    EXPECT_GT(shown.drawMs, 0) << "the frame drew";
    EXPECT_GE(shown.frameMs, shown.layoutMs + shown.drawMs) << "layout and draw are parts of the frame";

    t->Step();
    const engine::FrameStats idle = t->LastFrameStats();
    EXPECT_EQ(idle.decodes, 0u);
    EXPECT_EQ(idle.uploads, 0u);
    // Exactly zero, not merely small: a frame that skips drawing adds no time at all.
    EXPECT_EQ(idle.drawMs, 0) << "nothing changed, nothing drawn";

    const std::vector<uint8_t> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    EXPECT_FALSE(engine::DecodeImage(texture, garbage));
    t->Step();
    EXPECT_EQ(t->LastFrameStats().decodes, 1u) << "a failed decode cost the frame too";
}

struct SpreadCase {
    std::vector<double> values;
    double median, p99, max;
};

// Nearest rank picks one of the values and never interpolates, so exact comparison of doubles
// works. For n sorted values the rank is p * n rounded up: with three values the median is rank 2
// (1.5 rounded up) and p99 rank 3 (2.97 rounded up). No values give zeros.
TEST(FrameStats, TheSummaryTakesTheNearestRank) {
    std::vector<double> hundred;
    // Counts down from 100, so the summary is right only if the order of its input does not
    // matter.
    for (int i = 100; i >= 1; --i) {
        hundred.push_back(i);
    }
    const SpreadCase cases[] = {
        {hundred, 50, 99, 100},
        {{3, 1, 2}, 2, 3, 3},
        {{7.5}, 7.5, 7.5, 7.5},
        {{}, 0, 0, 0},
    };
    for (const SpreadCase& c : cases) {
        const engine::MillisecondSpread s = engine::SpreadOf(c.values);
        EXPECT_EQ(s.median, c.median) << c.values.size() << " values";
        EXPECT_EQ(s.p99, c.p99) << c.values.size() << " values";
        EXPECT_EQ(s.max, c.max) << c.values.size() << " values";
    }
    EXPECT_EQ(engine::DescribeSpread({2.24, 9.04, 31}), "median 2.2, p99 9.0, max 31.0 ms");
}

}  // namespace
