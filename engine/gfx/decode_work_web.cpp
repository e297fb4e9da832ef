// A browser page's pixel work: the browser's own asynchronous decoder (createImageBitmap), which decodes
// and scales off the page's one thread; only the read-back of the kept pixels runs on it. The header is
// read here first, so that the picture's own size, the size limits and the desktop's reasons for bytes
// that are no picture hold as on the desktop; a picture the browser cannot decode gives its error.
#include <emscripten/emscripten.h>

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/async/main_queue.h"
#include "engine/gfx/decode_work.h"

namespace {

// clang-format off
// The page's side: one decode per id, kept in a set on the module so that an id the work has dropped
// (destroyed) is never called back. No colour management, as libpng and TurboJPEG decode (and no
// orientation: see WithoutExif); the pixels come back un-premultiplied from the canvas's premultiplied storage, so translucent
// ones are rounded on the way.
EM_JS(void, mc_decode_start, (void* work, int id, const uint8_t* bytes, size_t size, int width, int height,
                              int resize), {
    const live = Module.mcDecodes || (Module.mcDecodes = new Set());
    live.add(id);
    const options = {premultiplyAlpha: "none", colorSpaceConversion: "none", imageOrientation: "none"};
    if (resize) {
        options.resizeWidth = width;
        options.resizeHeight = height;
        options.resizeQuality = "high";
    }
    const failed = (error) => {
        if (!live.delete(id)) {
            return;
        }
        const text = String(error && error.message || error);
        const length = lengthBytesUTF8(text) + 1;
        const at = _malloc(length);
        stringToUTF8(text, at, length);
        try { _mc_decode_failed(work, id, at); } finally { _free(at); }
    };
    createImageBitmap(new Blob([HEAPU8.slice(bytes, bytes + size)]), options).then((bitmap) => {
        const width = bitmap.width;
        const height = bitmap.height;
        let pixels;
        try {
            if (!live.has(id)) {
                return;
            }
            const canvas = new OffscreenCanvas(width, height);
            const context = canvas.getContext("2d", {willReadFrequently: true});
            context.drawImage(bitmap, 0, 0);
            pixels = context.getImageData(0, 0, width, height).data;
        } catch (error) {
            failed(error);
            return;
        } finally {
            bitmap.close();
        }
        live.delete(id);
        const at = _mc_decode_storage(work, id, width, height);
        if (at) {
            HEAPU8.set(pixels, at);  // the heap as it is after the storage's allocation
        }
        _mc_decode_done(work, id);
    }, failed);
});

EM_JS(void, mc_decode_drop, (int id), {
    if (Module.mcDecodes) {
        Module.mcDecodes.delete(id);
    }
});
// clang-format on

using engine::detail::DecodeState;

uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The browser turns a picture as its EXIF orientation says (Chromium takes imageOrientation "none" for
// "from-image"); libpng and TurboJPEG do not. So the bytes the browser gets lack the EXIF block: a
// JPEG's APP1 "Exif" segments and a PNG's eXIf chunks before the image data. None when there is none.
std::optional<std::vector<uint8_t>> WithoutExif(std::span<const uint8_t> bytes, engine::ImageFormat format) {
    std::vector<std::pair<size_t, size_t>> dropped;  // [from, to)
    size_t pos = 0;
    if (format == engine::ImageFormat::Jpeg) {
        pos = 2;
        while (pos + 4 <= bytes.size() && bytes[pos] == 0xff) {
            const uint8_t marker = bytes[pos + 1];
            if (marker == 0xda || marker == 0xd9 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01 ||
                marker == 0xff) {
                break;  // the scan's data, or no segment with a length
            }
            const size_t end = pos + 2 + BigEndian(&bytes[pos + 2], 2);
            if (end > bytes.size() || end < pos + 4) {
                break;
            }
            if (marker == 0xe1 && end >= pos + 10 && std::memcmp(&bytes[pos + 4], "Exif\0\0", 6) == 0) {
                dropped.emplace_back(pos, end);
            }
            pos = end;
        }
    } else {
        pos = 8;
        while (pos + 12 <= bytes.size()) {
            const size_t end = pos + 12 + BigEndian(&bytes[pos], 4);
            const uint8_t* type = &bytes[pos + 4];
            if (end > bytes.size() || std::memcmp(type, "IDAT", 4) == 0) {
                break;
            }
            if (std::memcmp(type, "eXIf", 4) == 0) {
                dropped.emplace_back(pos, end);
            }
            pos = end;
        }
    }
    if (dropped.empty()) {
        return std::nullopt;
    }
    std::vector<uint8_t> kept;
    kept.reserve(bytes.size());
    size_t from = 0;
    for (auto [start, end] : dropped) {
        kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(start));
        from = end;
    }
    kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    return kept;
}

// The decodes under way, by id; what the page's callbacks reach.
struct WebDecodes {
    struct Pending {
        std::shared_ptr<DecodeState> state;
        std::function<void()> finished;
        const char* format;
    };

    engine::MainQueue* queue = nullptr;
    int nextId = 1;
    std::unordered_map<int, Pending> pending;

    DecodeState* Find(int id) {
        auto it = pending.find(id);
        return it == pending.end() ? nullptr : it->second.state.get();
    }

    uint8_t* Storage(int id, int width, int height) {
        DecodeState* state = Find(id);
        if (!state) {
            return nullptr;
        }
        if (width != state->pixels.width || height != state->pixels.height) {
            state->error = std::string(pending[id].format) + " data: the browser's decoder gave " +
                           std::to_string(width) + " x " + std::to_string(height) +
                           " pixels for a picture kept at " + std::to_string(state->pixels.width) + " x " +
                           std::to_string(state->pixels.height);
            return nullptr;
        }
        try {
            state->pixels.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        } catch (const std::exception& e) {  // out of memory for a picture within the limits
            state->error = e.what();
            return nullptr;
        }
        state->ok = true;
        return state->pixels.rgba.data();
    }

    void Failed(int id, const char* why) {
        if (DecodeState* state = Find(id)) {
            state->error = std::string(pending[id].format) + " data: " + why + " (the browser's decoder)";
        }
        Done(id);
    }

    // As the desktop's job ends: the state let go of before the end is posted.
    void Done(int id) {
        auto it = pending.find(id);
        if (it == pending.end()) {
            return;
        }
        DecodeState& state = *it->second.state;
        if (!state.ok) {
            state.pixels = {};
        }
        std::function<void()> finished = std::move(it->second.finished);
        pending.erase(it);
        queue->Post(std::move(finished));
    }
};

}  // namespace

extern "C" {
// The kept pixels' place, for the page to fill; none when the decode is gone, when the browser's picture
// is not of the kept size, or when there is no memory for it (the decode then fails).
EMSCRIPTEN_KEEPALIVE uint8_t* mc_decode_storage(void* work, int id, int width, int height) {
    return static_cast<WebDecodes*>(work)->Storage(id, width, height);
}
EMSCRIPTEN_KEEPALIVE void mc_decode_done(void* work, int id) {
    static_cast<WebDecodes*>(work)->Done(id);
}
EMSCRIPTEN_KEEPALIVE void mc_decode_failed(void* work, int id, const char* why) {
    static_cast<WebDecodes*>(work)->Failed(id, why);
}
}

namespace engine::detail {

struct DecodeWork::Impl : WebDecodes {};

DecodeWork::DecodeWork(MainQueue& queue, RunJob) : impl_(std::make_unique<Impl>()) {
    impl_->queue = &queue;
}

DecodeWork::~DecodeWork() {
    for (const auto& [id, pending] : impl_->pending) {
        mc_decode_drop(id);
    }
}

void DecodeWork::Start(std::shared_ptr<DecodeState> state, std::shared_ptr<std::vector<uint8_t>> bytes,
                       int largestWidth, std::function<void()> finished) {
    int width = 0, height = 0;
    if (!ReadPictureSize(*bytes, width, height, state->error)) {
        state->ok = false;
        impl_->queue->Post(std::move(finished));  // as a job's end: never inside the call
        return;
    }
    state->pictureWidth = width;
    state->pictureHeight = height;
    auto [keptWidth, keptHeight] = KeptSize(width, height, largestWidth);
    state->pixels.width = keptWidth;
    state->pixels.height = keptHeight;
    const ImageFormat format = DetectImageFormat(*bytes);
    const std::optional<std::vector<uint8_t>> unturned = WithoutExif(*bytes, format);
    const std::span<const uint8_t> given = unturned ? std::span<const uint8_t>(*unturned) : *bytes;
    const int id = impl_->nextId++;
    impl_->pending.emplace(id, WebDecodes::Pending{std::move(state), std::move(finished),
                                                   format == ImageFormat::Png ? "PNG" : "JPEG"});
    // The browser's blob takes a copy of the bytes in the call; the caller's are let go of here.
    mc_decode_start(static_cast<WebDecodes*>(impl_.get()), id, given.data(), given.size(), keptWidth,
                    keptHeight, keptWidth != width || keptHeight != height ? 1 : 0);
}

}  // namespace engine::detail
