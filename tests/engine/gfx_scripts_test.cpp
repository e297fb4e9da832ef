// Texts in the scripts a catalog carries: each case lays out and draws one line (a few where a break is
// the point) and checks properties of the result, not images: the runs and their directions, and
// pixels (joined letters connected, two ideographs drawn differently, colour in an emoji).
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/gfx/font_library.h"
#include "engine/gfx/text_layout.h"
#include "tests/support/frame_harness.h"
#include "tests/support/temp_dir.h"

using engine::FontLibrary;
using engine::FontStyle;
using engine::LayOutText;
using engine::RenderTextBlock;
using engine::TextLayout;
using engine::TextRequest;
using engine::TextRun;
using testing_support::TempDir;
using testing_support::TestFrames;

namespace {

// Pitch is in bytes, so the row is stepped to as bytes before the cast, and only then does x count
// pixels. The caller keeps x and y inside the surface and passes one with four bytes a pixel;
// nothing is checked here.
uint32_t Pixel(SDL_Surface* s, int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x];
}

// Alpha is the top byte. With 96 of 255 as the bar, the faint rim that smoothing leaves around a
// glyph counts as blank, so shapes are compared by their bodies.
bool Inked(uint32_t argb) {
    return (argb >> 24) > 96;
}

// A drawn text: its layout and its pixels, freed with it.
struct Drawn {
    TextLayout layout;
    // Owned here and null until Draw fills it. Draw assigns over it without freeing, so a Drawn
    // takes one drawing in its life.
    SDL_Surface* surface = nullptr;
    Drawn() = default;
    // Two copies would free the same surface twice. Deleting the copies also leaves the type
    // without a move, so a vector of Drawn is made at its full size and not grown.
    Drawn(const Drawn&) = delete;
    Drawn& operator=(const Drawn&) = delete;
    ~Drawn() {
        if (surface) {
            SDL_FreeSurface(surface);
        }
    }
    int Width() const { return surface ? surface->w : 0; }

    // Inked pixels in columns [from, to).
    int InkIn(int from, int to) const {
        int n = 0;
        for (int y = 0; surface && y < surface->h; ++y) {
            // The range is clamped to the surface, so a caller may ask for columns beyond either
            // edge, and a null surface counts as no ink.
            for (int x = std::max(0, from); x < std::min(surface->w, to); ++x) {
                n += Inked(Pixel(surface, x, y));
            }
        }
        return n;
    }
    int Ink() const { return InkIn(0, Width()); }
    // Stretches of columns with ink, apart from each other.
    int Pieces() const {
        int pieces = 0;
        bool inPiece = false;
        for (int x = 0; x < Width(); ++x) {
            bool inked = InkIn(x, x + 1) > 0;
            // A piece is counted where ink follows a blank column: ink in columns 0-3 and 6-9
            // gives 2. Letters are told apart by columns alone, so two that overlap sideways count
            // as one piece even if they do not touch.
            pieces += inked && !inPiece;
            inPiece = inked;
        }
        return pieces;
    }
    // Inked pixels of a hue (not grey): drawn in colour, not in the white ink.
    int Coloured() const {
        int n = 0;
        for (int y = 0; surface && y < surface->h; ++y) {
            for (int x = 0; x < surface->w; ++x) {
                uint32_t p = Pixel(surface, x, y);
                int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                // The spread between the strongest and weakest channel is the measure: white or
                // any grey gives 0, while (200, 120, 40) gives 160 and counts.
                n += Inked(p) && std::max({r, g, b}) - std::min({r, g, b}) > 60;
            }
        }
        return n;
    }
    // The share of `part`'s ink that this text does not have at column offset `at` (best of a few
    // pixels around it): near 0 where `part` is drawn there.
    double MismatchAt(const Drawn& part, int at) const {
        // Starting at 1 also caps the result, since the count of differing pixels can exceed the
        // part's ink.
        double best = 1;
        for (int dx = -3; dx <= 3; ++dx) {
            int differ = 0, ink = 0;
            for (int y = 0; y < std::min(surface->h, part.surface->h); ++y) {
                for (int x = 0; x < part.Width(); ++x) {
                    // Columns beyond this text's edges count as blank, so a part hanging over an
                    // edge is a mismatch and not a read outside the surface.
                    bool mine =
                        at + dx + x >= 0 && at + dx + x < Width() && Inked(Pixel(surface, at + dx + x, y));
                    bool theirs = Inked(Pixel(part.surface, x, y));
                    ink += theirs;
                    // Differences count both ways, ink missing here and ink here that the part
                    // lacks. With 100 inked pixels in the part and 8 that differ, the share is
                    // 0.08, under the 0.1 the cases accept as a match.
                    differ += mine != theirs;
                }
            }
            // A part without ink gives 1, a full mismatch, so a blank drawing cannot pass as
            // found.
            best = std::min(best, ink ? static_cast<double>(differ) / ink : 1.0);
        }
        return best;
    }
};

// The members are public because the checks below reach them through a GfxScripts reference, which
// protected access from the derived test classes would not allow.
class GfxScripts : public testing::Test {
  public:
    void Draw(Drawn& out, const std::string& text, int wrap = 0) {
        TextRequest request;
        request.text = text;
        request.pixelSize = 32;
        request.wrapWidth = wrap;
        out.layout = LayOutText(fonts, request);
        out.surface = RenderTextBlock(fonts, out.layout);
    }
    // A run's begin and end are byte offsets into its line's text. The first line is taken, so the
    // run must come from that line.
    std::string RunText(const TextLayout& layout, const TextRun& run) const {
        return layout.lines.front().text.substr(run.begin, run.end - run.begin);
    }

    // Declared before the library, which is given its log on construction and is destroyed first.
    TestFrames t;
    FontLibrary fonts{"", t.GetLog()};
};

TEST_F(GfxScripts, EachScriptIsShapedInItsDirectionAndDrawnWithAFaceThatHasIt) {
    using Check = std::function<void(GfxScripts&, const Drawn&)>;
    auto allRtl = [](const Drawn& d) {
        for (const TextRun& run : d.layout.lines.front().runs) {
            EXPECT_TRUE(run.rtl) << "run at x " << run.x;
        }
    };
    // Every character drawn alone differs from every other and from the main face's box.
    auto distinctGlyphs = [](std::vector<std::string> chars) -> Check {
        // The list is captured by value because the returned check runs long after this call's
        // parameter is gone.
        return [chars](GfxScripts& f, const Drawn& d) {
            ASSERT_FALSE(d.layout.lines.front().runs.empty());
            Drawn box;
            f.Draw(box, "\xEE\x80\x80");  // a private-use character: no face has it, the main face's box
            std::vector<Drawn> drawn(chars.size());
            for (size_t i = 0; i < chars.size(); ++i) {
                f.Draw(drawn[i], chars[i]);
                // Ink is checked first: a blank drawing mismatches everything by 1 and would pass
                // the comparisons below as distinct. A failed ASSERT leaves only this check, and
                // the loop over the cases goes on.
                ASSERT_GT(drawn[i].Ink(), 20) << chars[i];
                EXPECT_NE(drawn[i].layout.lines.front().runs.at(0).face, FontLibrary::kMainFace) << chars[i];
                EXPECT_GT(drawn[i].MismatchAt(box, 0), 0.3) << chars[i] << " is drawn as a box";
                // Comparing with the earlier ones alone takes each pair once: four characters make
                // six pairs.
                for (size_t j = 0; j < i; ++j) {
                    EXPECT_GT(drawn[i].MismatchAt(drawn[j], 0), 0.3) << chars[i] << " and " << chars[j];
                }
            }
        };
    };
    struct Case {
        const char* name;
        std::string text;
        int wrap;
        Check check;
    };
    const Case cases[] = {
        {"Arabic: joined, right-to-left", "مستقبل", 0,
         [&](GfxScripts&, const Drawn& d) {
             EXPECT_TRUE(d.layout.rtl);
             allRtl(d);
             EXPECT_EQ(d.Pieces(), 1) << "the letters join into one connected word";
         }},
        {"Hebrew: right-to-left, the first word at the right", "דרקונים ידידותיים", 0,
         [&](GfxScripts& f, const Drawn& d) {
             EXPECT_TRUE(d.layout.rtl);
             allRtl(d);
             Drawn first;
             f.Draw(first, "דרקונים");
             EXPECT_LT(d.MismatchAt(first, d.Width() - first.Width()), 0.1);
             EXPECT_GT(d.MismatchAt(first, 0), 0.3);
         }},
        {"a mixed line in visual order", "Mod: דרקונים 2.0", 0,
         [&](GfxScripts& f, const Drawn& d) {
             EXPECT_FALSE(d.layout.rtl);
             const auto& runs = d.layout.lines.front().runs;
             ASSERT_GE(runs.size(), 3u);
             EXPECT_EQ(f.RunText(d.layout, runs.front()).substr(0, 4), "Mod:");
             EXPECT_FALSE(runs.front().rtl);
             EXPECT_EQ(runs.front().x, 0);
             // A lambda that returns a value cannot use ASSERT, so a piece that is not found is
             // recorded as a failure and an empty run lets the case go on.
             auto at = [&](const std::string& piece) {
                 for (const TextRun& run : runs) {
                     if (f.RunText(d.layout, run).find(piece) != std::string::npos) {
                         return run;
                     }
                 }
                 ADD_FAILURE() << "no run holds " << piece;
                 return TextRun{};
             };
             EXPECT_TRUE(at("דרקונים").rtl);
             // In a left-to-right line, digits after a Hebrew word belong to its right-to-left
             // stretch. Stored as Mod:, word, 2.0, the line is seen as Mod:, 2.0, word.
             EXPECT_LT(at("2.0").x, at("דרקונים").x) << "the number follows the Hebrew word, to its left";
             Drawn mod;
             f.Draw(mod, "Mod:");
             EXPECT_LT(d.MismatchAt(mod, 0), 0.1);
         }},
        {"Chinese", "龍傳說", 0, distinctGlyphs({"龍", "傳", "說"})},
        {"Japanese", "ドラゴンの村", 0, distinctGlyphs({"ド", "ラ", "の", "村"})},
        {"Korean", "용의 마을", 0, distinctGlyphs({"용", "의", "마", "을"})},
        {"an emoji in colour", "🐉", 0,
         [](GfxScripts& f, const Drawn& d) {
             ASSERT_EQ(d.layout.lines.front().runs.size(), 1u);
             EXPECT_TRUE(f.fonts.IsColorBitmapFace(d.layout.lines.front().runs[0].face));
             EXPECT_GT(d.Coloured(), 50);
             EXPECT_LE(d.layout.height, d.layout.lineHeight + 2) << "scaled to the line";
         }},
        {"a combining mark on its base", "e\xCC\x81", 0,
         [](GfxScripts& f, const Drawn& d) {
             Drawn e;
             f.Draw(e, "e");
             EXPECT_LE(d.Width(), e.Width() + 1) << "the mark takes no room of its own";
             EXPECT_GT(d.Ink(), e.Ink());
         }},
        {"Devanagari: a conjunct forms", "क्ष", 0,
         [](GfxScripts& f, const Drawn& d) {
             Drawn ka, ssa;
             f.Draw(ka, "क");
             f.Draw(ssa, "ष");
             EXPECT_NE(d.layout.lines.front().runs.at(0).face, FontLibrary::kMainFace);
             EXPECT_LT(d.Width(), ka.Width() + ssa.Width()) << "one ligature, not two letters and a virama";
         }},
        {"a joined emoji sequence stays whole at a break",
         "👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧", 50,
         [](GfxScripts&, const Drawn& d) {
             ASSERT_EQ(d.layout.lines.size(), 3u);
             for (const auto& line : d.layout.lines) {
                 EXPECT_EQ(line.text, "👨‍👩‍👧");
             }
         }},
        {"a wrapped right-to-left paragraph aligns at the right", "דרקונים ידידותיים בכפר קטן", 200,
         [](GfxScripts&, const Drawn& d) {
             ASSERT_GE(d.layout.lines.size(), 2u);
             for (size_t i = 0; i < d.layout.lines.size(); ++i) {
                 int top = static_cast<int>(i) * d.layout.lineAdvance;
                 int right = 0;
                 // Each line is looked at in its own band of rows. The rightmost inked column must
                 // be within a few pixels of the block's edge: at a width of 190, column 184 or
                 // beyond. A band without ink leaves 0 and fails.
                 for (int y = top; y < std::min(d.surface->h, top + d.layout.lineHeight); ++y) {
                     for (int x = 0; x < d.Width(); ++x) {
                         if (Inked(Pixel(d.surface, x, y))) {
                             right = std::max(right, x);
                         }
                     }
                 }
                 EXPECT_GE(right, d.Width() - 6) << "line " << i;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d;
        Draw(d, c.text, c.wrap);
        // These two end the whole test, because the checks take the first line and read the
        // surface without looking.
        ASSERT_FALSE(d.layout.lines.empty());
        ASSERT_NE(d.surface, nullptr);
        EXPECT_GT(d.Ink(), 20);
        c.check(*this, d);
    }
    // Every face the cases needed was on hand, so no result above was drawn while a font was
    // awaited.
    EXPECT_EQ(fonts.PendingFonts(), 0u);
}

TEST_F(GfxScripts, AFallbackIsReadOnlyWhenATextFirstNeedsOneOfItsCharacters) {
    // The order of drawing matters, since the count adds up over the library's life: the main face
    // covers Latin and Cyrillic, the second Chinese text reuses the face of the first, and the
    // emoji brings in another.
    Drawn latin, chinese, again, emoji;
    Draw(latin, "Friendly Dragons, Café Décor, Мод");
    EXPECT_EQ(fonts.LoadedFallbackCount(), 0u);
    Draw(chinese, "龍");
    EXPECT_EQ(fonts.LoadedFallbackCount(), 1u);
    Draw(again, "龍傳");
    EXPECT_EQ(fonts.LoadedFallbackCount(), 1u);
    Draw(emoji, "🐉");
    EXPECT_EQ(fonts.LoadedFallbackCount(), 2u);
}

// A fallback that is not on hand is asked of the fetcher once; its characters draw as boxes until it
// arrives, and with it after; one that never comes is said once and not asked for again.
TEST(GfxFallbacks, AFetchedFaceIsAskedForOnceAndDrawsOnceItArrives) {
    TestFrames t;
    TempDir dir;
    engine::FontSet set = engine::DefaultFontSet();
    engine::FallbackFont arrives;
    arrives.regular = dir / "NotoSansThai-Regular.ttf";
    arrives.serves = {{0x0E00, 0x0E7F}};
    engine::FallbackFont later = arrives;  // serves the same: not fetched while the first is on its way
    later.regular = dir / "Later.ttf";
    engine::FallbackFont never;
    never.regular = dir / "Missing.ttf";
    never.serves = {{0x0900, 0x097F}};
    // Replaces the default fallbacks, so the fonts asked for can only be these three. None of the
    // files exists in the folder yet.
    set.fallbacks = {arrives, later, never};
    FontLibrary fonts(set, t.GetLog());
    std::vector<std::string> asked;
    // The fetcher only notes the path; the test plays the part of the download by copying the file
    // and reporting its arrival.
    fonts.SetFontFetcher([&](const std::string& path) { asked.push_back(path); });

    auto lay = [&](const std::string& text) {
        TextRequest request;
        request.text = text;
        request.pixelSize = 24;
        return LayOutText(fonts, request);
    };
    const std::string hello = "สวัสดี";
    TextLayout before = lay(hello);
    lay(hello);
    ASSERT_EQ(asked, std::vector<std::string>{arrives.regular});
    EXPECT_EQ(fonts.PendingFonts(), 1u);
    for (const TextRun& run : before.lines.front().runs) {
        EXPECT_EQ(run.face, FontLibrary::kMainFace) << "drawn with what is there meanwhile";
    }
    const uint64_t generation = fonts.Generation();

    // The file must be in place before its arrival is reported: a report with no file there is how
    // a failed fetch is told, as with the missing font below.
    std::filesystem::copy_file(std::string(MC_FALLBACK_TEST_DIR) + "/NotoSansThai-Regular.ttf",
                               arrives.regular);
    fonts.FontFileArrived(arrives.regular);
    EXPECT_EQ(fonts.PendingFonts(), 0u);
    EXPECT_GT(fonts.Generation(), generation) << "texts laid out before lay out again";
    TextLayout after = lay(hello);
    ASSERT_FALSE(after.lines.front().runs.empty());
    // Face 1 is the first entry of the fallbacks, the one whose file has just arrived.
    EXPECT_EQ(after.lines.front().runs.front().face, 1);
    EXPECT_NE(after.width, before.width);
    EXPECT_EQ(asked.size(), 1u);

    lay("नमस्ते");
    ASSERT_EQ(asked.size(), 2u);
    fonts.FontFileArrived(never.regular);  // the fetch failed
    EXPECT_TRUE(t.Logs().Contains("could not be fetched"));
    lay("नमस्ते");
    EXPECT_EQ(asked.size(), 2u) << "not asked for again";
    EXPECT_EQ(fonts.PendingFonts(), 0u);
}

// A bold text drawn while only the regular face is there is that face emboldened; once the bold face
// arrives, the bold text is drawn with it.
TEST(GfxFallbacks, ABoldFaceArrivingAfterTheRegularOneReplacesTheEmboldenedStandIn) {
    TestFrames t;
    TempDir dir;
    engine::FontSet set = engine::DefaultFontSet();
    engine::FallbackFont thai;
    thai.regular = dir / "NotoSansThai-Regular.ttf";
    thai.bold = dir / "NotoSansThai-Bold.ttf";
    thai.serves = {{0x0E00, 0x0E7F}};
    set.fallbacks = {thai};
    FontLibrary fonts(set, t.GetLog());
    // Nothing is delivered by the fetcher, so the test alone decides which file arrives first.
    fonts.SetFontFetcher([](const std::string&) {});
    ASSERT_EQ(fonts.GetFace(1, engine::FontStyle::Bold, 24), nullptr) << "both faces on their way";

    const std::string from = MC_FALLBACK_TEST_DIR;
    std::filesystem::copy_file(from + "/NotoSansThai-Regular.ttf", thai.regular);
    fonts.FontFileArrived(thai.regular);
    TTF_Font* standIn = fonts.GetFace(1, engine::FontStyle::Bold, 24);
    ASSERT_NE(standIn, nullptr);
    // The style name comes from the font file, while the bold bit is set on the opened font.
    // Together they tell a thickened regular face from a true bold one.
    EXPECT_EQ(std::string(TTF_FontFaceStyleName(standIn)), "Regular") << "the regular face, emboldened";
    EXPECT_TRUE(TTF_GetFontStyle(standIn) & TTF_STYLE_BOLD);

    std::filesystem::copy_file(from + "/NotoSansThai-Bold.ttf", thai.bold);
    fonts.FontFileArrived(thai.bold);
    // The same request is made again instead of keeping the earlier pointer, as the point is that
    // its answer changes.
    TTF_Font* bold = fonts.GetFace(1, engine::FontStyle::Bold, 24);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(std::string(TTF_FontFaceStyleName(bold)), "Bold") << "the bold face itself";
}

}  // namespace
