/*
 * Lays text out into measured lines and paints such a layout onto one surface. LayOutText cuts the
 * text at newlines and passes each paragraph to WrapParagraph, which measures through one shared
 * Measurer; LayOutTextBestFit repeats that whole layout at several sizes. RenderTextBlock fetches
 * the font again from the layout's own style and pixel size and uses the stored widths and line
 * advance, so it depends on the layout being left unaltered after measuring. Nothing is cached
 * here between calls.
 */
#include "engine/gfx/text_layout.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// SDL_ttf wants null-terminated strings and a string_view need not end in one, so each piece is
// copied into scratch_, whose memory is reused from one measurement to the next.
class Measurer {
  public:
    explicit Measurer(TTF_Font* font) : font_(font) {}
    int Width(std::string_view s) {
        int w = 0, h = 0;
        Size(s, w, h);
        return w;
    }
    // Empty text is 0 wide but as high as the font, which gives blank lines their height. When
    // SDL_ttf fails, the width reads as 0.
    void Size(std::string_view s, int& w, int& h) {
        w = 0;
        h = TTF_FontHeight(font_);
        if (s.empty()) {
            return;
        }
        scratch_.assign(s);
        if (TTF_SizeUTF8(font_, scratch_.c_str(), &w, &h) != 0) {
            w = 0;
        }
    }

  private:
    TTF_Font* font_;
    std::string scratch_;
};

// Byte offset just after the code point that starts at `i`.
size_t NextCodePoint(std::string_view s, size_t i) {
    // UTF-8 continuation bytes look like 10xxxxxx, so a three-byte character at 0 gives 3. At
    // least one byte is passed even in malformed text, so loops built on this always advance.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        ++i;
    }
    return i;
}

// A half-open byte range of the paragraph. It is empty between two adjoining spaces and for an
// empty paragraph.
struct Token {
    size_t begin;
    size_t end;
};

TextLine Measured(std::string_view text, Measurer& m) {
    TextLine line{std::string(text), 0, 0};
    m.Size(text, line.width, line.height);
    return line;
}

// Greedy word wrapping with exact results: per-word widths estimate how many words fit, then exact
// measurements of the candidate line (and of one word more) settle it, so that shaping runs about twice
// a line instead of once per word.
void WrapParagraph(std::string_view p, int wrap, int spaceWidth, Measurer& m, std::vector<TextLine>& out) {
    if (wrap <= 0) {
        out.push_back(Measured(p, m));
        return;
    }
    std::vector<Token> words;
    // Yields at least one word, so words[0] below exists even for an empty paragraph. "a  b" gives
    // "a", an empty word and "b", which keeps the double space countable.
    for (size_t start = 0;;) {
        size_t space = p.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back({start, p.size()});
            break;
        }
        words.push_back({start, space});
        start = space + 1;
    }
    std::vector<int> widths(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        widths[i] = m.Width(p.substr(words[i].begin, words[i].end - words[i].begin));
    }
    // A byte offset, not a word index: after a word is broken it points inside words[i], and the
    // line starts with the rest of that word.
    size_t lineStart = words[0].begin;
    size_t i = 0;
    while (i < words.size()) {
        auto span = [&](size_t endWord) {
            return p.substr(lineStart, words[endWord].end - lineStart);
        };
        int first = lineStart == words[i].begin ? widths[i] : m.Width(span(i));
        // A first word too wide on its own is broken between characters.
        while (first > wrap) {
            // An empty word measures 0 and cannot exceed a positive wrap, so the word has
            // characters left here and cuts.size() - 1 does not underflow.
            std::vector<size_t> cuts;  // byte offsets after each code point of the word
            for (size_t c = lineStart; c < words[i].end; c = NextCodePoint(p, c)) {
                cuts.push_back(NextCodePoint(p, c));
            }
            size_t lo = 0, hi = cuts.size() - 1;  // cuts[lo] always taken: at least one character a line
            // Finds the longest prefix that fits, taking width to grow with length. Rounding mid
            // up is what ends the loop: with lo 0 and hi 1, mid is 1, while rounding down would
            // repeat 0.
            while (lo < hi) {
                size_t mid = (lo + hi + 1) / 2;
                if (m.Width(p.substr(lineStart, cuts[mid] - lineStart)) <= wrap) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            if (cuts[lo] >= words[i].end) {
                break;  // a single character wider than the line: it stands alone
            }
            // The full piece becomes a line of its own. The rest is measured again, and once it
            // fits, the following words may join it.
            out.push_back(Measured(p.substr(lineStart, cuts[lo] - lineStart), m));
            lineStart = cuts[lo];
            first = m.Width(span(i));
        }
        size_t k = i;
        int estimate = first;
        // With wrap 100, spaces of 5 and words of 40, 30 and 30, the estimate reaches 75, and the
        // third word would make 110, so k stops at the second.
        while (k + 1 < words.size() && estimate + spaceWidth + widths[k + 1] <= wrap) {
            estimate += spaceWidth + widths[k + 1];
            ++k;
        }
        TextLine line = Measured(span(k), m);
        // Kerning can make the real line wider than the sum of its words, so words are given back.
        // Stopping at k == i keeps one word per line, so the outer loop always advances.
        while (line.width > wrap && k > i) {
            --k;
            line = Measured(span(k), m);
        }
        // The estimate can also be too high, so one more word is tried until the exact width
        // exceeds the wrap.
        while (k + 1 < words.size()) {
            TextLine longer = Measured(span(k + 1), m);
            if (longer.width > wrap) {
                break;
            }
            line = std::move(longer);
            ++k;
        }
        out.push_back(std::move(line));
        // The line ended at words[k].end and the next starts at words[k + 1].begin, which drops
        // the one space between. A second space there stays, at the start of the next line.
        i = k + 1;
        if (i < words.size()) {
            lineStart = words[i].begin;
        }
    }
}

}  // namespace

TextLayout LayOutText(FontLibrary& fonts, const TextRequest& request) {
    TextLayout layout;
    layout.pixelSize = std::clamp(request.pixelSize, FontLibrary::kMinPixelSize, FontLibrary::kMaxPixelSize);
    layout.style = request.style;
    layout.align = request.align;
    TTF_Font* font = fonts.Get(request.style, layout.pixelSize);
    // The layout goes back without lines and 0 x 0 in size, but with its clamped size, style and
    // alignment set.
    if (!font || request.text.empty()) {
        return layout;
    }
    Measurer m(font);
    int spaceWidth = request.wrapWidth > 0 ? m.Width(" ") : 0;
    std::string_view text = request.text;
    // A newline at the end adds an empty paragraph, so "a\n" makes two lines, the second blank but
    // as high as the font.
    for (size_t start = 0;;) {
        size_t nl = text.find('\n', start);
        std::string_view paragraph = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        WrapParagraph(paragraph, request.wrapWidth, spaceWidth, m, layout.lines);
        if (nl == std::string_view::npos) {
            break;
        }
        start = nl + 1;
    }
    layout.lineHeight = TTF_FontHeight(font);
    // A line skip of 20 at spacing 1.5 advances 30. Negative spacing counts as 0, and the floor of
    // 1 keeps two lines from sharing a top.
    layout.lineAdvance = std::max(
        1, static_cast<int>(std::lround(TTF_FontLineSkip(font) * std::max(0.0f, request.lineSpacing))));
    // The last line need not reach lowest: with an advance of 10 and line heights of 30 and 18,
    // the bottoms are 30 and 28, so the height is 30.
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        TextLine& line = layout.lines[i];
        // SDL_ttf renders a line taller than the font's height where glyphs reach below it.
        layout.width = std::max(layout.width, line.width);
        layout.height = std::max(layout.height, static_cast<int>(i) * layout.lineAdvance + line.height);
    }
    return layout;
}

TextLayout LayOutTextBestFit(FontLibrary& fonts, TextRequest request, int minSize, int maxSize, int boxWidth,
                             int boxHeight) {
    minSize = std::clamp(minSize, FontLibrary::kMinPixelSize, FontLibrary::kMaxPixelSize);
    // Clamping against the already clamped minSize keeps lo <= hi below, even when the caller
    // passes the bounds reversed.
    maxSize = std::clamp(maxSize, minSize, FontLibrary::kMaxPixelSize);
    bool wraps = request.wrapWidth > 0;
    auto layAt = [&](int size) {
        request.pixelSize = size;
        // A wrap width of 0 would turn wrapping off, so a box without width still wraps at 1
        // pixel.
        if (wraps) {
            request.wrapWidth = std::max(1, boxWidth);
        }
        return LayOutText(fonts, request);
    };
    auto fits = [&](const TextLayout& l) {
        return l.width <= boxWidth && l.height <= boxHeight;
    };
    // The smallest size is tried first because it is the answer when nothing fits; past this
    // check, best holds a layout that fits.
    TextLayout best = layAt(minSize);
    if (!fits(best)) {
        return best;
    }
    int lo = minSize, hi = maxSize;
    // For 10 to 20 the first try is 15; if it fits, 18 is next, and if that does not, 16.
    while (lo < hi) {
        int mid = lo + (hi - lo + 1) / 2;
        TextLayout candidate = layAt(mid);
        if (fits(candidate)) {
            lo = mid;
            best = std::move(candidate);
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

SDL_Surface* RenderTextBlock(FontLibrary& fonts, const TextLayout& layout, Color color, std::string* error) {
    // Returns null without touching `error`, unlike the failures below. Text made only of newlines
    // ends here too, as its width is 0.
    if (layout.lines.empty() || layout.width <= 0 || layout.height <= 0) {
        return nullptr;
    }
    TTF_Font* font = fonts.Get(layout.style, layout.pixelSize);
    if (!font) {
        if (error) {
            *error = "the font face is missing";
        }
        return nullptr;
    }
    SDL_Surface* block =
        SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!block) {
        if (error) {
            *error = std::string("cannot allocate the text surface: ") + SDL_GetError();
        }
        return nullptr;
    }
    const SDL_Color ink{Color::ToByte(color.r), Color::ToByte(color.g), Color::ToByte(color.b), 255};
    // Transparent ink, so that blending glyph coverage in keeps the colour where lines overlap.
    SDL_FillRect(block, nullptr, (uint32_t{ink.r} << 16) | (uint32_t{ink.g} << 8) | ink.b);
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        // A blank line has nothing to render, and its place is kept because i still counts it.
        if (line.text.empty()) {
            continue;
        }
        SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font, line.text.c_str(), ink);
        if (!glyphs) {
            if (error) {
                *error = std::string("SDL_ttf cannot render \"") + line.text + "\": " + TTF_GetError();
            }
            SDL_FreeSurface(block);
            return nullptr;
        }
        // In a layout 100 wide, a line of 60 starts at 20 when centred and at 40 when
        // right-aligned.
        int x = 0;
        if (layout.align == TextAlign::Center) {
            x = (layout.width - line.width) / 2;
        } else if (layout.align == TextAlign::Right) {
            x = layout.width - line.width;
        }
        SDL_Rect dst{x, static_cast<int>(i) * layout.lineAdvance, glyphs->w, glyphs->h};
        // Copy coverage as it is: lines do not overlap unless the line spacing is below 1.
        SDL_SetSurfaceBlendMode(
            glyphs, layout.lineAdvance < layout.lineHeight ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        SDL_BlitSurface(glyphs, nullptr, block, &dst);
        SDL_FreeSurface(glyphs);
    }
    return block;
}

}  // namespace engine
