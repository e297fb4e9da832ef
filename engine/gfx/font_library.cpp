/*
 * Turns a FontSet into opened SDL_ttf fonts and picks the face that draws a given character.
 * FaceFor tests the faces in order through GetFace, which opens a font at a size on a cache miss;
 * FaceFile picks the face file behind it, and Ready reads that file or asks the fetcher for it.
 * Each opened font reads from its Face's byte buffer, so the buffer has to stay in place as long
 * as the font is open. A fetch ends in FontFileArrived, which must be called with the same path
 * that was asked for.
 */
#include "engine/gfx/font_library.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <fstream>

#include "engine/core/log.h"

namespace engine {

FontLibrary::FontLibrary(std::string folder, Log& log) : FontLibrary(DefaultFontSet(folder), log) {}

FontLibrary::FontLibrary(FontSet set, Log& log) : log_(&log) {
    regular_.path = std::move(set.regular);
    bold_.path = std::move(set.bold);
    for (FallbackFont& f : set.fallbacks) {
        Fallback fallback;
        fallback.regular.path = f.regular;
        fallback.regular.index = f.faceIndex;
        fallback.bold.path = f.bold;
        fallback.bold.index = f.faceIndex;
        // The paths and the face index are copied out above because f is moved from here.
        fallback.font = std::move(f);
        fallbacks_.push_back(std::move(fallback));
    }
    // On failure ttfStarted_ stays false, which makes HasFace and GetFace refuse and keeps the
    // destructor from calling TTF_Quit.
    if (TTF_Init() != 0) {
        log_->Error(std::string("cannot start SDL_ttf: ") + TTF_GetError() + "; texts will draw nothing");
        return;
    }
    ttfStarted_ = true;
    Read(regular_, false);
    Read(bold_, false);
}

FontLibrary::~FontLibrary() {
    // Fonts are closed before TTF_Quit, and the byte buffers they read from are members, so those
    // go only after this body ends.
    for (auto& [key, font] : fonts_) {
        TTF_CloseFont(font);
    }
    fonts_.clear();
    if (ttfStarted_) {
        TTF_Quit();
    }
}

std::string FontLibrary::DefaultFolder() {
    return MC_FONT_DIR;
}

bool FontLibrary::Read(Face& face, bool quiet) {
    // Set before the outcome is known, so that Ready does not go back to the disk for a missing
    // file at every character.
    face.tried = true;
    std::ifstream in(face.path, std::ios::binary | std::ios::ate);
    if (in) {
        // The stream was opened at its end, so the position is the file's size. A file of no bytes
        // leaves the buffer empty, which counts as not read.
        auto size = static_cast<std::streamoff>(in.tellg());
        in.seekg(0);
        face.bytes.resize(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
        if (!in.read(reinterpret_cast<char*>(face.bytes.data()), size)) {
            face.bytes.clear();
        }
    }
    if (face.bytes.empty() && !quiet) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // used as the name.
        std::string file = face.path.substr(face.path.find_last_of('/') + 1);
        log_->Error("cannot read the font " + face.path +
                    "; install fonts-dejavu-core or configure MC_FONT_DIR to a folder that holds " + file);
    }
    return !face.bytes.empty();
}

// Whether the face's bytes are on hand, reading (or asking the fetcher for) them on first need.
bool FontLibrary::Ready(Face& face) {
    if (!face.bytes.empty()) {
        return true;
    }
    if (face.tried || face.pending) {
        return false;
    }
    if (Read(face, true)) {
        return true;
    }
    if (fetch_) {
        // Marked before the call, so a fetcher that answers from within fetch_ already finds the
        // face pending in FontFileArrived.
        face.pending = true;
        face.tried = false;
        log_->Info("fetching the font " + face.path + " for a text that needs it");
        fetch_(face.path);
        return false;
    }
    log_->Warning("cannot read the fallback font " + face.path +
                  "; its characters show as boxes (Debian: fonts-noto-core, fonts-noto-cjk, "
                  "fonts-noto-color-emoji)");
    return false;
}

void FontLibrary::FontFileArrived(const std::string& path) {
    for (size_t i = 0; i < fallbacks_.size(); ++i) {
        Fallback& f = fallbacks_[i];
        for (Face* face : {&f.regular, &f.bold}) {
            if (face->pending && face->path == path) {
                // Cleared whether or not the read succeeds. Read has set tried by then, so a file
                // that did not come is not asked for again.
                face->pending = false;
                if (!Read(*face, true)) {
                    log_->Warning("the fallback font " + path +
                                  " could not be fetched; its characters "
                                  "show as boxes");
                } else if (face == &f.bold) {
                    // Bold drawn meanwhile was the regular face emboldened: the real one takes its place.
                    const uint64_t boldSlot = (static_cast<uint64_t>(i) + 1) * 2 + 1;
                    // GetFace returns a cached font without looking at the face again, so the
                    // emboldened ones have to go. For the first fallback i is 0 and the slot is 3;
                    // its bold font at 16 px has the key 3 * 1024 + 16 = 3088, and 3088 >> 10 is 3
                    // again.
                    std::erase_if(fonts_, [boldSlot](const auto& entry) {
                        if ((entry.first >> 10) != boldSlot) {
                            return false;
                        }
                        TTF_CloseFont(entry.second);
                        return true;
                    });
                }
            }
        }
    }
    // Raised after a failed fetch too: while the face was pending FaceFor stopped at it, and now
    // it can go on to later fallbacks.
    ++generation_;
}

size_t FontLibrary::PendingFonts() const {
    size_t n = 0;
    for (const Fallback& f : fallbacks_) {
        n += f.regular.pending + f.bold.pending;
    }
    return n;
}

size_t FontLibrary::LoadedFallbackCount() const {
    size_t n = 0;
    for (const Fallback& f : fallbacks_) {
        n += !f.regular.bytes.empty();
    }
    return n;
}

bool FontLibrary::HasFace(FontStyle style) const {
    return ttfStarted_ && !(style == FontStyle::Bold ? bold_ : regular_).bytes.empty();
}

bool FontLibrary::IsColorBitmapFace(int face) const {
    return face > 0 && static_cast<size_t>(face) <= fallbacks_.size() &&
           fallbacks_[face - 1].font.colorBitmaps;
}

// Picks the file for a face and style. A fallback's bold file comes first; if it has none, or it
// is not ready, the regular file is used and `synthetic` asks GetFace to embolden it, except for
// colour bitmaps.
FontLibrary::Face* FontLibrary::FaceFile(int face, FontStyle style, bool& synthetic) {
    synthetic = false;
    if (face == kMainFace) {
        return style == FontStyle::Bold ? &bold_ : &regular_;
    }
    if (face < 0 || static_cast<size_t>(face) > fallbacks_.size()) {
        return nullptr;
    }
    Fallback& f = fallbacks_[face - 1];
    if (style == FontStyle::Bold && !f.bold.path.empty() && Ready(f.bold)) {
        return &f.bold;
    }
    synthetic = style == FontStyle::Bold && !f.font.colorBitmaps;
    return Ready(f.regular) ? &f.regular : nullptr;
}

TTF_Font* FontLibrary::Get(FontStyle style, int pixelSize) {
    return HasFace(style) ? GetFace(kMainFace, style, pixelSize) : nullptr;
}

TTF_Font* FontLibrary::GetFace(int faceIndex, FontStyle style, int pixelSize) {
    if (!ttfStarted_) {
        return nullptr;
    }
    // Clamping comes before the key is built: at most 512 fits the key's low ten bits, so a size
    // never spills into the face and style.
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    const bool bitmaps = IsColorBitmapFace(faceIndex);
    if (bitmaps) {
        // With one size for every request, each style of a bitmap face needs a single cache entry.
        pixelSize = 0;  // the font's first (for colour emoji, only) strike
    }
    // The main face at 16 px has the key 16 in regular and 1024 + 16 = 1040 in bold; the first
    // fallback's regular has 2048 + 16 = 2064.
    uint64_t key = ((static_cast<uint64_t>(faceIndex) * 2 + (style == FontStyle::Bold ? 1 : 0)) << 10) |
                   static_cast<uint64_t>(pixelSize);
    if (auto it = fonts_.find(key); it != fonts_.end()) {
        return it->second;
    }
    bool synthetic = false;
    Face* face = FaceFile(faceIndex, style, synthetic);
    // Nothing is cached for a face that is not there, so a later call can succeed once its file
    // has arrived.
    if (!face || face->bytes.empty()) {
        return nullptr;
    }
    // The read-only stream over the shared buffer is freed with the font; the buffer stays here.
    SDL_RWops* rw = SDL_RWFromConstMem(face->bytes.data(), static_cast<int>(face->bytes.size()));
    // The argument 1 hands the stream to SDL_ttf, which closes it even when opening fails.
    TTF_Font* font = rw ? TTF_OpenFontIndexRW(rw, 1, pixelSize, face->index) : nullptr;
    if (!font) {
        // One report per library, whatever the face or size, since a broken file would fail again
        // for each character.
        if (!reportedOpenFailure_) {
            reportedOpenFailure_ = true;
            log_->Error("cannot open the font " + face->path + " at " + std::to_string(pixelSize) +
                        " px: " + TTF_GetError() + "; is the file a TrueType font?");
        }
        return nullptr;
    }
    if (synthetic) {
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    fonts_.emplace(key, font);
    return font;
}

int FontLibrary::FaceFor(char32_t c, FontStyle style, int pixelSize, bool color) {
    // Skipped when colour is wanted, or a plain glyph in the main face would win over the colour
    // one.
    if (!color) {
        if (TTF_Font* main = GetFace(kMainFace, style, pixelSize); main && TTF_GlyphIsProvided32(main, c)) {
            return kMainFace;
        }
    }
    // Each call makes a single pass: pass 0 over the colour faces when `color` is set, otherwise
    // pass 1 over the rest.
    for (int pass = color ? 0 : 1; pass < (color ? 1 : 2); ++pass) {
        for (size_t i = 0; i < fallbacks_.size(); ++i) {
            const FallbackFont& f = fallbacks_[i].font;
            if ((pass == 0) != f.colorBitmaps) {
                continue;
            }
            bool serves = std::any_of(f.serves.begin(), f.serves.end(),
                                      [c](const CodePointRange& r) { return c >= r.first && c <= r.last; });
            if (!serves) {
                continue;
            }
            int face = static_cast<int>(i) + 1;
            TTF_Font* font = GetFace(face, style, pixelSize);
            // The ranges only say which file is worth loading; the font itself decides whether it
            // has the glyph.
            if (font && TTF_GlyphIsProvided32(font, c)) {
                return face;
            }
            if (!font && fallbacks_[i].regular.pending) {
                return kMainFace;  // the box until it comes: the ones after it are not fetched meanwhile
            }
        }
    }
    if (color) {
        // No colour face has it, so look again among the main face and the plain fallbacks. With
        // `color` false this cannot recurse a second time.
        return FaceFor(c, style, pixelSize, false);
    }
    return kMainFace;
}

}  // namespace engine
