// Shaping and measuring one line of text for the layout (text_layout.cpp), inside the engine's gfx
// library only.
//
// A line of plain left-to-right text that the main face covers (Latin, Greek, Cyrillic and their
// punctuation: most texts) is one run, measured and drawn by one SDL_ttf call as it always was. Any
// other line is split into runs: the Unicode bidirectional algorithm (FriBidi) gives each character its
// level under the paragraph's direction, each grapheme cluster takes the first face that has its
// character (font_library.h), and a run is a stretch of one level, face and script; HarfBuzz, inside
// SDL_ttf, shapes each run in its direction and script (Arabic joins, marks combine, ligatures form).
// The runs are then put in visual order (the algorithm's rule L2). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gfx/font_library.h"
#include "engine/gfx/text_layout.h"

struct _TTF_Font;
struct SDL_Color;

namespace engine::detail {

// Byte offset just after the grapheme cluster that starts at `i`: a character with the marks, variation
// selectors, emoji modifiers and joined (U+200D) characters that go with it, or a flag's pair.
size_t NextCluster(std::string_view s, size_t i);

class Shaper {
  public:
    Shaper(FontLibrary& fonts, FontStyle style, int pixelSize, TextMeasureStats* stats);

    _TTF_Font* Main() const { return main_; }
    int MainHeight() const { return mainHeight_; }

    // The paragraph the next measurements come from: its direction (that of its first strong
    // character) and whether it is plain (one run throughout).
    void SetParagraph(std::string_view paragraph);
    // A line laid out before, for measuring it again (cutting it short).
    void SetLine(const TextLine& line);
    bool ParagraphRtl() const { return rtl_; }
    // One run throughout: a measured width is the line's as it is drawn.
    bool Plain() const { return plain_; }

    int Width(std::string_view s);
    // The size of `s` followed by `suffix`, shaped.
    void Size(std::string_view s, int& w, int& h, std::string_view suffix = {});
    // Measures `line.text` and lays out its runs.
    void Lay(TextLine& line);

    // Draws a line's run onto `block` with its left edge at x (the line's top at y).
    bool DrawRun(const TextLine& line, const TextRun& run, SDL_Surface* block, int x, int y,
                 const SDL_Color& ink, bool blend, std::string* error);

  private:
    void Shape(std::string_view s, std::vector<TextRun>* runs, int& w, int& h);
    _TTF_Font* FontOf(const TextRun& run);
    void Prepare(_TTF_Font* font, const TextRun& run);
    static void Restore(_TTF_Font* font);
    int RunTop(_TTF_Font* font, int face) const;
    int FaceOf(char32_t base, bool color);

    FontLibrary* fonts_;
    FontStyle style_;
    int pixelSize_;
    TextMeasureStats* stats_;
    _TTF_Font* main_;
    int mainHeight_ = 0;
    int mainAscent_ = 0;
    bool rtl_ = false;
    bool plain_ = true;
    std::string scratch_;
    std::vector<char32_t> chars_;
    std::vector<uint32_t> offsets_;
    std::vector<TextRun> runs_;
    std::vector<uint8_t> levels_;
    std::vector<uint32_t> scripts_;
    struct FaceMemo {
        char32_t c = 0;
        bool color = false;
        int face = -1;
        uint64_t generation = 0;
    };
    std::array<FaceMemo, 64> faceMemo_;
};

}  // namespace engine::detail
