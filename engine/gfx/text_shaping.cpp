/*
 * Splits a line of UTF-8 text into runs that SDL_ttf can shape with one font, direction and script
 * each, then measures and draws them. SetParagraph or SetLine comes first, since measuring acts on
 * the direction and plain flag they leave behind. Plain text is measured by a single SDL_ttf call;
 * the rest passes through Shape, which finds levels, scripts and faces, merges clusters into runs
 * and places them from left to right. Lay keeps those runs in the TextLine, and DrawRun renders
 * them later by their byte offsets.
 */
#include "engine/gfx/text_shaping.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

namespace engine::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kZeroWidthJoiner = 0x200D;

// The code point at s[i] and the offset after it; a malformed byte reads as U+FFFD on its own.
char32_t Decode(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) {
        return static_cast<unsigned char>(s[k]);
    };
    unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // The lead byte tells how many bytes follow; 0x80 to 0xBF can only continue a character, so it
    // gets -1. For C3 A9, extra is 1, the mask 0x1F leaves 3, and 3 << 6 | 0x29 makes U+00E9.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return kReplacement;
    }
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = byte(i + static_cast<size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return c;
}

bool IsRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether `c` belongs to the cluster before it (the joiner's successor is handled by the caller).
bool Extends(char32_t c) {
    if (c < 0x300) {
        return false;
    }
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
        (c >= 0xE0020 && c <= 0xE007F) || c == kZeroWidthJoiner) {
        return true;
    }
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

// Characters a plain line may hold: left-to-right scripts up to Armenian, and the Latin supplements,
// punctuation and symbols after them, without the bidirectional controls and the joiner.
bool IsPlain(char32_t c) {
    if (c < 0x0590) {
        return true;
    }
    if (c >= 0x1D00 && c <= 0x2BFF) {
        return !(c == kZeroWidthJoiner || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                 (c >= 0x2066 && c <= 0x2069));
    }
    return c >= 0xFB00 && c <= 0xFB06;
}

bool IsColorCluster(const std::vector<char32_t>& chars, size_t begin, size_t end) {
    char32_t base = chars[begin];
    if ((base >= 0x1F000 && base <= 0x1FAFF) || IsRegionalIndicator(base)) {
        return true;
    }
    for (size_t k = begin + 1; k < end; ++k) {
        if (chars[k] == 0xFE0F || chars[k] == kZeroWidthJoiner) {
            return true;
        }
    }
    return false;
}

bool IsWeakScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Ideographs and the kana written among them shape alike: one run for all of them.
hb_script_t RunScript(hb_script_t s) {
    switch (s) {
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA:
        case HB_SCRIPT_BOPOMOFO:
            return HB_SCRIPT_HAN;
        default:
            return s;
    }
}

}  // namespace

size_t NextCluster(std::string_view s, size_t i) {
    if (i >= s.size()) {
        return s.size();
    }
    // Plain ASCII followed by ASCII (or the end) is a cluster of its own: the common case, kept cheap.
    if (static_cast<unsigned char>(s[i]) < 0x80 &&
        (i + 1 >= s.size() || static_cast<unsigned char>(s[i + 1]) < 0x80)) {
        return i + 1;
    }
    // An ASCII character before a non-ASCII byte also comes here, as a mark may follow: e with
    // U+0301 is one cluster of three bytes.
    char32_t first = Decode(s, i);
    bool flagHalf = IsRegionalIndicator(first);
    while (i < s.size()) {
        size_t next = i;
        char32_t c = Decode(s, next);
        // Only an indicator right after the first is taken, so four in a row make two flags of 8
        // bytes each.
        if (flagHalf && IsRegionalIndicator(c)) {
            flagHalf = false;
            i = next;
            continue;
        }
        flagHalf = false;
        if (!Extends(c)) {
            break;
        }
        i = next;
        // Whatever follows a joiner is taken too: U+1F469 U+200D U+1F4BB is one cluster of 4 + 3 +
        // 4 = 11 bytes. The loop then goes on, so longer joined chains stay whole.
        if (c == kZeroWidthJoiner && i < s.size()) {
            Decode(s, i);  // the joined character
        }
    }
    return i;
}

Shaper::Shaper(FontLibrary& fonts, FontStyle style, int pixelSize, TextMeasureStats* stats)
    : fonts_(&fonts),
      style_(style),
      pixelSize_(pixelSize),
      stats_(stats),
      main_(fonts.Get(style, pixelSize)) {
    if (main_) {
        mainHeight_ = TTF_FontHeight(main_);
        mainAscent_ = TTF_FontAscent(main_);
    }
}

// One pass settles both answers. The first letter alone decides the direction, and text without a
// letter stays left-to-right.
void Shaper::SetParagraph(std::string_view p) {
    plain_ = true;
    rtl_ = false;
    bool directionKnown = false;
    for (size_t i = 0; i < p.size();) {
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            char c = p[i++];
            if (!directionKnown && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
                directionKnown = true;
            }
            continue;
        }
        char32_t c = Decode(p, i);
        if (plain_ && (!IsPlain(c) || !TTF_GlyphIsProvided32(main_, c))) {
            plain_ = false;
        }
        if (!directionKnown) {
            FriBidiCharType type = fribidi_get_bidi_type(c);
            if (FRIBIDI_IS_LETTER(type)) {
                directionKnown = true;
                rtl_ = FRIBIDI_IS_RTL(type);
            }
        }
        // While the text still looks plain the scan must go on, since a later character may be
        // missing from the main face.
        if (!plain_ && directionKnown) {
            break;
        }
    }
    if (rtl_) {
        plain_ = false;
    }
}

void Shaper::SetLine(const TextLine& line) {
    rtl_ = line.rtl;
    // An empty run list is how Lay marks a line that one SDL_ttf call can handle.
    plain_ = line.runs.empty();
}

int Shaper::Width(std::string_view s) {
    int w = 0, h = 0;
    Size(s, w, h);
    return w;
}

void Shaper::Size(std::string_view s, int& w, int& h, std::string_view suffix) {
    w = 0;
    h = mainHeight_;
    if (s.empty() && suffix.empty()) {
        return;
    }
    // Joined into one string before shaping, so that the text and its suffix are measured as they
    // would be drawn together.
    scratch_.assign(s);
    scratch_.append(suffix);
    if (plain_) {
        if (stats_) {
            ++stats_->calls;
            stats_->codePoints += static_cast<uint64_t>(
                std::count_if(scratch_.begin(), scratch_.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        }
        if (TTF_SizeUTF8(main_, scratch_.c_str(), &w, &h) != 0) {
            w = 0;
        }
        return;
    }
    // Shape overwrites scratch_ for each run, so the text it views is moved out first; moving it
    // back keeps the allocation for the next call.
    std::string text = std::move(scratch_);
    Shape(text, nullptr, w, h);
    scratch_ = std::move(text);
}

void Shaper::Lay(TextLine& line) {
    line.rtl = rtl_;
    line.runs.clear();
    if (plain_) {
        Size(line.text, line.width, line.height);
        return;
    }
    Shape(line.text, &line.runs, line.width, line.height);
    // A paragraph with one emoji is not plain, yet another of its lines may be all Latin. That
    // line comes out as one main-face run of unknown script, and dropping the run lets SetLine
    // read it as plain.
    if (line.runs.size() == 1 && line.runs[0].face == FontLibrary::kMainFace && !line.runs[0].rtl &&
        line.runs[0].script == HB_SCRIPT_UNKNOWN) {
        line.runs.clear();  // one plain run after all
    }
}

// The face for a cluster's first character, remembered for the characters this shaper met before.
int Shaper::FaceOf(char32_t base, bool color) {
    // One slot per index, with no probing: A (65) gives 130 % 64 = 2 without colour and a (97)
    // gives 194 % 64 = 2, so each evicts the other.
    FaceMemo& memo = faceMemo_[(base * 2 + color) % faceMemo_.size()];
    if (memo.face < 0 || memo.c != base || memo.color != color || memo.generation != fonts_->Generation()) {
        memo = {base, color, fonts_->FaceFor(base, style_, pixelSize_, color), fonts_->Generation()};
    }
    return memo.face;
}

_TTF_Font* Shaper::FontOf(const TextRun& run) {
    return fonts_->GetFace(run.face, style_, pixelSize_);
}

// The settings stay on the font until changed, so each call is paired with Restore once the run is
// measured or rendered.
void Shaper::Prepare(_TTF_Font* font, const TextRun& run) {
    TTF_SetFontDirection(font, run.rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    char tag[5] = {};
    hb_tag_to_string(hb_script_to_iso15924_tag(static_cast<hb_script_t>(run.script)), tag);
    TTF_SetFontScriptName(font, tag);
}

// Back to what a plain run is shaped with (the state SDL_ttf opens a font in).
void Shaper::Restore(_TTF_Font* font) {
    TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, "Zzzz");
}

// Puts the run on the main face's baseline: with a main ascent of 20 and a face ascent of 16 it
// starts 4 pixels down. Colour bitmaps are scaled to the line's height, so they start at 0.
int Shaper::RunTop(_TTF_Font* font, int face) const {
    return fonts_->IsColorBitmapFace(face) ? 0 : mainAscent_ - TTF_FontAscent(font);
}

void Shaper::Shape(std::string_view s, std::vector<TextRun>* out, int& w, int& h) {
    w = 0;
    h = mainHeight_;
    chars_.clear();
    offsets_.clear();
    for (size_t i = 0; i < s.size();) {
        offsets_.push_back(static_cast<uint32_t>(i));
        chars_.push_back(Decode(s, i));
    }
    offsets_.push_back(static_cast<uint32_t>(s.size()));
    const size_t n = chars_.size();
    if (n == 0) {
        return;
    }
    if (stats_) {
        stats_->codePoints += n;
    }
    // Levels: even left-to-right, odd right-to-left.
    std::vector<uint8_t>& levels = levels_;
    levels.assign(n, rtl_ ? 1 : 0);
    bool bidi = rtl_;
    // A left-to-right paragraph needs the algorithm only if it holds a right-to-left character or
    // an explicit direction control; otherwise each level stays 0.
    for (size_t k = 0; k < n && !bidi; ++k) {
        FriBidiCharType type = fribidi_get_bidi_type(chars_[k]);
        bidi = FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type);
    }
    if (bidi) {
        std::vector<FriBidiChar> text(chars_.begin(), chars_.end());
        std::vector<FriBidiCharType> types(n);
        std::vector<FriBidiBracketType> brackets(n);
        fribidi_get_bidi_types(text.data(), static_cast<FriBidiStrIndex>(n), types.data());
        fribidi_get_bracket_types(text.data(), static_cast<FriBidiStrIndex>(n), types.data(),
                                  brackets.data());
        FriBidiParType base = rtl_ ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(),
                                                static_cast<FriBidiStrIndex>(n), &base,
                                                reinterpret_cast<FriBidiLevel*>(levels.data())) == 0) {
            // A result of 0 means failure, and the levels may be half written, so the whole line
            // falls back to the paragraph's direction.
            std::fill(levels.begin(), levels.end(), rtl_ ? 1 : 0);
        }
    }
    // Scripts, a weak one (spaces, digits, marks) taking its neighbour's.
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<uint32_t>& scripts = scripts_;
    scripts.assign(n, HB_SCRIPT_UNKNOWN);
    hb_script_t last = HB_SCRIPT_UNKNOWN;
    for (size_t k = 0; k < n; ++k) {
        hb_script_t sc = RunScript(hb_unicode_script(unicode, chars_[k]));
        scripts[k] = IsWeakScript(sc) ? last : sc;
        if (!IsWeakScript(sc)) {
            // The first real script also reaches back over the weak characters before it, which
            // had none to take: in a bracket followed by Han, both become Han. Text with no real
            // script stays unknown.
            if (last == HB_SCRIPT_UNKNOWN) {
                std::fill(scripts.begin(), scripts.begin() + static_cast<long>(k), sc);
            }
            last = sc;
        }
    }
    // Runs of one level, face and script, cluster by cluster.
    runs_.clear();
    int face = -1;
    for (size_t k = 0; k < n;) {
        size_t end = NextCluster(s, offsets_[k]);
        size_t kEnd = k + 1;
        // Gathers the characters of the cluster; the first one gives the level and script for all
        // of them, so a cluster is never split between runs.
        while (kEnd < n && offsets_[kEnd] < end) {
            ++kEnd;
        }
        char32_t base = chars_[k];
        bool weak = IsWeakScript(hb_unicode_script(unicode, base));
        bool color = IsColorCluster(chars_, k, kEnd);
        // A space after text in a fallback face stays in that face when it has the glyph. Looking
        // it up anew could pick the main face and break the run, for example between two Arabic
        // words.
        if (!(weak && !color && face > FontLibrary::kMainFace && !fonts_->IsColorBitmapFace(face) &&
              TTF_GlyphIsProvided32(fonts_->GetFace(face, style_, pixelSize_), base))) {
            face = FaceOf(base, color);
        }
        bool rtl = (levels[k] & 1) != 0;
        uint32_t script = fonts_->IsColorBitmapFace(face) ? uint32_t{HB_SCRIPT_UNKNOWN} : scripts[k];
        if (face == FontLibrary::kMainFace && !rtl && IsPlain(base)) {
            script = HB_SCRIPT_UNKNOWN;  // shaped as plain text is
        }
        TextRun* prev = runs_.empty() ? nullptr : &runs_.back();
        // Levels are compared, not directions: 0 and 2 both read left to right, but reordering
        // moves them differently.
        if (prev && prev->face == face && prev->level == levels[k] && prev->script == script) {
            prev->end = static_cast<uint32_t>(end);
        } else {
            TextRun run;
            run.begin = offsets_[k];
            run.end = static_cast<uint32_t>(end);
            run.face = static_cast<uint16_t>(face);
            run.level = levels[k];
            run.rtl = rtl;
            run.script = script;
            runs_.push_back(run);
        }
        k = kEnd;
    }
    // Each run shaped and measured in its own face, direction and script.
    for (TextRun& run : runs_) {
        _TTF_Font* font = FontOf(run);
        if (!font) {
            continue;
        }
        scratch_.assign(s.substr(run.begin, run.end - run.begin));
        Prepare(font, run);
        int rw = 0, rh = 0;
        if (stats_) {
            ++stats_->calls;
        }
        if (TTF_SizeUTF8(font, scratch_.c_str(), &rw, &rh) != 0) {
            rw = 0;
        }
        Restore(font);
        if (fonts_->IsColorBitmapFace(run.face)) {
            // Fits the bitmap face to the line: main height 24 over face height 96 gives 0.25, so
            // a width of 100 becomes 25. DrawRun must use the same scale, or the drawn run would
            // not match its measure.
            double scale = static_cast<double>(mainHeight_) / std::max(1, TTF_FontHeight(font));
            rw = static_cast<int>(std::lround(rw * scale));
            rh = mainHeight_;
        }
        run.width = rw;
        h = std::max(h, RunTop(font, run.face) + rh);
    }
    // Visual order: from the highest level down to the lowest odd one, each stretch of runs at that
    // level or above is reversed.
    uint8_t highest = 0, lowestOdd = 255;
    for (const TextRun& run : runs_) {
        highest = std::max(highest, run.level);
        if (run.level & 1) {
            lowestOdd = std::min(lowestOdd, run.level);
        }
    }
    // Take runs A to E at levels 0 1 2 1 0: level 2 reverses C alone, then level 1 reverses B C D,
    // giving A D C B E.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t a = 0; a < runs_.size();) {
            if (runs_[a].level < level) {
                ++a;
                continue;
            }
            size_t b = a;
            while (b < runs_.size() && runs_[b].level >= level) {
                ++b;
            }
            std::reverse(runs_.begin() + static_cast<long>(a), runs_.begin() + static_cast<long>(b));
            a = b;
        }
    }
    // The runs now stand left to right, so x is the running sum of widths, while begin and end
    // still point into the text in reading order.
    for (TextRun& run : runs_) {
        run.x = w;
        w += run.width;
    }
    if (out) {
        *out = runs_;
    }
}

bool Shaper::DrawRun(const TextLine& line, const TextRun& run, SDL_Surface* block, int x, int y,
                     const SDL_Color& ink, bool blend, std::string* error) {
    _TTF_Font* font = FontOf(run);
    if (!font || run.width <= 0) {
        return true;
    }
    // The offsets index line.text, so it must be unchanged since Lay.
    scratch_.assign(std::string_view(line.text).substr(run.begin, run.end - run.begin));
    Prepare(font, run);
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font, scratch_.c_str(), ink);
    Restore(font);
    if (!glyphs) {
        if (error && error->empty()) {
            *error = std::string("SDL_ttf cannot render a run: ") + TTF_GetError();
        }
        return false;
    }
    if (fonts_->IsColorBitmapFace(run.face)) {
        // Drawn at the font's own size, then scaled to the line's.
        double scale = static_cast<double>(mainHeight_) / std::max(1, TTF_FontHeight(font));
        int sw = std::max(1, static_cast<int>(std::lround(glyphs->w * scale)));
        int sh = std::max(1, static_cast<int>(std::lround(glyphs->h * scale)));
        // Takes the source's pixel format, which SDL_SoftStretchLinear requires. If creating or
        // scaling fails, the glyphs are drawn at their own size.
        SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, sw, sh, 32, glyphs->format->format);
        if (scaled && SDL_SoftStretchLinear(glyphs, nullptr, scaled, nullptr) == 0) {
            SDL_FreeSurface(glyphs);
            glyphs = scaled;
        } else if (scaled) {
            SDL_FreeSurface(scaled);
        }
    }
    // The x passed in is the line's left edge; the run adds its own offset within the line.
    SDL_Rect dst{x + run.x, y + RunTop(font, run.face), glyphs->w, glyphs->h};
    // Without blending, the glyph rectangle replaces the block's pixels, transparent parts
    // included.
    SDL_SetSurfaceBlendMode(glyphs, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_BlitSurface(glyphs, nullptr, block, &dst);
    SDL_FreeSurface(glyphs);
    return true;
}

}  // namespace engine::detail
