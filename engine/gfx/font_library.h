// Fonts for the UI's texts: the DejaVu Sans faces through SDL2_ttf.
//
// Each face file (regular, bold) is read once into memory; every pixel size is opened from that one
// buffer and kept, so a size is never reopened and TTF_SetFontSize (which empties the glyph cache) is
// never needed. Bold is its own face file, not SDL_ttf's synthetic bold. Main thread only. A library is
// shared (std::shared_ptr) by the UI system and the canvases; the fonts it opened live as long as it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct _TTF_Font;

namespace engine {

class Log;

enum class FontStyle { Normal, Bold };

class FontLibrary {
  public:
    static constexpr int kMinPixelSize = 1;
    static constexpr int kMaxPixelSize = 512;

    // Reads DejaVuSans.ttf and DejaVuSans-Bold.ttf from `folder` (empty: the folder the engine was built
    // with). A face that cannot be read is logged, and texts in that style draw nothing.
    FontLibrary(std::string folder, Log& log);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    static std::string DefaultFolder();

    bool HasFace(FontStyle style) const;
    // The font of that style at that pixel size (clamped to the allowed range), opened on first use;
    // null when the face is missing.
    _TTF_Font* Get(FontStyle style, int pixelSize);
    size_t OpenFontCount() const { return fonts_.size(); }

  private:
    struct Face {
        std::string path;
        std::vector<uint8_t> bytes;
    };

    Face& FaceFor(FontStyle style) { return style == FontStyle::Bold ? bold_ : regular_; }
    void Load(Face& face, const std::string& file);

    Log* log_;
    bool ttfStarted_ = false;
    std::string folder_;
    Face regular_;
    Face bold_;
    std::unordered_map<int, _TTF_Font*> fonts_;  // key: pixel size * 2 + style
    bool reportedOpenFailure_ = false;
};

}  // namespace engine
