// The mapped byte buffer: content survives every growth and shrink, moves hand the mapping over.
#include "engine/core/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using engine::ByteBuffer;

namespace {

// Byte i comes from bits 11 to 18 of i times a large odd constant, so bytes 0, 1 and 2 are 0, 239
// and 222. The value depends on the index alone: two calls agree, and shifted or lost content
// shows up as a mismatch.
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
    // Pieces run 1, 4, 13, 40 and so on; the fifteenth would be 7,174,453 bytes, and the minimum
    // cuts it to the 1,412,781 still missing.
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
    // Ten bytes must end up below 64 KiB, so shrinking has to go under the mapping's first
    // capacity, not stop there.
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
    source.Append("x", 1);
    EXPECT_EQ(source.size(), 1u);
    // Move assignment onto a buffer that still holds 100,000 bytes: the one byte must replace
    // them.
    moved = std::move(source);
    EXPECT_EQ(std::string(moved.begin(), moved.end()), "x");
    moved.Clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.capacity(), 0u);
}

TEST(ByteBufferTest, AppendingItselfCopiesTheContentAsItWasAlsoWhenItMustGrow) {
    struct Case {
        const char* name;
        size_t start;
        size_t reserve;
    };
    // The mapping's first capacity is 64 KiB: 40 KiB doubled must grow, 20 KiB doubled fits.
    for (Case c : {Case{"fits", 20'000, 0}, Case{"grows", 40'000, 0}, Case{"grows large", 1'500'000, 0},
                   Case{"reserved", 40'000, 1u << 20}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected = Pattern(c.start);
        ByteBuffer buffer = ByteBuffer::CopyOf(expected);
        // With 1 MiB reserved, three doublings of 40,000 bytes reach 320,000 and still fit, so
        // that case copies without a growth.
        buffer.Reserve(c.reserve);
        for (int round = 0; round < 3; ++round) {
            // The source pointer lies inside the buffer being grown, so a growth that moves the
            // mapping would leave it stale unless Append allows for that.
            buffer.Append(buffer.data(), buffer.size());
            expected.insert(expected.end(), expected.begin(), expected.end());
            ASSERT_EQ(buffer.size(), expected.size());
            ASSERT_TRUE(buffer.ToVector() == expected) << "round " << round;
        }
        // A part of itself, from inside the content.
        buffer.Append(buffer.data() + 7, 1000);
        expected.insert(expected.end(), expected.begin() + 7, expected.begin() + 1007);
        ASSERT_TRUE(buffer.ToVector() == expected);
    }
}

}  // namespace

TEST(ByteBufferTest, ExtendGrowsTheContentInPlaceForTheCallerToFillAfterWhatIsThere) {
    const std::vector<uint8_t> expected = Pattern(300'000);
    ByteBuffer buffer;
    buffer.Append(expected.data(), 1000);
    // The size counts the 299,000 new bytes before they are written; the returned pointer is where
    // they start, just after the first 1000.
    uint8_t* at = buffer.Extend(expected.size() - 1000);
    ASSERT_EQ(buffer.size(), expected.size());
    std::copy(expected.begin() + 1000, expected.end(), at);  // the whole span is writable
    EXPECT_TRUE(buffer.ToVector() == expected);
    ByteBuffer empty;
    empty.Extend(0);
    EXPECT_TRUE(empty.empty());
}
