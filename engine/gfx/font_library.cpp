/*
 * Loads two font files into memory at construction, then opens sized fonts from those buffers on
 * demand and caches them until destruction. A failed library start or file read is logged rather
 * than thrown, and shows up later as a null font. Cached fonts keep reading from the buffers, so
 * the bytes must not change once a font is open.
 */
#include "engine/gfx/font_library.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <fstream>

#include "engine/core/log.h"

namespace engine {

FontLibrary::FontLibrary(std::string folder, Log& log)
    : log_(&log), folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {
    if (TTF_Init() != 0) {
        log_->Error(std::string("cannot start SDL_ttf: ") + TTF_GetError() + "; texts will draw nothing");
        return;
    }
    ttfStarted_ = true;
    Load(regular_, "DejaVuSans.ttf");
    Load(bold_, "DejaVuSans-Bold.ttf");
}

FontLibrary::~FontLibrary() {
    // Fonts close before TTF_Quit, and while the face buffers, destroyed after this body, still
    // exist.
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

void FontLibrary::Load(Face& face, const std::string& file) {
    face.path = folder_ + "/" + file;
    // Opening at the end lets tellg give the file size.
    std::ifstream in(face.path, std::ios::binary | std::ios::ate);
    if (in) {
        auto size = static_cast<std::streamoff>(in.tellg());
        in.seekg(0);
        face.bytes.resize(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
        // A partial read is dropped, so HasFace reports the face as missing.
        if (!in.read(reinterpret_cast<char*>(face.bytes.data()), size)) {
            face.bytes.clear();
        }
    }
    if (face.bytes.empty()) {
        log_->Error("cannot read the font " + face.path +
                    "; install fonts-dejavu-core or configure MC_FONT_DIR to a folder that holds " + file);
    }
}

bool FontLibrary::HasFace(FontStyle style) const {
    return ttfStarted_ && !(style == FontStyle::Bold ? bold_ : regular_).bytes.empty();
}

TTF_Font* FontLibrary::Get(FontStyle style, int pixelSize) {
    if (!HasFace(style)) {
        return nullptr;
    }
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    // Size 16 gives 32 for regular and 33 for bold; clamping first makes 600 share the key of 512.
    int key = pixelSize * 2 + (style == FontStyle::Bold ? 1 : 0);
    if (auto it = fonts_.find(key); it != fonts_.end()) {
        return it->second;
    }
    Face& face = FaceFor(style);
    // The read-only stream over the shared buffer is freed with the font; the buffer stays here.
    SDL_RWops* rw = SDL_RWFromConstMem(face.bytes.data(), static_cast<int>(face.bytes.size()));
    // The 1 hands the stream to SDL_ttf, which frees it even when opening fails.
    TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, pixelSize) : nullptr;
    if (!font) {
        // Failures are not cached, so later calls try again; this flag, shared by both styles,
        // keeps the log to one message.
        if (!reportedOpenFailure_) {
            reportedOpenFailure_ = true;
            log_->Error("cannot open the font " + face.path + " at " + std::to_string(pixelSize) +
                        " px: " + TTF_GetError() + "; is the file a TrueType font?");
        }
        return nullptr;
    }
    fonts_.emplace(key, font);
    return font;
}

}  // namespace engine
