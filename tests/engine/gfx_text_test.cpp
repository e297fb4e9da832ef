/*
 * Holds text layout to what SDL_ttf measures and renders, to the boxes the text must fit and to
 * the pixels that come out. A request goes through LayOutText or LayOutTextBestFit into a layout,
 * which one test shortens with CutToBox and others turn into a surface with RenderTextBlock. Most
 * tests run a table of cases and check rules that hold at whatever sizes the font gives, with few
 * exact pixel numbers. The fixture gives each test a fresh font library, so counts of opened fonts
 * do not carry over, and every surface made here is freed by hand.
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

using engine::CutToBox;
using engine::FontLibrary;
using engine::FontStyle;
using engine::LayOutText;
using engine::LayOutTextBestFit;
using engine::RenderTextBlock;
using engine::TextAlign;
using engine::TextLayout;
using engine::TextMeasureStats;
using engine::TextRequest;
using testing_support::TestFrames;
using namespace std::string_literals;

namespace {

// Wrapping may drop the spaces and newlines at a break, so texts are compared without them. Going
// byte by byte cannot split a character, since neither byte occurs inside a longer UTF-8 sequence.
std::string WithoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
        // Continuation bytes have the form 10xxxxxx and are passed over, so a three-byte ideograph
        // adds 1.
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

bool IsOneCodePoint(const std::string& s) {
    return CodePoints(s) == 1;
}

std::string Repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

bool EndsWith(const std::string& s, std::string_view end) {
    // The length test comes first, as the subtraction would wrap round for an ending longer than
    // the text.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Pixels of the surface with more than half coverage, in rows [top, bottom).
int InkedRows(SDL_Surface* surface, int top, int bottom) {
    int inked = 0;
    SDL_LockSurface(surface);
    for (int y = std::max(0, top); y < std::min(surface->h, bottom); ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                      y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            inked += (row[x] >> 24) > 128;
        }
    }
    SDL_UnlockSurface(surface);
    return inked;
}

class GfxText : public testing::Test {
  protected:
    // Asks SDL_ttf directly, with one face and without the layout code, so it is an independent
    // yardstick for widths. It takes a C string and would stop at a NUL. A failed call is
    // recorded, and the test goes on with the width as it stands.
    int WidthOf(const std::string& s, FontStyle style, int size) {
        int w = 0, h = 0;
        EXPECT_EQ(TTF_SizeUTF8(fonts.Get(style, size), s.c_str(), &w, &h), 0);
        return w;
    }

    // The width of the text laid out on one line: shaped, with the faces that draw it.
    int LaidWidth(const std::string& s, int size) {
        TextRequest request;
        request.text = s;
        request.pixelSize = size;
        return LayOutText(fonts, request).width;
    }

    TestFrames t;
    FontLibrary fonts{"", t.GetLog()};
};

TEST_F(GfxText, MeasuredSizesAreTheRenderedSizesUnderTheWrappingRule) {
    struct Case {
        const char* name;
        std::string text;
        int size;
        FontStyle style;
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
        // The same style and size as the request, so SDL_ttf's own rendering below can be held
        // against the layout's figures.
        TTF_Font* font = fonts.Get(c.style, c.size);
        std::string joined;
        for (const auto& line : layout.lines) {
            joined += line.text;
            // SDL_ttf makes no surface for an empty text, so the blank line between paragraphs has
            // nothing to compare.
            if (line.text.empty()) {
                continue;
            }
            SDL_Surface* rendered =
                TTF_RenderUTF8_Blended(font, line.text.c_str(), SDL_Color{255, 255, 255, 255});
            ASSERT_NE(rendered, nullptr);
            EXPECT_EQ(rendered->w, line.width) << line.text;
            EXPECT_EQ(rendered->h, line.height) << line.text;
            SDL_FreeSurface(rendered);
            // A single character cannot be broken further, so it alone may stand wider than the
            // wrap width.
            if (c.wrap > 0 && !IsOneCodePoint(line.text)) {
                EXPECT_LE(line.width, c.wrap) << line.text;
            }
        }
        EXPECT_EQ(WithoutSpaces(joined), WithoutSpaces(c.text))
            << "every character is on some line, in order";
        // The wrapped cases are all too long for their width; without this, a layout that never
        // broke a line could go unnoticed where its text happened to fit.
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
            // A line can be taller than the normal line height, so the block ends at the lowest
            // bottom of any line. With an advance of 20 and heights 19, 19 and 22, the bottoms are
            // 19, 39 and 62, and the block is 62 high.
            bottom = std::max(bottom, static_cast<int>(i) * layout.lineAdvance + layout.lines[i].height);
        }
        EXPECT_EQ(layout.height, bottom);
        // Glyphs were drawn: some coverage in the block.
        int inked = 0;
        SDL_LockSurface(block);
        for (int y = 0; y < block->h; ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(block->pixels) +
                                                          y * block->pitch);
            for (int x = 0; x < block->w; ++x) {
                inked += (row[x] >> 24) > 128;
            }
        }
        SDL_UnlockSurface(block);
        SDL_FreeSurface(block);
        // The sizes could all be right for a transparent block, so some ink is asked for as well.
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
        // When wrapping, the text breaks at the box's own width, so the height is mostly what
        // limits the size; unwrapped, the single line must fit the width too.
        request.wrapWidth = c.wrap ? c.boxWidth : 0;
        TextLayout best = LayOutTextBestFit(fonts, request, c.minSize, c.maxSize, c.boxWidth, c.boxHeight);
        auto fits = [&](const TextLayout& l) {
            return l.width <= c.boxWidth && l.height <= c.boxHeight;
        };
        // The minimum comes back even when it is too big for the box, so the rule of fitting does
        // not apply then. The exact checks after the loop keep this way out from hiding a search
        // that stops at the minimum too readily.
        if (best.pixelSize == c.minSize && !fits(best)) {
            continue;  // nothing fits, not even the minimum
        }
        EXPECT_TRUE(fits(best)) << best.pixelSize;
        // At the maximum there is no larger size to try. Otherwise the next one must overflow: if
        // 23 is chosen with a limit of 60, the same text at 24 has to be too wide or too high.
        if (best.pixelSize < c.maxSize) {
            TextRequest bigger = request;
            bigger.pixelSize = best.pixelSize + 1;
            EXPECT_FALSE(fits(LayOutText(fonts, bigger))) << "one pixel more would not fit";
        }
    }
    TextRequest tiny;
    tiny.text = "Far too long a text for this tiny box";
    EXPECT_EQ(LayOutTextBestFit(fonts, tiny, 10, 30, 20, 5).pixelSize, 10);
    TextRequest hi;
    hi.text = "Hi";
    EXPECT_EQ(LayOutTextBestFit(fonts, hi, 10, 30, 400, 400).pixelSize, 30);
}

TEST_F(GfxText, EachSizeAndStyleIsOpenedOnceFromTheSharedBuffer) {
    TTF_Font* regular = fonts.Get(FontStyle::Normal, 16);
    ASSERT_NE(regular, nullptr);
    // Equal pointers show that the second call was answered with the font already open.
    EXPECT_EQ(fonts.Get(FontStyle::Normal, 16), regular);
    EXPECT_NE(fonts.Get(FontStyle::Bold, 16), regular);
    EXPECT_EQ(TTF_FontFaceStyleName(fonts.Get(FontStyle::Bold, 16)), std::string("Bold"))
        << "bold is its own face, not synthesised";
    // The search tries sizes not opened so far, so the count rises once. The second, identical
    // search must find all of its sizes open, or repeated layouts would keep adding fonts.
    size_t open = fonts.OpenFontCount();
    TextRequest request;
    request.text = "Best fit";
    LayOutTextBestFit(fonts, request, 8, 40, 120, 30);
    size_t afterFirstSearch = fonts.OpenFontCount();
    EXPECT_GT(afterFirstSearch, open);
    LayOutTextBestFit(fonts, request, 8, 40, 120, 30);
    EXPECT_EQ(fonts.OpenFontCount(), afterFirstSearch) << "a repeated search opens nothing new";
}

// SDL_ttf makes no surface for a line of zero width, and reads a C string, so a NUL would end the line.
TEST_F(GfxText, ALineThatDrawsNothingIsSkippedAndTheRestOfTheTextIsDrawn) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;  // as laid out
        std::vector<bool> inked;         // whether each line draws
    };
    // The s suffix makes these std::string literals, which keep their length past a NUL; a plain
    // literal would be cut at the first one. The space after the NUL in the last case also ends
    // the escape.
    const Case cases[] = {
        {"a line of only a zero-width space",
         "Mods\n\xE2\x80\x8B\nMaps",
         {"Mods", "\xE2\x80\x8B", "Maps"},
         {true, false, true}},
        {"zero-width spaces and a NUL only",
         "Mods\n\xE2\x80\x8B\xE2\x80\x8B\0\nMaps"s,
         {"Mods", "\xE2\x80\x8B\xE2\x80\x8B", "Maps"},
         {true, false, true}},
        {"text after a NUL", "Skins\0 and seeds\nMaps"s, {"Skins and seeds", "Maps"}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextRequest request;
        request.text = c.text;
        request.pixelSize = 20;
        TextLayout layout = LayOutText(fonts, request);
        // The loops below index both lists together, so a different count ends this case here,
        // while the remaining cases still run.
        if (layout.lines.size() != c.lines.size()) {
            ADD_FAILURE() << layout.lines.size() << " lines";
            continue;
        }
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(layout.lines[i].text, c.lines[i]) << "a NUL takes no room and draws nothing";
            EXPECT_EQ(layout.lines[i].width, WidthOf(c.lines[i], FontStyle::Normal, 20)) << i;
        }
        std::string error;
        // The error text is taken as well, since a line that draws nothing must neither fail the
        // block nor leave a message.
        SDL_Surface* block = RenderTextBlock(fonts, layout, engine::Color::White(), &error);
        if (!block) {
            ADD_FAILURE() << "nothing drawn: " << error;
            continue;
        }
        EXPECT_EQ(error, "");
        for (size_t i = 0; i < c.lines.size(); ++i) {
            int top = static_cast<int>(i) * layout.lineAdvance;
            // Each line is looked at in the rows from its top to the next line's top, so ink in a
            // band is put down to that line. The word above the blank line has no descender that
            // could reach into its band.
            int ink = InkedRows(block, top, top + layout.lineAdvance);
            if (c.inked[i]) {
                EXPECT_GT(ink, 20) << "line " << i << " is drawn";
            } else {
                EXPECT_EQ(ink, 0) << "line " << i;
            }
        }
        SDL_FreeSurface(block);
    }
}

// Breaking a word wider than the line searches measured prefixes near the line's length: the code points
// measured grow with the word, not with its square, and every line is still the longest that fits.
TEST_F(GfxText, BreakingAWordWithoutSpacesMeasuresAboutItsLengthAndKeepsEachLineTheLongestThatFits) {
    struct Case {
        const char* name;
        std::string glyph;
    };
    const Case cases[] = {{"Latin", "a"}, {"CJK", "\xE6\xBC\xA2"}, {"mixed widths", "Wi."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Code points measured for each code point of a word of n glyphs.
        auto measuredFor = [&](size_t n) {
            std::string word = Repeated(c.glyph, n);
            TextMeasureStats stats;
            TextRequest request;
            request.text = word;
            request.pixelSize = 16;
            request.wrapWidth = 200;
            // The layout code adds to this through the pointer while it measures, so the stats
            // must live until the call returns.
            request.stats = &stats;
            TextLayout layout = LayOutText(fonts, request);
            std::string joined;
            for (const auto& line : layout.lines) {
                joined += line.text;
            }
            EXPECT_EQ(joined, word);
            return static_cast<double>(stats.codePoints) / static_cast<double>(CodePoints(word));
        };
        double small = measuredFor(1000), large = measuredFor(4000);
        // With linear work the ratio stays level: 2.0 for the short word allows up to 2.5 for the
        // long one. Work growing with the square would bring it to about 8.
        EXPECT_LT(large, 1.25 * small) << "four times the word measures about four times as much";
        EXPECT_LT(large, 4) << "a few measurements per code point";

        // Every line of the broken word, which stands among other words, is the longest that fits.
        std::string text = "Read " + Repeated(c.glyph, 300) + " and more";
        TextRequest request;
        request.text = text;
        request.pixelSize = 16;
        request.wrapWidth = 200;
        TextLayout layout = LayOutText(fonts, request);
        ASSERT_GT(layout.lines.size(), 3u);
        std::string joined;
        EXPECT_EQ(layout.lines[0].text, "Read") << "a word too wide for the line starts a line of its own";
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            const std::string& line = layout.lines[i].text;
            joined += line;
            EXPECT_LE(layout.lines[i].width, 200) << line;
            // Widths worked out while searching for the break must equal a fresh measurement of
            // the finished line.
            EXPECT_EQ(layout.lines[i].width, LaidWidth(line, 16)) << line;
            const std::string* next = i + 1 < layout.lines.size() ? &layout.lines[i + 1].text : nullptr;
            // Only breaks inside the long word are judged. The first line ends at a space, the
            // last has no successor, and a line with a space in it was broken by the rule for
            // words.
            if (i > 0 && next && line.find(' ') == std::string::npos &&
                next->find(' ') == std::string::npos) {
                size_t first = 1;
                // Finds the byte length of the next line's first character: for a three-byte
                // ideograph it goes from 1 to 3. Taking a single byte would add a broken character
                // and spoil the measurement.
                while (first < next->size() && (static_cast<unsigned char>((*next)[first]) & 0xC0) == 0x80) {
                    ++first;
                }
                EXPECT_GT(LaidWidth(line + next->substr(0, first), 16), 200)
                    << "one more character would have fitted after " << line;
            }
        }
        EXPECT_EQ(WithoutSpaces(joined), WithoutSpaces(text));
    }
}

TEST_F(GfxText, CuttingAtABoxKeepsTheLinesThatFitAndEndsTheLastWithAnEllipsis) {
    const std::string title = Repeated("Castle pack with towers and walls ", 20);
    const std::string noSpaces = Repeated("Castlepack", 200);
    struct Case {
        const char* name;
        std::string text;
        int wrap;  // 0: no wrapping
        int boxWidth, boxHeight;
        size_t lines;       // kept
        bool ellipsisLast;  // the last kept line ends with the ellipsis
    };
    // The box of 45 has room for two lines at this size, and the box of 5 for none. In the
    // unwrapped case the text is one long line, so the width alone forces the cut.
    const Case cases[] = {
        {"a wrapped title, two lines kept", title, 240, 240, 45, 2, true},
        {"a word without spaces", noSpaces, 240, 240, 45, 2, true},
        {"an unwrapped line wider than the box", title, 0, 240, 45, 1, true},
        {"a text that fits stays whole", "Castle pack", 240, 240, 45, 1, false},
        {"a box lower than a line keeps one", title, 240, 240, 5, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextRequest request;
        request.text = c.text;
        request.pixelSize = 18;
        request.wrapWidth = c.wrap;
        TextLayout layout = LayOutText(fonts, request);
        // CutToBox changes the layout in place, so the lines are copied first to compare with
        // afterwards.
        const std::vector<engine::TextLine> whole = layout.lines;
        CutToBox(fonts, layout, c.boxWidth, c.boxHeight);
        ASSERT_EQ(layout.lines.size(), c.lines);
        EXPECT_EQ(EndsWith(layout.lines.back().text, engine::kEllipsis), c.ellipsisLast);
        int height = 0;
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            const std::string& line = layout.lines[i].text;
            EXPECT_LE(layout.lines[i].width, c.boxWidth) << line;
            EXPECT_EQ(layout.lines[i].width, WidthOf(line, FontStyle::Normal, 18)) << line;
            std::string kept = EndsWith(line, engine::kEllipsis)
                                   ? line.substr(0, line.size() - engine::kEllipsis.size())
                                   : line;
            // Looking backwards from position 0 can only match at the start, which makes this a
            // test for a prefix. A line cut down to the ellipsis alone passes, its kept part being
            // empty.
            EXPECT_EQ(whole[i].text.rfind(kept, 0), 0u)
                << "the line keeps its own first characters: " << line;
            height = static_cast<int>(i) * layout.lineAdvance + layout.lines[i].height;
        }
        // One line is kept even when the box is lower than it, so the height is held to the box
        // only when more than one remains.
        if (c.lines > 1) {
            EXPECT_LE(layout.height, c.boxHeight);
        }
        EXPECT_EQ(layout.height, height);
        if (c.ellipsisLast) {
            // The ellipsis takes the place of what was left out: one character more would not fit.
            const std::string& line = layout.lines.back().text;
            std::string kept = line.substr(0, line.size() - engine::kEllipsis.size());
            const std::string& was = whole[layout.lines.size() - 1].text;
            // Left out are lines that lost nothing and got the ellipsis at their end, lines with
            // nothing kept, and cuts before a space, where the space alone says little about
            // whether the next letter would fit.
            if (kept.size() < was.size() && was[kept.size()] != ' ' && !kept.empty()) {
                // Adding one byte adds one character because these texts are plain ASCII. If
                // "Castle pa" is kept of "Castle pack", then "Castle pac" with the ellipsis must
                // be wider than the box.
                EXPECT_GT(WidthOf(was.substr(0, kept.size() + 1) + std::string(engine::kEllipsis),
                                  FontStyle::Normal, 18),
                          c.boxWidth);
            }
        }
    }
}

TEST(GfxFonts, AMissingFontFolderIsReportedAndTextsStayEmpty) {
    TestFrames t;
    // Construction must succeed without the folder: the failure shows in the log and in HasFace,
    // and a layout made later comes back without lines instead of failing.
    FontLibrary fonts("/nonexistent-fonts", t.GetLog());
    EXPECT_FALSE(fonts.HasFace(FontStyle::Normal));
    EXPECT_TRUE(t.Logs().Contains("cannot read the font /nonexistent-fonts/DejaVuSans.ttf"));
    // The message also names the package that supplies the font, so whoever reads the log knows
    // what to install.
    EXPECT_TRUE(t.Logs().Contains("fonts-dejavu-core"));
    TextRequest request;
    request.text = "Hello";
    EXPECT_TRUE(LayOutText(fonts, request).lines.empty());
}

}  // namespace
