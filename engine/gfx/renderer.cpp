/*
 * Draws a list of commands through SDL, keeping uploaded textures and rasterised texts in two
 * caches from frame to frame. Draw skips what a covering command hides, then fetches each
 * command's cache entry, uploading or rasterising when it is out of date, and draws it as a quad.
 * Entries are keyed by object address and checked against a weak reference, because an address can
 * be reused. Every entry used is stamped with the frame number, which keeps it from the eviction
 * that ends each frame. Positions have y up and are flipped for SDL at the last moment.
 */
#include "engine/gfx/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/frame_stats.h"
#include "engine/core/log.h"
#include "engine/gfx/font_library.h"
#include "engine/gfx/image_decoder.h"
#include "engine/gfx/render_target.h"
#include "engine/gfx/text_layout.h"
#include "engine/gfx/texture.h"

namespace engine {

namespace {

SDL_Color ToSdl(const Color& c) {
    return {Color::ToByte(c.r), Color::ToByte(c.g), Color::ToByte(c.b), Color::ToByte(c.a)};
}

// Halves round away from zero: 0.5 becomes 1 and -0.5 becomes -1.
int Round(float v) {
    return static_cast<int>(std::lround(v));
}

// Expects the corners as bottom-left, top-left, top-right, bottom-right. The comparison is exact,
// and a mirrored or quarter-turned rectangle gives false, so it takes the general path in
// DrawQuad, which keeps its orientation.
bool IsAxisAligned(const std::array<Vec2, 4>& p) {
    return p[0].x == p[1].x && p[2].x == p[3].x && p[0].y == p[3].y && p[1].y == p[2].y && p[2].x > p[0].x &&
           p[1].y > p[0].y;
}

}  // namespace

Renderer::Renderer(RenderTarget& target, FontLibrary& fonts, Log& log)
    : target_(&target), fonts_(&fonts), log_(&log) {
    TellDecoderTheWidth();
}

void Renderer::TellDecoderTheWidth() {
    // No view draws a picture wider than the screen, so no decoded picture keeps more pixels than that.
    if (ImageDecoder* decoder = ImageDecoder::TryCurrent()) {
        decoder->SetLargestDrawnWidth(target_->Width());
    }
}

// The target must still be alive here, since destroying an SDL renderer also destroys the textures
// made with it.
Renderer::~Renderer() {
    for (auto& [key, e] : textures_) {
        if (e.sdl) {
            SDL_DestroyTexture(e.sdl);
        }
    }
    for (auto& [key, e] : texts_) {
        if (e.sdl) {
            SDL_DestroyTexture(e.sdl);
        }
    }
}

void Renderer::Draw(const DrawList& list) {
    // Advanced before anything is fetched: TextureFor and TextFor stamp entries with this number,
    // and eviction spares those that carry it.
    ++frame_;
    TellDecoderTheWidth();
    SDL_Renderer* r = target_->Renderer();
    SDL_RenderSetClipRect(r, nullptr);
    // Forgets the last clip, so the first SetClip of the frame reaches SDL even if its rectangle
    // equals the previous frame's.
    clipSet_ = false;
    size_t first = FirstVisibleCommand(list);
    // Above 0, an opaque command covers the whole screen and a clear would be painted over at
    // once. At 0 the screen is cleared, even if the first command happens to cover it.
    if (first == 0) {
        SDL_Color clear = ToSdl(list.clearColor);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, clear.r, clear.g, clear.b, clear.a);
        SDL_RenderClear(r);
    }

    Rect screen{0, 0, static_cast<float>(target_->Width()), static_cast<float>(target_->Height())};
    uint64_t drawn = 0;
    for (size_t i = first; i < list.commands.size(); ++i) {
        const DrawCommand& c = list.commands[i];
        // Written as a negation so that a NaN alpha is skipped as well.
        if (!(c.color.a > 0)) {
            continue;
        }
        Rect clip = c.clip.Intersect(screen);
        if (clip.IsEmpty()) {
            continue;
        }
        SetClip(clip);
        switch (c.kind) {
            case DrawCommand::Kind::Solid:
                DrawQuad(c, nullptr, false);
                break;
            case DrawCommand::Kind::Texture:
                if (!c.texture) {
                    continue;
                }
                if (TextureEntry* e = TextureFor(*c.texture); e && e->sdl) {
                    DrawQuad(c, e->sdl, e->opaque);
                }
                break;
            case DrawCommand::Kind::Text:
                if (!c.text) {
                    continue;
                }
                if (TextEntry* e = TextFor(c); e && e->sdl) {
                    DrawQuad(c, e->sdl, false, false);  // the colour is in the glyphs
                }
                break;
        }
        ++drawn;
    }
    // Dead entries go first, so that their bytes do not push out live ones. The cache figures are
    // taken after all three steps and so describe what is really kept.
    SweepDead();
    EvictTexts();
    EvictTextures();
    ++stats_.framesDrawn;
    stats_.commandsDrawn = drawn;
    stats_.cachedTextures = textures_.size();
    stats_.textureBytes = textureBytes_;
    stats_.cachedTexts = texts_.size();
    stats_.textCacheBytes = textBytes_;
}

// Searches from the last command back for one that is opaque, unrotated and covers the screen with
// both its rounded corners and its clip. If command 3 of 5 does, drawing starts at 3 and commands
// 0 to 2 are skipped.
size_t Renderer::FirstVisibleCommand(const DrawList& list) {
    float w = static_cast<float>(target_->Width()), h = static_cast<float>(target_->Height());
    for (size_t i = list.commands.size(); i-- > 0;) {
        const DrawCommand& c = list.commands[i];
        const auto& p = c.corners;
        bool opaque =
            c.color.a >= 1 && (c.kind == DrawCommand::Kind::Solid ||
                               (c.kind == DrawCommand::Kind::Texture && c.texture && IsOpaque(*c.texture)));
        if (opaque && IsAxisAligned(p) && Round(p[0].x) <= 0 && Round(p[0].y) <= 0 && Round(p[2].x) >= w &&
            Round(p[2].y) >= h && c.clip.x <= 0 && c.clip.y <= 0 && c.clip.x + c.clip.width >= w &&
            c.clip.y + c.clip.height >= h) {
            return i;  // everything before it is covered
        }
    }
    return 0;
}

// Answers from the upload cache alone: a texture not yet uploaded, or changed since, counts as not
// opaque. The cost is some overdraw for a frame, whereas a wrong yes would skip commands that
// still show.
bool Renderer::IsOpaque(const Texture& texture) {
    auto it = textures_.find(&texture);
    return it != textures_.end() && it->second.version == texture.Version() && it->second.opaque &&
           it->second.texture == WeakRef<const Texture>(&texture);
}

void Renderer::SetClip(const Rect& clip) {
    if (clipSet_ && clip == currentClip_) {
        return;
    }
    // Edges are rounded, not the size, so clips that touch still touch in whole pixels: x 10.4
    // with width 5.2 runs from 10 to 16.
    int x0 = Round(clip.x), x1 = Round(clip.x + clip.width);
    int y0 = Round(clip.y), y1 = Round(clip.y + clip.height);
    // SDL measures y from the top: on a screen 960 high, a clip from y 100 to 300 starts at row
    // 660.
    SDL_Rect rect{x0, target_->Height() - y1, x1 - x0, y1 - y0};
    SDL_RenderSetClipRect(target_->Renderer(), &rect);
    clipSet_ = true;
    currentClip_ = clip;
}

// Upright rectangles become whole-pixel fills or copies, and any other quad becomes two triangles.
// Without a texture the quad is filled with the command's colour.
void Renderer::DrawQuad(const DrawCommand& c, SDL_Texture* texture, bool opaqueTexture, bool tint) {
    SDL_Renderer* r = target_->Renderer();
    const auto& p = c.corners;
    SDL_Color col = ToSdl(c.color);
    if (!tint) {
        // White multiplies by one, so glyphs already rasterised in their colour are not tinted
        // twice; the alpha still applies.
        col.r = col.g = col.b = 255;
    }
    int height = target_->Height();
    if (IsAxisAligned(p)) {
        int x0 = Round(p[0].x), y0 = Round(p[0].y);
        int x1 = Round(p[2].x), y1 = Round(p[1].y);
        // A text from 10.4 to 20.6 would span 10 to 21 by its edges, 11 pixels for a width of
        // 10.2; here it spans 10 to 20.
        if (c.kind == DrawCommand::Kind::Text) {
            // Whole-pixel size, so that glyphs are copied one to one instead of resampled.
            x1 = x0 + Round(p[2].x - p[0].x);
            y1 = y0 + Round(p[1].y - p[0].y);
        }
        if (x1 <= x0 || y1 <= y0) {
            return;
        }
        SDL_Rect dst{x0, height - y1, x1 - x0, y1 - y0};
        if (!texture) {
            // At full alpha the result is the source itself, so blending is left off.
            SDL_SetRenderDrawBlendMode(r, col.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(r, col.r, col.g, col.b, col.a);
            SDL_RenderFillRect(r, &dst);
        } else {
            SDL_SetTextureColorMod(texture, col.r, col.g, col.b);
            SDL_SetTextureAlphaMod(texture, col.a);
            SDL_SetTextureBlendMode(texture,
                                    opaqueTexture && col.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_RenderCopy(r, texture, nullptr, &dst);
        }
        return;
    }
    // Texture coordinates in corner order. The picture's rows run top to bottom, so the bottom
    // corners, 0 and 3, take v = 1.
    static constexpr float kU[4] = {0, 0, 1, 1};
    static constexpr float kV[4] = {1, 0, 0, 1};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i].position = {p[i].x, static_cast<float>(height) - p[i].y};
        v[i].color = col;
        v[i].tex_coord = {kU[i], kV[i]};
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    if (texture) {
        // Vertex colours carry the tint on this path.
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, 255);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    } else {
        // Without a texture, SDL_RenderGeometry takes its blend mode from the renderer's draw
        // state.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    }
    SDL_RenderGeometry(r, texture, v, 4, kIndices, 6);
}

// Returns the entry ready to draw, or null when there is nothing to show this frame. It tries the
// cheapest way first: the upload as it is, then a change of sampling mode, then a full upload,
// which needs the texture to hold its pixels.
Renderer::TextureEntry* Renderer::TextureFor(const Texture& texture) {
    auto it = textures_.find(&texture);
    if (it != textures_.end() && !(it->second.texture == WeakRef<const Texture>(&texture))) {
        // A new texture at the address of one that died since the last sweep.
        DropUpload(it->second);
        textures_.erase(it);
        it = textures_.end();
    }
    if (it == textures_.end()) {
        TextureEntry fresh;
        fresh.texture = WeakRef<const Texture>(&texture);
        it = textures_.emplace(&texture, std::move(fresh)).first;
    }
    TextureEntry& e = it->second;
    // Stamped even when the upload fails or must wait, and before any upload, so the entry counts
    // as used in this frame.
    e.lastFrame = frame_;
    if (e.version == texture.Version()) {
        return &e;
    }
    // This version has already failed and been logged; without the check it would be tried and
    // logged again every frame.
    if (e.failedVersion == texture.Version()) {
        return nullptr;
    }
    if (e.sdl && e.pixelsVersion == texture.PixelsVersion()) {
        // Only the sampling changed: the uploaded pixels are still the picture's.
        SDL_RenderFlush(target_->Renderer());
        SetScaleMode(e, texture);
        return &e;
    }
    if (!texture.HoldsPixels()) {
        // Let go of after an earlier upload (another renderer's, say): they come back from the source,
        // and the texture changes version when they do.
        if (ImageDecoder* decoder = ImageDecoder::TryCurrent()) {
            decoder->RestorePixels(texture);
        }
        return nullptr;
    }
    return Upload(e, texture);
}

// Also records the texture's version, which marks the entry as up to date, so the pixels must
// already be right when this is called.
void Renderer::SetScaleMode(TextureEntry& e, const Texture& texture) {
    SDL_SetTextureScaleMode(
        e.sdl, texture.Filter() == FilterMode::Point ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    e.version = texture.Version();
}

Renderer::TextureEntry* Renderer::Upload(TextureEntry& e, const Texture& texture) {
    SDL_Renderer* r = target_->Renderer();
    int w = texture.PixelWidth(), h = texture.PixelHeight();
    // Commands already queued must still see the old pixels and the old sampling mode.
    SDL_RenderFlush(r);
    // Remembers the failed version, so that TextureFor tries again only once the texture's version
    // differs.
    auto fail = [&](const std::string& what) -> TextureEntry* {
        log_->Error("cannot upload " + texture.DebugName() + " to the renderer (" + what + ": " +
                        SDL_GetError() + "); it draws nothing until it changes",
                    &texture);
        e.failedVersion = texture.Version();
        return nullptr;
    };
    // A texture of the same size is reused and its pixels overwritten; only a new size needs a new
    // one.
    if (!e.sdl || e.width != w || e.height != h) {
        DropUpload(e);
        e.sdl = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!e.sdl) {
            return fail("creating the texture");
        }
        e.width = w;
        e.height = h;
        // Counted at 4 bytes a pixel, so 1000 x 500 adds 2,000,000. DropUpload subtracts by the
        // same formula from the stored size, and the two must stay in step.
        textureBytes_ += static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(e.sdl, nullptr, &pixels, &pitch) != 0) {
        return fail("locking the texture");
    }
    auto src = texture.Pixels();
    // The locked memory has its own pitch, which may be wider than w * 4, so source and
    // destination strides are given separately.
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, src.data(), w * 4, SDL_PIXELFORMAT_ARGB8888, pixels,
                      pitch);
    SDL_UnlockTexture(e.sdl);
    e.opaque = true;
    // Looks at each pixel's alpha byte, at offsets 3, 7, 11 and so on, and stops at the first
    // below 255. It reads the texture's pixels, so it must come before they are released below.
    for (size_t i = 3; i < src.size(); i += 4) {
        if (src[i] != 255) {
            e.opaque = false;
            break;
        }
    }
    SetScaleMode(e, texture);
    e.pixelsVersion = texture.PixelsVersion();
    e.failedVersion = 0;
    ++stats_.textureUploads;
    CountFrameUpload();
    // The renderer's copy is the one drawn; a processor-readable one is decoded again on demand.
    texture.ReleaseUploadedPixels();
    return &e;
}

// Returns the owner's entry, rasterised again if its generation, colour or window changed, or null
// when the owner has died. The entry may come back without a texture, and Draw checks for that.
Renderer::TextEntry* Renderer::TextFor(const DrawCommand& c) {
    const Object* key = c.textOwner.Get();
    if (!key) {
        return nullptr;
    }
    auto it = texts_.find(key);
    if (it != texts_.end() && !(it->second.owner == c.textOwner)) {
        DropText(it);
        it = texts_.end();
    }
    if (it == texts_.end()) {
        TextEntry fresh;
        fresh.owner = c.textOwner;
        // The list holds one node per entry, most recently drawn first, and the entry keeps the
        // node's iterator so that it can be moved or erased without a search.
        textLru_.push_front(key);
        fresh.lru = textLru_.begin();
        it = texts_.emplace(key, std::move(fresh)).first;
    } else {
        // Splicing moves the node without invalidating the stored iterator.
        textLru_.splice(textLru_.begin(), textLru_, it->second.lru);
    }
    TextEntry& e = it->second;
    e.lastFrame = frame_;
    SDL_Color ink = ToSdl(c.color);
    // Packs the colour as 0xRRGGBB, so 255, 128, 0 gives 0xFF8000. Alpha is left out: a text that
    // only fades keeps its glyphs, and DrawQuad applies the alpha as it copies them.
    uint32_t rgb = (uint32_t{ink.r} << 16) | (uint32_t{ink.g} << 8) | ink.b;
    // Generation 0 never matches, so such a text is rasterised each time it is drawn.
    if (e.generation == c.textGeneration && e.generation != 0 && e.rgb == rgb && e.window == c.textWindow) {
        return &e;
    }
    e.rgb = rgb;
    e.window = c.textWindow;
    if (e.sdl) {
        SDL_DestroyTexture(e.sdl);
        e.sdl = nullptr;
        textBytes_ -= e.bytes;
        e.bytes = 0;
    }
    // Stored before rasterising, so a text that fails with a generation other than 0 is not tried
    // and logged again until something about it changes.
    e.generation = c.textGeneration;
    std::string error;
    SDL_Surface* surface = RenderTextWindow(*fonts_, *c.text, c.textWindow, c.color, &error);
    // Checked apart from the surface: if both an error and a surface come back, the warning is
    // written and the surface is still drawn.
    if (!error.empty()) {
        log_->Warning("cannot draw a text: " + error, key);
    }
    if (!surface) {
        return &e;
    }
    e.sdl = SDL_CreateTextureFromSurface(target_->Renderer(), surface);
    if (e.sdl) {
        SDL_SetTextureBlendMode(e.sdl, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(e.sdl, SDL_ScaleModeLinear);
        e.bytes = static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h) * 4;
        textBytes_ += e.bytes;
        ++stats_.textRasterisations;
    } else {
        log_->Warning(std::string("cannot upload a text's glyphs: ") + SDL_GetError(), key);
    }
    SDL_FreeSurface(surface);
    return &e;
}

// The list node is erased before the map entry, because the node's iterator is stored in that
// entry. The caller's iterator is invalid afterwards.
void Renderer::DropText(std::unordered_map<const Object*, TextEntry>::iterator it) {
    if (it->second.sdl) {
        SDL_DestroyTexture(it->second.sdl);
    }
    textBytes_ -= it->second.bytes;
    textLru_.erase(it->second.lru);
    texts_.erase(it);
}

// Frees the SDL texture but leaves the entry in the map. The bytes are subtracted before the size
// is zeroed, since they are worked out from it.
void Renderer::DropUpload(TextureEntry& e) {
    if (e.sdl) {
        SDL_DestroyTexture(e.sdl);
        textureBytes_ -= static_cast<size_t>(e.width) * static_cast<size_t>(e.height) * 4;
    }
    e.sdl = nullptr;
    e.width = e.height = 0;
    // Drawn again, it uploads again (or has its pixels restored first).
    e.version = e.pixelsVersion = 0;
}

void Renderer::EvictTextures() {
    // A budget of 0 means eight screens of pixels: at 540 x 960 that is 16,588,800 bytes.
    const size_t budget = textureBudget_ ? textureBudget_
                                         : size_t{8} * static_cast<size_t>(target_->Width()) *
                                               static_cast<size_t>(target_->Height()) * 4;
    if (textureBytes_ <= budget) {
        return;
    }
    std::vector<TextureEntry*> idle;
    for (auto& [key, e] : textures_) {
        // Textures drawn in this frame are spared even over budget, as they would probably be
        // uploaded again in the next.
        if (e.sdl && e.lastFrame != frame_) {
            idle.push_back(&e);
        }
    }
    // Longest unused first, so the loop below stops with the most recently drawn ones still
    // uploaded.
    std::sort(idle.begin(), idle.end(),
              [](const TextureEntry* a, const TextureEntry* b) { return a->lastFrame < b->lastFrame; });
    // The collected pointers stay valid because DropUpload removes no map entry.
    for (TextureEntry* e : idle) {
        if (textureBytes_ <= budget) {
            break;
        }
        DropUpload(*e);
        ++stats_.textureEvictions;
    }
}

void Renderer::SweepDead() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.texture.IsNone()) {
            DropUpload(it->second);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = texts_.begin(); it != texts_.end();) {
        // Taken before DropText erases the current entry; erasing from an unordered map leaves
        // iterators to other entries valid.
        auto next = std::next(it);
        if (it->second.owner.IsNone()) {
            DropText(it);
        }
        it = next;
    }
}

void Renderer::EvictTexts() {
    while (textBytes_ > textBudget_ && !textLru_.empty()) {
        // Each key in the list has a map entry, as TextFor adds both and DropText removes both, so
        // the lookup finds it.
        auto it = texts_.find(textLru_.back());
        // Drawing moves an entry to the front, so once the back one belongs to this frame, so do
        // all those ahead of it. The cache may then stay over budget until a later frame.
        if (it->second.lastFrame == frame_) {
            break;  // everything left was drawn this frame
        }
        DropText(it);
    }
}

}  // namespace engine
