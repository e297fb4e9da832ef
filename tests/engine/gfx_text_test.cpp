/*
 * Checks text layout against what SDL_ttf really draws, so that measured sizes can be trusted when
 * text is placed. A TextRequest goes through LayOutText, which yields lines with their sizes, and
 * RenderTextBlock turns that layout into one surface whose dimensions must agree with it. The
 * best-fit test searches a range of pixel sizes for the same kind of request, and the last two
 * tests cover how fonts are opened, reused and reported when their folder cannot be read.
 */
#include <SDL.h>
#include <SDL_ttf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gfx/font_library.h"
#include "engine/gfx/text_layout.h"
#include "tests/support/frame_harness.h"

using engine::FontLibrary;
using engine::FontStyle;
using engine::LayOutText;
using engine::LayOutTextBestFit;
using engine::RenderTextBlock;
using engine::TextAlign;
using engine::TextLayout;
using engine::TextRequest;
using testing_support::TestFrames;

namespace {

// Lets a text be compared with its joined lines whatever happens to the blanks at a line break.
// "first\n\nthird paragraph" becomes "firstthirdparagraph" on both sides, so a lost, repeated or
// reordered letter still shows.
std::string WithoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

bool IsOneCodePoint(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
        // points. "é" is C3 A9: C3 counts, A9 masked with C0 gives 80 and does not, so n is 1. An
        // empty string gives 0 and is not one code point.
        n += (c & 0xC0) != 0x80;
    }
    return n == 1;
}

class GfxText : public testing::Test {
  protected:
    TestFrames t;
    // Declared after t because it takes t's log. Members are destroyed in reverse order, so the
    // log outlives the library.
    FontLibrary fonts{"", t.GetLog()};
};

TEST_F(GfxText, MeasuredSizesAreTheRenderedSizesUnderTheWrappingRule) {
    struct Case {
        const char* name;
        std::string text;
        int size;
        FontStyle style;
        // In pixels; with 0 the checks below set no limit on the width of a line.
        int wrap;
        TextAlign align;
    };
    const Case cases[] = {
        {"one word", "Hello", 16, FontStyle::Normal, 0, TextAlign::Left},
        {"descenders below the font's height", "jumping pigs", 12, FontStyle::Bold, 0, TextAlign::Left},
        {"one word, bold", "Hello", 16, FontStyle::Bold, 0, TextAlign::Left},
        {"wrapped title", "A longer title that will need to wrap over lines", 18, FontStyle::Normal, 120,
         TextAlign::Center},
        {"word wider than the line", "Supercalifragilisticexpialidocious mods", 20, FontStyle::Normal, 90,
         TextAlign::Right},
        {"paragraphs and an empty line", "first\n\nthird paragraph", 14, FontStyle::Normal, 0,
         TextAlign::Left},
        {"accents and symbols", "Ünïcødé — ✓ ½ Ж", 16, FontStyle::Normal, 0, TextAlign::Left},
        {"wrapped non-Latin text", "Мод для игры, который меняет всё", 15, FontStyle::Bold, 100,
         TextAlign::Left},
        {"double spaces", "two  spaces  here and there", 12, FontStyle::Bold, 60, TextAlign::Left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextRequest request;
        request.text = c.text;
        request.pixelSize = c.size;
        request.style = c.style;
        request.wrapWidth = c.wrap;
        request.align = c.align;
        TextLayout layout = LayOutText(fonts, request);
        ASSERT_FALSE(layout.lines.empty());
        // Same style and size as the request, so each line is rendered again with the font its
        // measurements should come from.
        TTF_Font* font = fonts.Get(c.style, c.size);
        std::string joined;
        for (const auto& line : layout.lines) {
            joined += line.text;
            // The blank line between two paragraphs has nothing to render, but it still counts in
            // the height checks further down.
            if (line.text.empty()) {
                continue;
            }
            SDL_Surface* rendered =
                TTF_RenderUTF8_Blended(font, line.text.c_str(), SDL_Color{255, 255, 255, 255});
            ASSERT_NE(rendered, nullptr);
            EXPECT_EQ(rendered->w, line.width) << line.text;
            EXPECT_EQ(rendered->h, line.height) << line.text;
            SDL_FreeSurface(rendered);
            // A single code point cannot be split, so it alone may be wider than the wrap width.
            // The long word in a width of 90 must therefore be broken inside the word.
            if (c.wrap > 0 && !IsOneCodePoint(line.text)) {
                EXPECT_LE(line.width, c.wrap) << line.text;
            }
        }
        EXPECT_EQ(WithoutSpaces(joined), WithoutSpaces(c.text))
            << "every character is on some line, in order";
        if (c.wrap > 0) {
            EXPECT_GT(layout.lines.size(), 1u);
        }
        SDL_Surface* block = RenderTextBlock(fonts, layout);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->w, layout.width);
        EXPECT_EQ(block->h, layout.height);
        int bottom = 0;
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            EXPECT_GE(layout.lines[i].height, layout.lineHeight);
            // Ink may reach below the font's line height, so the block ends at the lowest bottom
            // of its lines. With an advance of 20 and heights 26 and 22 the bottoms are 26 and 42,
            // and the block is 42 high.
            bottom = std::max(bottom, static_cast<int>(i) * layout.lineAdvance + layout.lines[i].height);
        }
        EXPECT_EQ(layout.height, bottom);
        // Glyphs were drawn: some coverage in the block.
        int inked = 0;
        SDL_LockSurface(block);
        for (int y = 0; y < block->h; ++y) {
            // Rows lie pitch bytes apart, which can be more than four bytes per pixel times the
            // width, so the offset is added in bytes before the cast to pixels.
            auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(block->pixels) +
                                                          y * block->pitch);
            for (int x = 0; x < block->w; ++x) {
                // Alpha is the top byte of the pixel. The threshold leaves out the faint edges of
                // antialiased glyphs.
                inked += (row[x] >> 24) > 128;
            }
        }
        SDL_UnlockSurface(block);
        SDL_FreeSurface(block);
        EXPECT_GT(inked, 20);
    }
}

TEST_F(GfxText, BestFitPicksTheLargestSizeThatFitsItsBox) {
    struct Case {
        const char* name;
        std::string text;
        bool wrap;
        int boxWidth, boxHeight, minSize, maxSize;
    };
    const Case cases[] = {
        {"one line in a wide box", "Download the mod", false, 200, 40, 8, 60},
        {"wrapped into a square", "Install the mod, then open the game and enjoy", true, 100, 100, 6, 60},
        {"nothing fits: the minimum", "Far too long a text for this tiny box", false, 20, 5, 10, 30},
        {"everything fits: the maximum", "Hi", false, 400, 400, 10, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextRequest request;
        request.text = c.text;
        request.wrapWidth = c.wrap ? c.boxWidth : 0;
        TextLayout best = LayOutTextBestFit(fonts, request, c.minSize, c.maxSize, c.boxWidth, c.boxHeight);
        auto fits = [&](const TextLayout& l) {
            return l.width <= c.boxWidth && l.height <= c.boxHeight;
        };
        // The minimum size is returned even when it overflows the box, so this outcome is legal
        // and the checks below do not apply to it.
        if (best.pixelSize == c.minSize && !fits(best)) {
            continue;  // nothing fits, not even the minimum
        }
        EXPECT_TRUE(fits(best)) << best.pixelSize;
        if (best.pixelSize < c.maxSize) {
            TextRequest bigger = request;
            // Being the largest means that the next size overflows: a result of 23 with a maximum
            // of 60 requires that 24 does not fit.
            bigger.pixelSize = best.pixelSize + 1;
            EXPECT_FALSE(fits(LayOutText(fonts, bigger))) << "one pixel more would not fit";
        }
    }
    TextRequest tiny;
    tiny.text = "Far too long a text for this tiny box";
    // The loop accepts the overflowing minimum without a further check, so the exact sizes at both
    // ends of the range are pinned here.
    EXPECT_EQ(LayOutTextBestFit(fonts, tiny, 10, 30, 20, 5).pixelSize, 10);
    TextRequest hi;
    hi.text = "Hi";
    EXPECT_EQ(LayOutTextBestFit(fonts, hi, 10, 30, 400, 400).pixelSize, 30);
}

TEST_F(GfxText, EachSizeAndStyleIsOpenedOnceFromTheSharedBuffer) {
    TTF_Font* regular = fonts.Get(FontStyle::Normal, 16);
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(fonts.Get(FontStyle::Normal, 16), regular);
    EXPECT_NE(fonts.Get(FontStyle::Bold, 16), regular);
    EXPECT_EQ(TTF_FontFaceStyleName(fonts.Get(FontStyle::Bold, 16)), std::string("Bold"))
        << "bold is its own face, not synthesised";
    // Taken after the two fonts above are open, so the first search has to open further sizes and
    // the identical second one has to find them all already open.
    size_t open = fonts.OpenFontCount();
    TextRequest request;
    request.text = "Best fit";
    LayOutTextBestFit(fonts, request, 8, 40, 120, 30);
    size_t afterFirstSearch = fonts.OpenFontCount();
    EXPECT_GT(afterFirstSearch, open);
    LayOutTextBestFit(fonts, request, 8, 40, 120, 30);
    EXPECT_EQ(fonts.OpenFontCount(), afterFirstSearch) << "a repeated search opens nothing new";
}

TEST(GfxFonts, AMissingFontFolderIsReportedAndTextsStayEmpty) {
    TestFrames t;
    // Construction does not throw when the folder is missing. The failure shows in the log, in
    // HasFace and in layouts without lines.
    FontLibrary fonts("/nonexistent-fonts", t.GetLog());
    EXPECT_FALSE(fonts.HasFace(FontStyle::Normal));
    EXPECT_TRUE(t.Logs().Contains("cannot read the font /nonexistent-fonts/DejaVuSans.ttf"));
    EXPECT_TRUE(t.Logs().Contains("fonts-dejavu-core"));
    TextRequest request;
    request.text = "Hello";
    EXPECT_TRUE(LayOutText(fonts, request).lines.empty());
}

}  // namespace
