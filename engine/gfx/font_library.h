// Fonts for the UI's texts through SDL2_ttf (built with HarfBuzz): the main faces and the fallbacks of a
// FontSet (font_set.h).
//
// Each face file is read once into memory, the main faces at once and a fallback only when a text first
// needs a character it serves; every pixel size is opened from that one buffer and kept, so a size is
// never reopened and TTF_SetFontSize (which empties the glyph cache) is never needed. Bold is its own
// face file, not SDL_ttf's synthetic bold, except for a fallback without one. Where a fallback's file is
// not there yet and a fetcher is set (a browser fetches it from beside the page), the library asks for it
// once and texts draw with what is there meanwhile; when it arrives the generation goes up, which tells
// texts laid out before to lay out again. Main thread only. A library is shared (std::shared_ptr) by the
// UI system and the canvases; the fonts it opened live as long as it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gfx/font_set.h"

struct _TTF_Font;

namespace engine {

class Log;

enum class FontStyle { Normal, Bold };

class FontLibrary {
  public:
    static constexpr int kMinPixelSize = 1;
    static constexpr int kMaxPixelSize = 512;
    static constexpr int kMainFace = 0;  // faces 1.. are the fallbacks, in the set's order

    // DefaultFontSet(folder): DejaVuSans.ttf and DejaVuSans-Bold.ttf from `folder` (empty: the folder the
    // engine was built with). A main face that cannot be read is logged, and texts in that style draw
    // nothing.
    FontLibrary(std::string folder, Log& log);
    FontLibrary(FontSet set, Log& log);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    static std::string DefaultFolder();

    bool HasFace(FontStyle style) const;
    // The main font of that style at that pixel size (clamped to the allowed range), opened on first use;
    // null when the face is missing.
    _TTF_Font* Get(FontStyle style, int pixelSize);
    // A face's font (kMainFace or a fallback); a colour bitmap face at its own size whatever is asked.
    // Null when that face cannot be had (yet).
    _TTF_Font* GetFace(int face, FontStyle style, int pixelSize);
    bool IsColorBitmapFace(int face) const;
    // The face that draws `c`: the main one when it has the glyph, else the first fallback that serves
    // and has it (a colour one first when `color`), loaded now if it must be; the main face (its box)
    // when none does, or while the one that would is still on its way.
    int FaceFor(char32_t c, FontStyle style, int pixelSize, bool color = false);
    size_t OpenFontCount() const { return fonts_.size(); }
    size_t LoadedFallbackCount() const;

    // Where fallback files come from when they are not on hand: `fetch(path)` is to fetch the file to
    // that path and then call FontFileArrived(path), whether it came or not.
    void SetFontFetcher(std::function<void(const std::string& path)> fetch) { fetch_ = std::move(fetch); }
    void FontFileArrived(const std::string& path);
    // Fallback files asked for and not arrived yet.
    size_t PendingFonts() const;
    // Goes up each time a fetched file arrives: a layout made before may have drawn boxes for it.
    uint64_t Generation() const { return generation_; }

  private:
    struct Face {
        std::string path;
        long index = 0;
        std::vector<uint8_t> bytes;
        bool tried = false;    // read (or found missing) once
        bool pending = false;  // asked of the fetcher
    };
    struct Fallback {
        FallbackFont font;
        Face regular;
        Face bold;  // path empty: the regular face, emboldened
    };

    bool Read(Face& face, bool quiet);
    bool Ready(Face& face);
    Face* FaceFile(int face, FontStyle style, bool& synthetic);

    Log* log_;
    bool ttfStarted_ = false;
    Face regular_;
    Face bold_;
    std::vector<Fallback> fallbacks_;
    std::unordered_map<uint64_t, _TTF_Font*> fonts_;  // key: (face * 2 + style) << 10 | pixel size
    std::function<void(const std::string&)> fetch_;
    uint64_t generation_ = 0;
    bool reportedOpenFailure_ = false;
};

}  // namespace engine
