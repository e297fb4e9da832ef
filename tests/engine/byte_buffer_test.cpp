// The mapped byte buffer: content survives every growth and shrink, moves hand the mapping over.
#include "engine/core/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using engine::ByteBuffer;

namespace {

// Derives each byte from its index by multiplying and keeping eight of the middle bits, so a piece
// copied to a wrong offset is likely to show in the comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
    }
    return out;
}

TEST(ByteBufferTest, AppendsInPiecesOfEverySizeKeepTheWholeContentThroughEachGrowth) {
    const std::vector<uint8_t> expected = Pattern(5'000'000);
    ByteBuffer buffer;
    size_t at = 0;
    // Pieces grow as 1, 4, 13, 40, 121 and so on, so appends meet the capacity limit at uneven
    // places; min() cuts the last piece to what is left.
    for (size_t piece = 1; at < expected.size(); piece = piece * 3 + 1) {
        size_t n = std::min(piece, expected.size() - at);
        buffer.Append(expected.data() + at, n);
        at += n;
        ASSERT_GE(buffer.capacity(), buffer.size());
    }
    ASSERT_EQ(buffer.size(), expected.size());
    EXPECT_TRUE(buffer.ToVector() == expected);
}

TEST(ByteBufferTest, AReservationAboveTheContentIsGivenBackByShrinkToFitWithTheContentKept) {
    ByteBuffer buffer;
    buffer.Reserve(64u << 20);
    EXPECT_GE(buffer.capacity(), 64u << 20);
    buffer.Append("0123456789", 10);
    buffer.ShrinkToFit();
    // The capacity need not drop to exactly 10 bytes, only below 65,536 from the 67,108,864
    // reserved.
    EXPECT_LT(buffer.capacity(), 64u << 10);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "0123456789");
    buffer.Append("ab", 2);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "0123456789ab");
}

TEST(ByteBufferTest, AMoveHandsTheMappingOverAndLeavesTheSourceEmpty) {
    ByteBuffer source = ByteBuffer::CopyOf(Pattern(100'000));
    const uint8_t* mapping = source.data();
    ByteBuffer moved = std::move(source);
    EXPECT_EQ(moved.data(), mapping) << "no copy";
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the promise under test
    // A buffer that was moved from must be usable again, starting from empty.
    source.Append("x", 1);
    EXPECT_EQ(source.size(), 1u);
    // The target still holds 100,000 bytes here, so the assignment has to replace them.
    moved = std::move(source);
    EXPECT_EQ(std::string(moved.begin(), moved.end()), "x");
    moved.Clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.capacity(), 0u);
}

}  // namespace
