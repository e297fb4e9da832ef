// The renderer: draws one frame's draw list onto a render target through SDL2's 2D renderer.
//
// Textures are uploaded once per change: an engine texture gets one SDL texture, refreshed when its
// version changes and released once the engine texture is destroyed (the cache holds a WeakRef<Texture>,
// which reads as none then). The SDL texture has the pixels held behind the engine texture (a decoded
// picture's are at most the screen's width, which the renderer tells the image decoder); once uploaded,
// a decoded picture's held pixels are let go, and asked of the decoder again if ever needed. Uploaded
// textures not drawn in the current frame are let go too, least recently drawn first, past a budget of
// eight screens' worth of pixels: a picture far off screen costs nothing until it is drawn again. Counters
// of uploads (Stats) and of decodes (ImageDecoder::Stats) tell what a frame did. A text element's rasterised
// lines are cached the same way, keyed by the owning element, its layout generation and the part of the
// layout drawn, so an unchanged text is not rasterised again; glyph textures not drawn in the current frame
// are evicted, least recently drawn first, past a byte budget. Glyphs are rasterised in the text's colour
// (SDL's software blitter is several times slower with colour modulation), so a new colour rasterises again.
// Commands before the last opaque quad that covers the whole screen are skipped, and so is the clear.
// Axis-aligned quads are snapped to whole pixels; rotated ones go through SDL_RenderGeometry. Main thread
// only. The renderer must be destroyed before its render target.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "engine/core/object.h"
#include "engine/gfx/draw_list.h"

struct SDL_Texture;

namespace engine {

class FontLibrary;
class Log;
class RenderTarget;
class Texture;

class Renderer {
  public:
    struct Stats {
        uint64_t framesDrawn = 0;
        uint64_t textureUploads = 0;
        uint64_t textRasterisations = 0;
        uint64_t commandsDrawn = 0;  // in the latest frame
        size_t cachedTextures = 0;
        size_t textureBytes = 0;  // uploaded textures' pixels
        uint64_t textureEvictions = 0;
        size_t cachedTexts = 0;
        size_t textCacheBytes = 0;
    };

    Renderer(RenderTarget& target, FontLibrary& fonts, Log& log);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears to the list's colour and draws its commands in order (not presented).
    void Draw(const DrawList& list);

    const Stats& GetStats() const { return stats_; }
    void SetTextCacheBudget(size_t bytes) { textBudget_ = bytes; }
    // Uploaded textures not drawn in the current frame are let go, least recently drawn first, past this
    // many bytes; 0 (the default) for eight screens' worth of pixels.
    void SetTextureCacheBudget(size_t bytes) { textureBudget_ = bytes; }

  private:
    struct TextureEntry {
        WeakRef<const Texture> texture;
        SDL_Texture* sdl = nullptr;
        uint64_t version = 0;
        uint64_t pixelsVersion = 0;
        uint64_t failedVersion = 0;
        int width = 0;
        int height = 0;
        bool opaque = false;
        uint64_t lastFrame = 0;
    };
    struct TextEntry {
        WeakRef<Object> owner;
        SDL_Texture* sdl = nullptr;
        uint64_t generation = 0;
        TextWindow window;
        uint32_t rgb = 0;
        size_t bytes = 0;
        uint64_t lastFrame = 0;
        std::list<const Object*>::iterator lru;
    };

    TextureEntry* TextureFor(const Texture& texture);
    TextureEntry* Upload(TextureEntry& e, const Texture& texture);
    void SetScaleMode(TextureEntry& e, const Texture& texture);
    void TellDecoderTheWidth();
    TextEntry* TextFor(const DrawCommand& command);
    void DropText(std::unordered_map<const Object*, TextEntry>::iterator it);
    void SweepDead();
    void EvictTexts();
    void EvictTextures();
    void DropUpload(TextureEntry& e);
    void SetClip(const Rect& clip);
    void DrawQuad(const DrawCommand& command, SDL_Texture* texture, bool opaqueTexture, bool tint = true);
    size_t FirstVisibleCommand(const DrawList& list);
    // Whether the texture's current pixels, as last uploaded, are all opaque.
    bool IsOpaque(const Texture& texture);

    RenderTarget* target_;
    FontLibrary* fonts_;
    Log* log_;
    std::unordered_map<const Texture*, TextureEntry> textures_;
    std::unordered_map<const Object*, TextEntry> texts_;
    std::list<const Object*> textLru_;  // most recently drawn first
    size_t textBytes_ = 0;
    size_t textBudget_ = 32u << 20;
    size_t textureBytes_ = 0;
    size_t textureBudget_ = 0;
    uint64_t frame_ = 0;
    bool clipSet_ = false;
    Rect currentClip_;
    Stats stats_;
};

}  // namespace engine
