// sample-maker: writes the sample app folder (catalog, guide, preview pictures, add-on archives) from
// the table below. The output is deterministic, so regenerating it changes no committed file unless
// the table or the fonts changed.
#include <SDL.h>
#include <SDL_ttf.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/gfx/font_library.h"
#include "engine/gfx/text_layout.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// DrawText, WritePng and WriteJpeg take the size from these constants and not from the surface, so
// a canvas must measure exactly this. Both are multiples of the 32-pixel block in DrawCard: 16
// columns, 9 rows.
constexpr int kWidth = 512;
constexpr int kHeight = 288;
constexpr const char* kFont = SAMPLE_MAKER_FONT;

// Decides the encoder, the file suffix and the caption; with None no card is drawn and the catalog
// entry gets no picture path.
enum class Picture { None, Png, Jpeg };

// One row of the table, pointing at string literals, so nothing is owned. The extension of modPath
// chooses the archive's layout, and the whole path seeds the pack's UUIDs: moving a file gives its
// pack a new identity. Two pictured items with the same slug and format would overwrite each
// other's picture.
struct Item {
    const char* title;
    const char* description;
    const char* slug;  // picture file name without extension
    Picture picture;
    const char* modPath;  // relative to the app folder
    bool isNew;
};

// The name is both the key in content.json and part of each card's caption. Names must differ, or
// the later category replaces the earlier one in the JSON object.
struct Category {
    const char* name;
    std::vector<Item> items;
};

// Listed in the order the home screen shows them, which is deliberately not alphabetical. "Seeds" has
// no items; two texture packs share the file name resources.mcpack in different folders; "Giant
// Snails" has no picture; the last two texture packs have an Arabic (right-to-left) title and a Japanese one
// with an emoji.
std::vector<Category> Catalog() {
    return {
        {"Mobs",
         {
             {"Friendly Dragons", "Tame a dragon with golden apples and ride it over the mountains.",
              "friendly-dragons", Picture::Png, "mods/mobs/friendly-dragons.mcaddon", true},
             {"Pocket Pets", "Small cats, foxes and parrots that follow you and sit on your shoulder.",
              "pocket-pets", Picture::Jpeg, "mods/mobs/pocket-pets.mcaddon", false},
             {"Desert Camels", "Camels that carry two riders and a chest across the sand.", "desert-camels",
              Picture::Png, "mods/mobs/desert-camels.mcaddon", false},
             {"Glow Squid Plus", "Glow squids in six colours that light up the caves they swim in.",
              "glow-squid-plus", Picture::Jpeg, "mods/mobs/glow-squid-plus.mcaddon", false},
             {"Forest Spirits", "Shy spirits that plant saplings and flee when you come too close.",
              "forest-spirits", Picture::Png, "mods/mobs/forest-spirits.mcaddon", false},
             {"Robot Helpers",
              "Build a robot from iron and redstone. It mines, sorts your chests and follows simple orders "
              "given with a remote. Robots need charging at night: place a charging station next to your "
              "bed and they return to it on their own. Up to four robots can work at the same time.",
              "robot-helpers", Picture::Jpeg, "mods/mobs/robot-helpers.mcaddon", true},
             {"Penguin Colony", "Penguins slide on ice, fish in cold oceans and raise chicks.",
              "penguin-colony", Picture::Png, "mods/mobs/penguin-colony.mcaddon", false},
             {"Giant Snails", "Slow but sturdy snails that leave a trail you can climb.", "giant-snails",
              Picture::None, "mods/mobs/giant-snails.mcaddon", false},
         }},
        {"Maps",
         {
             {"Sky Islands", "Survive on floating islands with one tree and a bucket of water.",
              "sky-islands", Picture::Jpeg, "mods/maps/sky-islands.mcworld", true},
             {"Castle Siege", "Two teams, two castles, one flag. For two to eight players.", "castle-siege",
              Picture::Png, "mods/maps/castle-siege.mcworld", false},
             {"Parkour Tower", "Fifty floors of jumps, from easy to impossible.", "parkour-tower",
              Picture::Jpeg, "mods/maps/parkour-tower.mcworld", false},
             {"Sunken City", "Explore a drowned city and find the six keys of the temple.", "sunken-city",
              Picture::Png, "mods/maps/sunken-city.mcworld", false},
             {"Haunted Manor", "A puzzle map with secret doors. Best played at night.", "haunted-manor",
              Picture::Jpeg, "mods/maps/haunted-manor.mcworld", false},
             {"Mini Golf Park", "Eighteen holes with slime blocks, pistons and water hazards.",
              "mini-golf-park", Picture::Png, "mods/maps/Mini Golf Park.mcworld", false},
         }},
        {"Addons",
         {
             {"More Furniture", "Chairs, sofas, lamps and kitchens: over one hundred new blocks.",
              "more-furniture", Picture::Png, "mods/addons/more-furniture.mcaddon", false},
             {"Café Décor", "Coffee machines, cake stands and café tables for your town.", "cafe-decor",
              Picture::Jpeg, "mods/addons/cafe-decor.mcaddon", true},
             {"Working Cannons", "Cannons that fire with gunpowder and knock down walls.", "working-cannons",
              Picture::Png, "mods/addons/working-cannons.mcaddon", false},
             {"Better Backpacks", "Backpacks in three sizes that keep their items when you die.",
              "better-backpacks", Picture::Jpeg, "mods/addons/better-backpacks.mcpack", false},
             {"Weather Control", "A staff that brings rain, thunder or sunshine.", "weather-control",
              Picture::Png, "mods/addons/weather-control.mcaddon", false},
             {"Magic Wands", "Six wands with spells for building, flying and fighting.", "magic-wands",
              Picture::Jpeg, "mods/addons/magic-wands.mcaddon", false},
         }},
        {"Textures",
         {
             {"Cartoon Blocks", "Bright colours and thick outlines for every block.", "cartoon-blocks",
              Picture::Png, "mods/textures/cartoon-blocks.mcpack", false},
             {"Realistic Water", "Clear water with waves and reflections.", "realistic-water", Picture::Jpeg,
              "mods/textures/realistic-water.mcpack", false},
             {"Autumn Leaves", "Orange and red leaves on every tree.", "autumn-leaves", Picture::Png,
              "mods/textures/autumn-leaves.mcpack", false},
             {"Retro 16x", "Sixteen-pixel textures in the style of the first versions.", "retro-16x",
              Picture::Jpeg, "mods/textures/retro/resources.mcpack", false},
             {"Dark Mode UI", "Menus and inventory in dark grey, easy on the eyes at night.", "dark-mode-ui",
              Picture::Png, "mods/textures/dark-mode/resources.mcpack", false},
             {"Crystal Ores", "Ores that sparkle, so you spot diamonds from afar.", "crystal-ores",
              Picture::Jpeg, "mods/textures/crystal-ores.mcpack", true},
             {"وادي التنانين",
              "ألوان التنانين "
              "على كل الكتل.",
              "dragon-valley", Picture::Png, "mods/textures/dragon-valley.mcpack", false},
             {"龍の村 🐉", "ドラゴンの村の色とブロック。🏯", "dragon-village", Picture::Jpeg,
              "mods/textures/dragon-village.mcpack", false},
         }},
        {"Seeds", {}},
    };
}

// Each string becomes one element of the list in guide.json, the empty one included.
std::vector<std::string> Guide() {
    return {
        "How to install mods",
        "Open an item and press Download. The file is saved on your phone.",
        "Then press Install: the game opens and imports the pack, the map or the add-on by itself.",
        "If the game does not open, find the file in this folder and open it with the game:",
        "",
        "Packs (.mcpack) and add-ons (.mcaddon) are switched on per world: open the world's settings, then "
        "Resource Packs or Behavior Packs, and activate them.",
        "Maps (.mcworld) appear in your list of worlds after the import.",
    };
}

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given on platforms that translate line ends.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here as well: the stream stays in its failed state and the write
    // does nothing.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// --- pictures ---

struct SurfaceDeleter {
    // Runs for non-null pointers only, and also when a later drawing or encoding step throws.
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct Rgb {
    Uint8 r, g, b;
};

// Takes a hue in degrees, zero or more, with saturation and value from 0 to 1. The hue circle is
// cut into six sectors of 60 degrees; in each, one channel is largest, one is in between and one
// is smallest. FromHsv(110, 0.6, 0.55) has c = 0.33, h = 1.83, x = 0.055 and m = 0.22, which gives
// the green 70, 140, 56.
Rgb FromHsv(double hue, double saturation, double value) {
    const double c = value * saturation;
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = c, g = x;
    } else if (h < 2) {
        r = x, g = c;
    } else if (h < 3) {
        g = c, b = x;
    } else if (h < 4) {
        g = x, b = c;
    } else if (h < 5) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    // Added to all three channels, this lifts the largest to exactly `value` and the smallest to
    // value - c.
    const double m = value - c;
    auto byte = [m](double v) {
        return static_cast<Uint8>(std::lround((v + m) * 255));
    };
    return {byte(r), byte(g), byte(b)};
}

// Replaces the pixels without blending and makes them opaque, which lets Rgb24 drop the alpha
// channel later without loss.
void Fill(SDL_Surface* canvas, int x, int y, int w, int h, Rgb colour) {
    const SDL_Rect rect{x, y, w, h};
    SDL_FillRect(canvas, &rect, SDL_MapRGBA(canvas->format, colour.r, colour.g, colour.b, 255));
}

// Holds SDL_ttf open and caches one face per size. The fonts it hands out are borrowed: they are
// closed with this object and must not be used after it.
class Fonts {
  public:
    Fonts() {
        if (TTF_Init() != 0) {
            throw std::runtime_error(std::string("TTF_Init: ") + TTF_GetError());
        }
    }
    ~Fonts() {
        // Faces have to be closed before TTF_Quit shuts the library down. Slots of sizes nobody
        // asked for are still null.
        for (TTF_Font* font : bySize_) {
            if (font != nullptr) {
                TTF_CloseFont(font);
            }
        }
        TTF_Quit();
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    TTF_Font* Get(int size) {
        // The size is the index, so asking for 60 first makes 61 slots, 60 of them null. The
        // resize comes before the reference below is taken, since growing the vector would leave
        // that reference dangling.
        if (bySize_.size() <= static_cast<std::size_t>(size)) {
            bySize_.resize(static_cast<std::size_t>(size) + 1, nullptr);
        }
        // A reference to the slot and not a copy of the pointer, so that the assignment below
        // fills the cache.
        TTF_Font*& font = bySize_[static_cast<std::size_t>(size)];
        if (font == nullptr) {
            font = TTF_OpenFont(kFont, size);
            if (font == nullptr) {
                throw std::runtime_error(std::string("cannot open ") + kFont + ": " + TTF_GetError());
            }
        }
        return font;
    }

    // The largest size, at most `maxSize`, at which `text` fits in `maxWidth` pixels.
    TTF_Font* Fitting(const std::string& text, int maxSize, int maxWidth) {
        // Counting down makes the first fit the largest one. Each size tried is opened and stays
        // cached for later titles.
        for (int size = maxSize; size > 8; --size) {
            int w = 0, h = 0;
            TTF_SizeUTF8(Get(size), text.c_str(), &w, &h);
            if (w <= maxWidth) {
                return Get(size);
            }
        }
        // The floor is returned without being measured, so a very long text can still come out
        // wider than maxWidth.
        return Get(8);
    }

    engine::FontLibrary& Shaping() { return shaping_; }
    // As Fitting, for a text the engine's layout draws.
    int ShapedFitting(const std::string& text, int maxSize, int maxWidth) {
        // Gives a size where Fitting gives a font, because RenderShaped lays the text out again
        // and takes its faces from the library.
        for (int size = maxSize; size > 8; --size) {
            engine::TextRequest request;
            request.text = text;
            // Style and size must match the request in RenderShaped, or the width measured here
            // would not be the width drawn.
            request.style = engine::FontStyle::Bold;
            request.pixelSize = size;
            if (engine::LayOutText(shaping_, request).width <= maxWidth) {
                return size;
            }
        }
        return 8;
    }

  private:
    std::vector<TTF_Font*> bySize_;
    // Must stay declared before shaping_, which is constructed with it: members are initialised in
    // the order of their declaration.
    engine::Log log_;
    engine::FontLibrary shaping_{"", log_};
};

// Whether the text holds a character of a script after Armenian (right-to-left, or one that needs a
// fallback face): those are drawn through the engine's shaped layout, the rest as they always were.
bool NeedsShaping(const std::string& text) {
    // Looking at single bytes is enough, because UTF-8 continuation bytes end at 0xBF and cannot
    // pass for a lead byte of 0xD6 or more. The é of "Café" is C3 A9 and stays on the plain route;
    // an Arabic letter such as U+0648 is D9 88 and returns true.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // U+0590 and up start with 0xD6 or a higher lead byte.
        if (b >= 0xD6 && (b & 0xC0) == 0xC0) {
            return true;
        }
    }
    return false;
}

// A title drawn with the engine's text layout: shaped, in visual order, with the fallback faces (the
// font set of engine/gfx/font_set.cpp), colour emoji in colour.
Surface RenderShaped(engine::FontLibrary& fonts, const std::string& text, int size, SDL_Color c) {
    engine::TextRequest request;
    request.text = text;
    request.style = engine::FontStyle::Bold;
    request.pixelSize = size;
    const engine::TextLayout layout = engine::LayOutText(fonts, request);
    Surface rendered(engine::RenderTextBlock(fonts, layout, engine::Color::FromRgba8(c.r, c.g, c.b)));
    // The colour above carries no alpha, so it is set on the surface and takes effect when that is
    // blitted, as with the 160 of a shadow. A null surface is passed on, and DrawText checks for
    // it.
    if (rendered) {
        SDL_SetSurfaceAlphaMod(rendered.get(), c.a);
    }
    return rendered;
}

// Draws one line centred across the card, with its middle at centreY. Without `shaping` the font
// draws the text and `size` is ignored; with it the engine's layout draws at `size` and `font` may
// be null.
void DrawText(SDL_Surface* canvas, TTF_Font* font, const std::string& text, int centreY, SDL_Color colour,
              bool shadow, engine::FontLibrary* shaping = nullptr, int size = 0) {
    auto blit = [&](SDL_Color c, int dx, int dy) {
        Surface rendered = shaping ? RenderShaped(*shaping, text, size, c)
                                   : Surface(TTF_RenderUTF8_Blended(font, text.c_str(), c));
        if (!rendered) {
            throw std::runtime_error(std::string("TTF_RenderUTF8_Blended: ") + TTF_GetError());
        }
        // A text of 200 by 50 pixels at centreY 104 lands at x = 156, y = 79, and its shadow at
        // 159, 82.
        SDL_Rect where{(kWidth - rendered->w) / 2 + dx, centreY - rendered->h / 2 + dy, rendered->w,
                       rendered->h};
        SDL_BlitSurface(rendered.get(), nullptr, canvas, &where);
    };
    // The shadow goes first, so the text covers all but the edge that sticks out to the lower
    // right.
    if (shadow) {
        blit(SDL_Color{0, 0, 0, 160}, 3, 3);
    }
    blit(colour, 0, 0);
}

// Paints the layers from back to front, each over the one before, and hands the finished surface
// to the caller. The hue colours the sky and the frame and shifts the pattern of the blocks. Make
// calls this for pictured items only.
Surface DrawCard(Fonts& fonts, const Item& item, const char* category, double hue) {
    // A software surface in memory: it needs no window and no SDL_Init.
    Surface canvas(SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32));
    if (!canvas) {
        throw std::runtime_error(std::string("SDL_CreateRGBSurfaceWithFormat: ") + SDL_GetError());
    }
    // Sky gradient, then a strip of blocks along the bottom.
    for (int y = 0; y < kHeight; ++y) {
        // Runs from 0 in the top row to just under 1 in the bottom one, so the sky gets more
        // saturated (0.45 to 0.75) and darker (0.95 to 0.60) on the way down.
        const double t = static_cast<double>(y) / kHeight;
        Fill(canvas.get(), 0, y, kWidth, 1, FromHsv(hue, 0.45 + 0.3 * t, 0.95 - 0.35 * t));
    }
    constexpr int kBlock = 32;
    for (int x = 0; x < kWidth; x += kBlock) {
        const int column = x / kBlock;
        // One to three blocks, without a random generator so that the output stays the same. With
        // hue 47 the first columns are 3, 1 and 2 high, and the pattern repeats every three
        // columns.
        const int height = 1 + (column * 7 + static_cast<int>(hue)) % 3;
        for (int row = 0; row < height; ++row) {
            // Row 0 stands on the bottom edge at y = 256. Three rows reach up to y = 192, which
            // keeps the strip below the caption centred at 162.
            const int y = kHeight - (row + 1) * kBlock;
            const bool top = row == height - 1;
            // The topmost block of a column is green and those under it are brown. The lighter
            // square, inset by two pixels, leaves the darker colour as an outline.
            Fill(canvas.get(), x, y, kBlock, kBlock, top ? FromHsv(110, 0.6, 0.55) : FromHsv(30, 0.55, 0.45));
            Fill(canvas.get(), x + 2, y + 2, kBlock - 4, kBlock - 4,
                 top ? FromHsv(110, 0.55, 0.65) : FromHsv(30, 0.5, 0.55));
        }
    }
    // Frame, then the labels: the item's title, large, and what the picture is.
    const Rgb frame = FromHsv(hue, 0.7, 0.3);
    // Drawn after the blocks, which run to the bottom and side edges and would otherwise cover it.
    Fill(canvas.get(), 0, 0, kWidth, 6, frame);
    Fill(canvas.get(), 0, kHeight - 6, kWidth, 6, frame);
    Fill(canvas.get(), 0, 0, 6, kHeight, frame);
    Fill(canvas.get(), kWidth - 6, 0, 6, kHeight, frame);
    if (NeedsShaping(item.title)) {
        // A width of 464 leaves 24 pixels on each side, room for the 6-pixel frame and the
        // shadow's offset of 3.
        const int size = fonts.ShapedFitting(item.title, 60, kWidth - 48);
        DrawText(canvas.get(), nullptr, item.title, 104, SDL_Color{255, 255, 255, 255}, true,
                 &fonts.Shaping(), size);
    } else {
        DrawText(canvas.get(), fonts.Fitting(item.title, 60, kWidth - 48), item.title, 104,
                 SDL_Color{255, 255, 255, 255}, true);
    }
    // The caption skips the NeedsShaping test and is drawn with kFont directly, so a category's
    // name must stay within the glyphs of that font.
    const std::string caption =
        std::string(category) + (item.picture == Picture::Png ? " \u00b7 PNG" : " \u00b7 JPEG");
    DrawText(canvas.get(), fonts.Get(22), caption, 162, SDL_Color{255, 255, 255, 235}, true);
    return canvas;
}

// Converts to three bytes per pixel, red first, and copies the pixels out so that they outlive the
// temporary surface. Whole rows are copied with any padding at their end, so the encoders must
// step by the returned pitch and not by width times three.
std::vector<unsigned char> Rgb24(SDL_Surface* canvas, int& pitch) {
    Surface rgb(SDL_ConvertSurfaceFormat(canvas, SDL_PIXELFORMAT_RGB24, 0));
    if (!rgb) {
        throw std::runtime_error(std::string("SDL_ConvertSurfaceFormat: ") + SDL_GetError());
    }
    pitch = rgb->pitch;
    const auto* pixels = static_cast<const unsigned char*>(rgb->pixels);
    return {pixels, pixels + static_cast<std::size_t>(rgb->pitch) * static_cast<std::size_t>(rgb->h)};
}

void WritePng(SDL_Surface* canvas, const fs::path& path) {
    int pitch = 0;
    const std::vector<unsigned char> pixels = Rgb24(canvas, pitch);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports how many bytes it needs; the second call writes them.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), pitch, nullptr)) {
        throw std::runtime_error(std::string("libpng: ") + image.message);
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), pitch, nullptr)) {
        throw std::runtime_error(std::string("libpng: ") + image.message);
    }
    // The second call sets size to the bytes actually written; anything beyond that would end up
    // in the file as trailing zeros.
    bytes.resize(size);
    WriteFile(path, bytes);
}

void WriteJpeg(SDL_Surface* canvas, const fs::path& path) {
    int pitch = 0;
    const std::vector<unsigned char> pixels = Rgb24(canvas, pitch);
    tjhandle encoder = tjInitCompress();
    if (encoder == nullptr) {
        throw std::runtime_error("tjInitCompress failed");
    }
    // A null pointer and a zero size make TurboJPEG allocate the buffer itself, so it has to be
    // released with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, pixels.data(), kWidth, pitch, kHeight, TJPF_RGB, &jpeg, &size,
                                   TJSAMP_420, 85, 0);
    // Copied into a string now, because the text belongs to the encoder that is destroyed below.
    // The throw waits until buffer and encoder are both released.
    const std::string message = failed != 0 ? tjGetErrorStr2(encoder) : "";
    std::string bytes;
    if (failed == 0) {
        bytes.assign(reinterpret_cast<const char*>(jpeg), size);
    }
    tjFree(jpeg);
    tjDestroy(encoder);
    if (failed != 0) {
        throw std::runtime_error("TurboJPEG: " + message);
    }
    WriteFile(path, bytes);
}

// --- add-on archives: zip files with stored entries ---

struct ZipEntry {
    std::string name;
    std::string data;
};

// Low byte first, as the ZIP format wants whatever the machine's own order. Bits above the
// sixteenth are dropped silently, so callers must pass values that fit.
void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// Low half first: 0x04034b50 comes out as 50 4b 03 04, the "PK" that opens a ZIP file.
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

// Writes each entry's local header and data to `out` while collecting the matching central
// directory records on the side, then appends the directory and the end record. Both headers of an
// entry must agree on name, CRC and sizes. There is no ZIP64 support: sizes and offsets must fit
// in 32 bits, the entry count and name lengths in 16.
std::string Zip(const std::vector<ZipEntry>& entries) {
    // A fixed time stamp keeps the archives byte-identical between runs: 2024-06-01 12:00.
    constexpr std::uint32_t kDosTime = 12u << 11;
    // Years since 1980 from bit 9, the month from bit 5, the day below: 44, 6 and 1 give 22721. In
    // the time above, the hour starts at bit 11.
    constexpr std::uint32_t kDosDate = ((2024u - 1980u) << 9) | (6u << 5) | 1u;
    // Bit 11 of the general-purpose flags declares the entry names to be UTF-8.
    constexpr std::uint32_t kUtf8Names = 1u << 11;
    std::string out;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        // Taken over the uncompressed data, which for a stored entry is also what lies in the
        // archive.
        const auto crc = static_cast<std::uint32_t>(crc32(
            0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        const auto size = static_cast<std::uint32_t>(entry.data.size());
        // Must be read before the header is appended, as the directory points at the header's
        // first byte. The header has 30 fixed bytes: after an entry with a 13-byte name and 100
        // bytes of data, the next one starts at 143.
        const auto offset = static_cast<std::uint32_t>(out.size());
        Put32(out, 0x04034b50);
        // Version 1.0 of the format is enough to extract a stored entry.
        Put16(out, 10);
        Put16(out, kUtf8Names);
        Put16(out, 0);  // stored
        Put16(out, kDosTime);
        Put16(out, kDosDate);
        Put32(out, crc);
        // The compressed and the uncompressed size, equal because nothing is compressed.
        Put32(out, size);
        Put32(out, size);
        Put16(out, static_cast<std::uint32_t>(entry.name.size()));
        // No extra field, so the name is followed directly by the data.
        Put16(out, 0);
        out += entry.name;
        out += entry.data;

        Put32(directory, 0x02014b50);
        Put16(directory, (3u << 8) | 20u);  // made on Unix
        Put16(directory, 10);
        Put16(directory, kUtf8Names);
        Put16(directory, 0);
        Put16(directory, kDosTime);
        Put16(directory, kDosDate);
        Put32(directory, crc);
        Put32(directory, size);
        Put32(directory, size);
        Put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        // Four empty fields: extra length, comment length, disk number and internal attributes.
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        // The upper half holds the Unix mode, a regular file with permissions 0644; readers
        // interpret it that way because the record says it was made on Unix.
        Put32(directory, 0100644u << 16);
        Put32(directory, offset);
        directory += entry.name;
    }
    // Has to be taken before the directory is appended, since the end record gives the position
    // where it starts.
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    // This disk and the disk where the directory starts, both 0 in a single-file archive.
    Put16(out, 0);
    Put16(out, 0);
    // Entries on this disk and in total, the same number here.
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put32(out, static_cast<std::uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    // The length of the archive comment: none follows.
    Put16(out, 0);
    return out;
}

// A stable UUID-shaped name for each pack, from FNV-1a, so archives do not change between runs.
std::string StableUuid(const std::string& seed) {
    // The starting hash is a parameter so that the second run can go on from the first one's
    // result; the two runs together give the 128 bits to draw from.
    auto fnv = [](const std::string& text, std::uint64_t hash) {
        // Unsigned, because a plain char may be signed, and bytes above 0x7F would then hash
        // differently from platform to platform.
        for (const unsigned char c : text) {
            hash = (hash ^ c) * 0x100000001b3ULL;
        }
        return hash;
    };
    const std::uint64_t high = fnv(seed, 0xcbf29ce484222325ULL);
    const std::uint64_t low = fnv(seed + "#", high);
    char text[40];
    // The literal 4 is the version digit, and 0x8000 over a 14-bit value sets the variant, so the
    // fourth group starts with 8, 9, a or b. The text is 36 characters and a NUL, which fits the
    // buffer of 40.
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xfff),
                  static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

// The UUIDs hang on the path and the module type, so the two packs of one .mcaddon differ, and the
// "/module" suffix separates a module from its header. Editing a title or description leaves them
// unchanged.
std::string Manifest(const Item& item, const std::string& moduleType) {
    const ordered_json manifest{
        {"format_version", 2},
        {"header",
         {{"name", item.title},
          {"description", item.description},
          {"uuid", StableUuid(std::string(item.modPath) + moduleType)},
          {"version", {1, 0, 0}},
          {"min_engine_version", {1, 20, 0}}}},
        {"modules",
         {{{"type", moduleType},
           {"uuid", StableUuid(std::string(item.modPath) + moduleType + "/module")},
           {"version", {1, 0, 0}}}}},
    };
    return manifest.dump(2, ' ', false) + "\n";
}

// The extension, compared with its case, selects the contents: two packs for .mcaddon, a world
// template for .mcworld. Anything else becomes a resource pack, so a new kind of file needs a
// branch of its own.
std::string ModArchive(const Item& item) {
    const std::string extension = fs::path(item.modPath).extension().string();
    const std::string readme = std::string(item.title) + "\n\n" + item.description +
                               "\n\nSample content of the mod catalog's sample app folder.\n";
    if (extension == ".mcaddon") {
        return Zip({{"behavior_pack/manifest.json", Manifest(item, "data")},
                    {"resource_pack/manifest.json", Manifest(item, "resources")},
                    {"README.txt", readme}});
    }
    if (extension == ".mcworld") {
        return Zip({{"manifest.json", Manifest(item, "world_template")},
                    {"levelname.txt", std::string(item.title) + "\n"},
                    {"README.txt", readme}});
    }
    return Zip({{"manifest.json", Manifest(item, "resources")}, {"README.txt", readme}});
}

// Walks the table once, writing pictures and archives as it goes and the two JSON files at the
// end. An exception on the way leaves the files already written in place.
void Make(const fs::path& out) {
    Fonts fonts;
    ordered_json categories = ordered_json::object();
    // Counts items across all categories, those without a picture too, and sets each card's hue.
    // Inserting an item therefore recolours the cards after it.
    int index = 0;
    for (const Category& category : Catalog()) {
        ordered_json items = ordered_json::array();
        for (const Item& item : category.items) {
            ordered_json entry = ordered_json::object();
            entry["x98alg1_"] = item.title;
            entry["r49"] = item.description;
            // Without a picture the key is left out, not set to null.
            if (item.picture != Picture::None) {
                // Built with forward slashes as text, so content.json reads the same on each
                // platform; the same string, joined to the output folder, says where the file
                // goes.
                const std::string picturePath =
                    std::string("images/") + item.slug + (item.picture == Picture::Png ? ".png" : ".jpg");
                entry["r5h7l79mhj"] = picturePath;
                // Steps of 47 degrees set neighbouring cards apart in colour: item 8 gets 376 -
                // 360 = 16.
                const Surface card = DrawCard(fonts, item, category.name, std::fmod(index * 47.0, 360.0));
                if (item.picture == Picture::Png) {
                    WritePng(card.get(), out / picturePath);
                } else {
                    WriteJpeg(card.get(), out / picturePath);
                }
            }
            entry["7rg89xwj7"] = item.modPath;
            // Written only when true; an item that is not new has no such key.
            if (item.isNew) {
                entry["new"] = true;
            }
            WriteFile(out / item.modPath, ModArchive(item));
            items.push_back(std::move(entry));
            ++index;
        }
        // Runs for a category without items as well, which then appears with an empty array. The
        // ordered object keeps the table's order, where a plain json object would sort the names.
        categories[category.name] = std::move(items);
    }
    const ordered_json content{{"fgly23hy", std::move(categories)}};
    WriteFile(out / "content.json", content.dump(2, ' ', false) + "\n");
    const ordered_json guide{{"texts_list", Guide()}};
    WriteFile(out / "guide.json", guide.dump(2, ' ', false) + "\n");
}

}  // namespace

// Returns 2 for a wrong call, 1 when writing the sample failed and 0 on success, so a build script
// can tell them apart.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sample-maker OUTPUT_FOLDER\n"
                     "Writes content.json, guide.json, images/ and mods/ of the sample app folder.\n";
        return 2;
    }
    try {
        Make(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "sample-maker: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
