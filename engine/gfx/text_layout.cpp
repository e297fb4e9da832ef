#include "engine/gfx/text_layout.h"

#include "engine/gfx/text_shaping.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace engine {

namespace {

size_t CountCodePoints(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

using Measurer = detail::Shaper;
using detail::NextCluster;

// A half-open byte range of the paragraph. It is empty between two adjoining spaces and for an
// empty paragraph.
struct Token {
    size_t begin;
    size_t end;
};

TextLine Measured(std::string_view text, Measurer& m) {
    TextLine line;
    line.text = std::string(text);
    m.Lay(line);
    return line;
}

struct Fit {
    size_t end;  // byte offset just after the prefix
    int width;
    int height;
};

// The longest prefix of whole clusters of s[begin, end) that, followed by `suffix`, is at most
// `limit` pixels wide (one code point at least when `atLeastOne`, however wide). It measures a prefix of
// `guess` code points first, gallops from there and binary-searches the last step, so that it measures
// prefixes of about the answer's length, however long the rest is. Widths are taken to grow with the
// prefix, as they do for shaped text too.
Fit LongestFit(std::string_view s, size_t begin, size_t end, int limit, size_t guess, bool atLeastOne,
               std::string_view suffix, Measurer& m) {
    std::vector<size_t> ends;  // ends[k - 1]: the byte offset after k code points, made as far as needed
    auto reach = [&](size_t k) {
        while (ends.size() < k) {
            size_t from = ends.empty() ? begin : ends.back();
            if (from >= end) {
                break;
            }
            ends.push_back(std::min(end, NextCluster(s, from)));
        }
        return std::min(k, ends.size());  // k, or all the code points there are
    };
    int w = 0, h = 0, bestWidth = 0, bestHeight = 0;
    auto fits = [&](size_t k) {
        m.Size(s.substr(begin, ends[k - 1] - begin), w, h, suffix);
        if (w <= limit) {
            bestWidth = w;
            bestHeight = h;
            return true;
        }
        return false;
    };
    size_t lo = 0;  // code points known to fit; 0: none yet
    size_t hi = 0;  // code points known not to fit
    size_t k = reach(std::max<size_t>(1, guess));
    if (k == 0) {
        m.Size({}, w, h, suffix);
        return {begin, w, h};
    }
    if (fits(k)) {
        lo = k;
        for (size_t step = 1;; step *= 2) {
            size_t next = reach(lo + step);
            if (next == lo) {
                return {ends[lo - 1], bestWidth, bestHeight};  // the whole rest fits
            }
            if (!fits(next)) {
                hi = next;
                break;
            }
            lo = next;
        }
    } else {
        hi = k;
        for (size_t step = 1; hi > 1; step *= 2) {
            size_t next = hi > step ? hi - step : 1;
            if (fits(next)) {
                lo = next;
                break;
            }
            hi = next;
        }
    }
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (lo > 0) {
        return {ends[lo - 1], bestWidth, bestHeight};
    }
    if (!atLeastOne) {
        m.Size({}, w, h, suffix);
        return {begin, w, h};
    }
    // A single code point wider than the limit: it stands alone.
    m.Size(s.substr(begin, ends[0] - begin), w, h, suffix);
    return {ends[0], w, h};
}

// About how many code points of a run `width` pixels wide fit in `limit` pixels.
size_t ProportionalGuess(std::string_view run, int width, int limit) {
    if (width <= 0) {
        return 1;
    }
    uint64_t n = CountCodePoints(run);
    return static_cast<size_t>(n * static_cast<uint64_t>(std::max(0, limit)) / static_cast<uint64_t>(width));
}

constexpr int kTooWide = std::numeric_limits<int>::max();
// Words up to this many bytes are measured whole; longer ones only as far as a line reaches.
constexpr size_t kWholeWordBytes = 256;
constexpr size_t kSampleCodePoints = 32;

// About how many code points of s[begin, end) fit in `limit` pixels, from the width of its first few.
size_t SampledGuess(std::string_view s, size_t begin, size_t end, int limit, Measurer& m) {
    size_t sampleEnd = begin;
    for (size_t n = 0; n < kSampleCodePoints && sampleEnd < end; ++n) {
        sampleEnd = std::min(end, NextCluster(s, sampleEnd));
    }
    std::string_view sample = s.substr(begin, sampleEnd - begin);
    return ProportionalGuess(sample, m.Width(sample), limit);
}

// Greedy word wrapping with exact results: per-word widths estimate how many words fit, then exact
// measurements of the candidate line (and of one word more) settle it, so that shaping runs about twice
// a line instead of once per word. A word longer than a line is never measured whole.
void WrapParagraph(std::string_view p, int wrap, int spaceWidth, Measurer& m, std::vector<TextLine>& out) {
    m.SetParagraph(p);
    if (wrap <= 0) {
        out.push_back(Measured(p, m));
        return;
    }
    std::vector<Token> words;
    for (size_t start = 0;;) {
        size_t space = p.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back({start, p.size()});
            break;
        }
        words.push_back({start, space});
        start = space + 1;
    }
    // Each word's width, or kTooWide for one wider than the line.
    std::vector<int> widths(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const Token& w = words[i];
        if (w.end - w.begin <= kWholeWordBytes) {
            widths[i] = m.Width(p.substr(w.begin, w.end - w.begin));
        } else {
            Fit fit =
                LongestFit(p, w.begin, w.end, wrap, SampledGuess(p, w.begin, w.end, wrap, m), true, {}, m);
            widths[i] = fit.end >= w.end ? fit.width : kTooWide;
        }
    }
    size_t lineStart = words[0].begin;
    size_t i = 0;
    while (i < words.size()) {
        auto span = [&](size_t endWord) {
            return p.substr(lineStart, words[endWord].end - lineStart);
        };
        int first = widths[i];
        if (first > wrap) {
            // A first word too wide on its own is broken between characters, a line at a time, until its
            // rest fits; each line's length is the guess for the next.
            size_t guess = SampledGuess(p, lineStart, words[i].end, wrap, m);
            for (;;) {
                Fit fit = LongestFit(p, lineStart, words[i].end, wrap, guess, true, {}, m);
                if (fit.end >= words[i].end) {
                    first = fit.width;
                    break;
                }
                std::string_view piece = p.substr(lineStart, fit.end - lineStart);
                if (m.Plain()) {
                    TextLine line;
                    line.text = std::string(piece);
                    line.width = fit.width;
                    line.height = fit.height;
                    out.push_back(std::move(line));
                } else {
                    out.push_back(Measured(piece, m));  // its runs
                }
                guess = CountCodePoints(piece);
                lineStart = fit.end;
            }
        }
        size_t k = i;
        int64_t estimate = first;
        while (k + 1 < words.size() && estimate + spaceWidth + widths[k + 1] <= wrap) {
            estimate += spaceWidth + widths[k + 1];
            ++k;
        }
        TextLine line = Measured(span(k), m);
        while (line.width > wrap && k > i) {
            --k;
            line = Measured(span(k), m);
        }
        // A word too wide on its own never joins a line: not measured again here.
        while (k + 1 < words.size() && widths[k + 1] <= wrap) {
            TextLine longer = Measured(span(k + 1), m);
            if (longer.width > wrap) {
                break;
            }
            line = std::move(longer);
            ++k;
        }
        out.push_back(std::move(line));
        i = k + 1;
        if (i < words.size()) {
            lineStart = words[i].begin;
        }
    }
}

// The block's size from its lines: SDL_ttf renders a line taller than the font's height where glyphs
// reach below it.
void MeasureBlock(TextLayout& layout) {
    layout.width = 0;
    layout.height = 0;
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        layout.width = std::max(layout.width, line.width);
        layout.height = std::max(layout.height, static_cast<int>(i) * layout.lineAdvance + line.height);
    }
}

// Ends the line with the ellipsis, leaving out as many of its last characters (and the spaces before the
// ellipsis) as it takes to fit `limit` pixels.
void Ellipsize(TextLine& line, int limit, Measurer& m) {
    m.SetLine(line);
    std::string_view text = line.text;
    int ellipsisWidth = m.Width(kEllipsis);
    size_t guess = ProportionalGuess(text, line.width, limit - ellipsisWidth);
    Fit fit = LongestFit(text, 0, text.size(), limit, guess, false, kEllipsis, m);
    std::string kept(text.substr(0, fit.end));
    while (!kept.empty() && kept.back() == ' ') {
        kept.pop_back();
    }
    kept += kEllipsis;
    line.text = std::move(kept);
    m.Lay(line);
}

// Up to `max` bytes of the text, cut at a code point, for a message.
std::string Excerpt(std::string_view text, size_t max = 60) {
    if (text.size() <= max) {
        return std::string(text);
    }
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

}  // namespace

TextLayout LayOutText(FontLibrary& fonts, const TextRequest& request) {
    TextLayout layout;
    layout.pixelSize = std::clamp(request.pixelSize, FontLibrary::kMinPixelSize, FontLibrary::kMaxPixelSize);
    layout.style = request.style;
    layout.align = request.align;
    TTF_Font* font = fonts.Get(request.style, layout.pixelSize);
    if (!font || request.text.empty()) {
        return layout;
    }
    Measurer m(fonts, request.style, layout.pixelSize, request.stats);
    int spaceWidth = request.wrapWidth > 0 ? m.Width(" ") : 0;
    std::string_view text = request.text;
    // SDL_ttf reads C strings: what follows a NUL would be neither measured nor drawn.
    std::string withoutNul;
    if (text.find('\0') != std::string_view::npos) {
        withoutNul.reserve(text.size());
        for (char c : text) {
            if (c != '\0') {
                withoutNul += c;
            }
        }
        text = withoutNul;
    }
    for (size_t start = 0;;) {
        size_t nl = text.find('\n', start);
        std::string_view paragraph = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        WrapParagraph(paragraph, request.wrapWidth, spaceWidth, m, layout.lines);
        if (nl == std::string_view::npos) {
            break;
        }
        start = nl + 1;
    }
    layout.rtl = !layout.lines.empty() && layout.lines.front().rtl;
    layout.lineHeight = TTF_FontHeight(font);
    layout.lineAdvance = std::max(
        1, static_cast<int>(std::lround(TTF_FontLineSkip(font) * std::max(0.0f, request.lineSpacing))));
    MeasureBlock(layout);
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

void CutToBox(FontLibrary& fonts, TextLayout& layout, int boxWidth, int boxHeight, TextMeasureStats* stats) {
    TTF_Font* font = fonts.Get(layout.style, layout.pixelSize);
    if (!font || layout.lines.empty()) {
        return;
    }
    Measurer m(fonts, layout.style, layout.pixelSize, stats);
    size_t keep = 1;
    while (keep < layout.lines.size() &&
           static_cast<int64_t>(keep) * layout.lineAdvance + layout.lines[keep].height <= boxHeight) {
        ++keep;
    }
    bool cut = keep < layout.lines.size();
    layout.lines.resize(keep);
    for (size_t i = 0; i < keep; ++i) {
        TextLine& line = layout.lines[i];
        if (line.width > boxWidth || (cut && i + 1 == keep)) {
            Ellipsize(line, boxWidth, m);
        }
    }
    MeasureBlock(layout);
}

TextWindow WindowOf(const TextLayout& layout, size_t first, size_t end, int maxWidth) {
    TextWindow window;
    window.endLine = std::min(end, layout.lines.size());
    window.firstLine = std::min(first, window.endLine);
    window.width = std::max(0, std::min(layout.width, maxWidth));
    if (window.firstLine == window.endLine) {
        return window;
    }
    window.top = static_cast<int>(window.firstLine) * layout.lineAdvance;
    int bottom = window.top;
    for (size_t i = window.firstLine; i < window.endLine; ++i) {
        bottom = std::max(bottom, static_cast<int>(i) * layout.lineAdvance + layout.lines[i].height);
    }
    window.height = bottom - window.top;
    return window;
}

SDL_Surface* RenderTextWindow(FontLibrary& fonts, const TextLayout& layout, const TextWindow& window,
                              Color color, std::string* error) {
    if (window.IsEmpty() || window.endLine > layout.lines.size()) {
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
        SDL_CreateRGBSurfaceWithFormat(0, window.width, window.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!block) {
        if (error) {
            *error = std::string("cannot allocate the text surface: ") + SDL_GetError();
        }
        return nullptr;
    }
    const SDL_Color ink{Color::ToByte(color.r), Color::ToByte(color.g), Color::ToByte(color.b), 255};
    // Transparent ink, so that blending glyph coverage in keeps the colour where lines overlap.
    SDL_FillRect(block, nullptr, (uint32_t{ink.r} << 16) | (uint32_t{ink.g} << 8) | ink.b);
    Measurer m(fonts, layout.style, layout.pixelSize, nullptr);
    std::string drawn;  // SDL_ttf takes a C string: a copy of exactly the part drawn
    for (size_t i = window.firstLine; i < window.endLine; ++i) {
        const TextLine& line = layout.lines[i];
        if (line.text.empty() || line.width <= 0) {
            continue;  // draws nothing (SDL_ttf makes no surface for a text of zero width)
        }
        int x = 0;
        TextAlign align = layout.align;
        if (line.rtl && align != TextAlign::Center) {
            align = align == TextAlign::Left ? TextAlign::Right : TextAlign::Left;
        }
        if (align == TextAlign::Center) {
            x = (layout.width - line.width) / 2;
        } else if (align == TextAlign::Right) {
            x = layout.width - line.width;
        }
        if (x >= window.width) {
            continue;
        }
        const int top = static_cast<int>(i) * layout.lineAdvance - window.top;
        if (!line.runs.empty()) {
            // Runs may overhang each other: blended in, so that one's margin never clears another's ink.
            for (const TextRun& run : line.runs) {
                if (x + run.x < window.width) {
                    m.DrawRun(line, run, block, x, top, ink, true, error);
                }
            }
            continue;
        }
        std::string_view part = line.text;
        if (x + line.width > window.width) {
            m.SetLine(line);
            // Only as far as the window reaches, with the glyph its edge cuts.
            int room = window.width - x;
            Fit fit = LongestFit(part, 0, part.size(), room, ProportionalGuess(part, line.width, room), true,
                                 {}, m);
            part = part.substr(0, fit.end < part.size() ? NextCluster(part, fit.end) : fit.end);
        }
        drawn.assign(part);
        SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font, drawn.c_str(), ink);
        if (!glyphs) {
            if (error && error->empty()) {
                *error = "SDL_ttf cannot render \"" + Excerpt(line.text) + "\": " + TTF_GetError();
            }
            continue;
        }
        SDL_Rect dst{x, top, glyphs->w, glyphs->h};
        // Copy coverage as it is: lines do not overlap unless the line spacing is below 1.
        SDL_SetSurfaceBlendMode(
            glyphs, layout.lineAdvance < layout.lineHeight ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        SDL_BlitSurface(glyphs, nullptr, block, &dst);
        SDL_FreeSurface(glyphs);
    }
    return block;
}

SDL_Surface* RenderTextBlock(FontLibrary& fonts, const TextLayout& layout, Color color, std::string* error) {
    return RenderTextWindow(fonts, layout, WindowOf(layout, 0, layout.lines.size()), color, error);
}

}  // namespace engine
