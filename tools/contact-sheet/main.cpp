// contact-sheet OUT.png [--columns N] [--width PIXELS] LABEL=PICTURE.png...
//
// Each picture is scaled to the given width (default 270) by averaging the source pixels that cover each
// target pixel, so thin text stays readable, and drawn under its label. Exit status 0, 1 when a picture
// cannot be read or the sheet cannot be written, 2 for a usage error.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/gfx/font_library.h"
#include "engine/gfx/png_write.h"
#include "engine/gfx/text_layout.h"
#include "engine/gfx/texture.h"

namespace {

// Space in pixels around the sheet's edge and between cells, in both directions.
constexpr int kGap = 16;
constexpr int kLabelSize = 18;
constexpr uint8_t kBackground[3] = {32, 34, 38};

// Made from label and path alone; the picture starts as an empty texture, which main fills when it
// decodes the file.
struct Entry {
    std::string label;
    std::string path;
    std::unique_ptr<engine::Texture> picture = std::make_unique<engine::Texture>();
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4) {
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = kBackground[0];
            rgba[i + 1] = kBackground[1];
            rgba[i + 2] = kBackground[2];
            // The drawing functions write only the first three channels, so this keeps the whole
            // sheet opaque.
            rgba[i + 3] = 255;
        }
    }
    // Does no bounds check, so callers must stay inside the sheet. The index is computed as
    // size_t, which keeps large sheets from overflowing an int.
    uint8_t* At(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Area averaging: each target pixel is the mean of the source rectangle it covers.
void DrawScaled(Canvas& canvas, const engine::Texture& picture, int left, int top, int width, int height) {
    const auto pixels = picture.Pixels();
    // Source pixels per target pixel. A picture 1080 wide drawn 270 wide gives 4, so target column
    // 1 averages source columns 4 to 7.
    const double sx = static_cast<double>(picture.Width()) / width;
    const double sy = static_cast<double>(picture.Height()) / height;
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(y * sy);
        // At least one source row is taken even when enlarging. With 100 rows drawn as 270, target
        // row 0 would otherwise cover rows 0 to 0 and average nothing.
        const int y1 = std::max(y0 + 1, static_cast<int>((y + 1) * sy));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(x * sx);
            const int x1 = std::max(x0 + 1, static_cast<int>((x + 1) * sx));
            unsigned sum[3] = {0, 0, 0};
            unsigned count = 0;
            for (int v = y0; v < y1 && v < picture.Height(); ++v) {
                for (int u = x0; u < x1 && u < picture.Width(); ++u) {
                    const uint8_t* p = &pixels[(static_cast<size_t>(v) * picture.Width() + u) * 4];
                    // Alpha is left out, so a transparent source pixel counts with whatever colour
                    // it stores.
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c];
                    }
                    ++count;
                }
            }
            uint8_t* out = canvas.At(left + x, top + y);
            for (int c = 0; c < 3; ++c) {
                // The max avoids a division by zero if no source pixel was covered; the pixel then
                // comes out black.
                out[c] = static_cast<uint8_t>(sum[c] / std::max(count, 1u));
            }
        }
    }
}

void DrawLabel(Canvas& canvas, engine::FontLibrary& fonts, const std::string& text, int left, int top,
               int width) {
    engine::TextRequest request;
    request.text = text;
    request.style = engine::FontStyle::Bold;
    request.pixelSize = kLabelSize;
    request.wrapWidth = width;
    const engine::TextLayout layout = engine::LayOutText(fonts, request);
    SDL_Surface* surface = engine::RenderTextBlock(fonts, layout, engine::Color::White());
    // A label that yields no surface is left out, and the picture under it is still drawn.
    if (surface == nullptr) {
        return;
    }
    SDL_LockSurface(surface);
    // Clipped at the sheet's right and bottom edges, not at the cell. A label too tall for its
    // space runs on downwards until the picture, drawn after it, covers it.
    for (int y = 0; y < surface->h && top + y < canvas.height; ++y) {
        // The pitch is the row length in bytes and can include padding, so rows are stepped by
        // pitch / 4 pixels and not by the width.
        const auto* row = static_cast<const uint32_t*>(surface->pixels) + y * (surface->pitch / 4);
        for (int x = 0; x < surface->w && left + x < canvas.width; ++x) {
            // The top byte is the alpha, and the ink is taken to be white. Alpha 128 over a
            // background of 32 gives (255 * 128 + 32 * 127) / 255 = 143.
            const unsigned alpha = row[x] >> 24;
            uint8_t* out = canvas.At(left + x, top + y);
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<uint8_t>((255 * alpha + out[c] * (255 - alpha)) / 255);
            }
        }
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
}

// Returns the exit status for a usage error, so that main can report and leave in one statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "contact-sheet: %s\nusage: contact-sheet OUT.png [--columns N] [--width PIXELS] "
                 "LABEL=PICTURE.png...\n",
                 problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage("needs the output file and at least one LABEL=PICTURE.png");
    }
    const std::string out = argv[1];
    int columns = 4;
    int cellWidth = 270;
    std::vector<Entry> entries;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given as the last argument has no value; it falls through and is reported
        // below as not being LABEL=PICTURE.png.
        if ((arg == "--columns" || arg == "--width") && i + 1 < argc) {
            // atoi gives 0 for text that does not start with a number, which the range check then
            // refuses.
            const int value = std::atoi(argv[++i]);
            if (value <= 0 || value > 4096) {
                return Usage(arg + " needs a whole number from 1 to 4096");
            }
            (arg == "--columns" ? columns : cellWidth) = value;
            continue;
        }
        // The first '=' separates, so a path may contain more of them but a label may not. An
        // empty label is accepted, an empty path is not.
        const size_t equals = arg.find('=');
        if (equals == std::string::npos || equals + 1 == arg.size()) {
            return Usage("'" + arg + "' is not LABEL=PICTURE.png");
        }
        entries.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
    }
    // Reached when only options follow the output file, as in "OUT.png --columns 3".
    if (entries.empty()) {
        return Usage("no pictures given");
    }
    engine::Log log;
    log.AddSink(std::make_shared<engine::ConsoleSink>());
    int cellHeight = 0;
    for (Entry& entry : entries) {
        std::ifstream in(entry.path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        entry.picture->SetName(entry.path);
        // A file that cannot be opened sets the stream's fail flag without the end-of-file flag,
        // which is the case caught here.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "contact-sheet: cannot read %s\n", entry.path.c_str());
            return 1;
        }
        if (!engine::DecodeImage(*entry.picture, bytes)) {
            std::fprintf(stderr, "contact-sheet: %s is not a PNG or JPEG picture\n", entry.path.c_str());
            return 1;
        }
        // All rows get the height of the tallest scaled picture. Multiplying first keeps the
        // precision: 1920 * 270 / 1080 = 480.
        cellHeight = std::max(cellHeight, entry.picture->Height() * cellWidth / entry.picture->Width());
    }
    int result = 0;
    {
        engine::FontLibrary fonts("", log);
        // Room for two lines of label text, 2 * (18 + 6) = 48 pixels.
        const int labelHeight = 2 * (kLabelSize + 6);
        // Fewer pictures than columns make a narrower sheet instead of empty cells.
        columns = std::min<int>(columns, static_cast<int>(entries.size()));
        // Rounds up, so five pictures in four columns take (5 + 3) / 4 = 2 rows.
        const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
        // One gap before the first cell and one after each: four columns of 270 make 16 + 4 * 286
        // = 1160 pixels.
        Canvas canvas(kGap + columns * (cellWidth + kGap), kGap + rows * (labelHeight + cellHeight + kGap));
        for (size_t i = 0; i < entries.size(); ++i) {
            const int left = kGap + static_cast<int>(i % columns) * (cellWidth + kGap);
            const int top = kGap + static_cast<int>(i / columns) * (labelHeight + cellHeight + kGap);
            DrawLabel(canvas, fonts, entries[i].label, left, top, cellWidth);
            const engine::Texture& picture = *entries[i].picture;
            // The same formula as for cellHeight, so no picture reaches past its cell; under a
            // shorter one the background shows.
            DrawScaled(canvas, picture, left, top + labelHeight, cellWidth,
                       picture.Height() * cellWidth / picture.Width());
        }
        std::string error;
        if (!engine::WritePngFile(out, canvas.width, canvas.height, canvas.rgba, error)) {
            std::fprintf(stderr, "contact-sheet: %s\n", error.c_str());
            result = 1;
        }
    }
    return result;
}
