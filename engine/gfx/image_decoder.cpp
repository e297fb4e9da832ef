/*
 * Decodes encoded picture bytes away from the frame and hands the pixels back to coroutines
 * through one awaitable, Awaiter. One coroutine fills a given texture, one returns a full-size
 * copy, and one brings back pixels a texture has let go. The result travels in a DecodeState
 * shared by the awaiter and the work it starts, and the end callback resumes whoever still waits.
 * Since a texture can die during a wait, the coroutines keep a weak reference and look it up again
 * before touching it.
 */
#include "engine/gfx/image_decoder.h"

#include <algorithm>
#include <coroutine>
#include <string>
#include <utility>

#include "engine/core/frame_stats.h"
#include "engine/core/thread_service.h"
#include "engine/gfx/decode_work.h"
#include "engine/gfx/pixel_decode.h"

namespace engine {

using detail::DecodeState;

// Suspends a coroutine for the length of one decode. It serves a single co_await, because
// await_suspend moves the bytes out. Its destructor clears the waiter, so it must live in the
// waiting coroutine's frame: destroying that frame then cancels the resumption, though not the
// decode.
class ImageDecoder::Awaiter {
  public:
    Awaiter(ImageDecoder& decoder, std::shared_ptr<std::vector<uint8_t>> bytes, int largestWidth)
        : decoder_(&decoder),
          bytes_(std::move(bytes)),
          largestWidth_(largestWidth),
          state_(std::make_shared<DecodeState>()) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    // Destroyed while suspended: the frame goes away and is never resumed.
    ~Awaiter() { state_->waiter = nullptr; }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // Set before Start, so that the end callback has a handle to resume.
        state_->waiter = h;
        // The callback holds the state and the counters weakly: it extends the life of neither,
        // and does nothing for whichever has gone by the time it runs.
        std::weak_ptr<DecodeState> weak = state_;
        std::weak_ptr<Stats> stats = decoder_->stats_;
        decoder_->work_->Start(state_, std::move(bytes_), largestWidth_, [weak, stats] {
            // Counted before the resumption and whether or not anyone still waits, so InFlight has
            // already dropped when the coroutine continues: with 3 started and 2 finished it reads
            // 1.
            if (auto s = stats.lock()) {
                ++s->decodesFinished;
            }
            auto st = weak.lock();
            if (st && st->waiter) {
                // The handle is cleared before resuming, because the coroutine may run to its end
                // in there and destroy its awaiter; the locked st keeps the state alive meanwhile.
                std::exchange(st->waiter, nullptr).resume();
            }
        });
        ++decoder_->stats_->decodesStarted;  // under way: Start throws when it cannot start
    }
    std::shared_ptr<DecodeState> await_resume() { return state_; }

  private:
    ImageDecoder* decoder_;
    std::shared_ptr<std::vector<uint8_t>> bytes_;
    int largestWidth_;
    std::shared_ptr<DecodeState> state_;
};

ImageDecoder::ImageDecoder(MainQueue& queue, RunJob run)
    : work_(std::make_unique<detail::DecodeWork>(queue, std::move(run))), stats_(std::make_shared<Stats>()) {}

ImageDecoder::~ImageDecoder() = default;

ImageDecoder& ImageDecoder::Current() {
    return ThreadService<ImageDecoder>::Require("image decoder");
}

ImageDecoder* ImageDecoder::TryCurrent() {
    return ThreadService<ImageDecoder>::TryCurrent();
}

Task<bool> ImageDecoder::DecodeAsync(Texture& target, std::shared_ptr<std::vector<uint8_t>> bytes) {
    // Found again after the wait: the texture's owner may have gone meanwhile.
    WeakRef<Texture> ref(&target);
    // The bytes are moved along, first into the awaiter and then into Start, so this coroutine
    // keeps no share of them while it waits.
    Awaiter decode(*this, std::move(bytes), largestDrawnWidth_);
    std::shared_ptr<DecodeState> state = co_await decode;
    CountFrameDecode();  // a failed decode counts too: it is handed back in this frame
    Texture* texture = ref.Get();
    if (!texture) {
        co_return false;
    }
    if (!state->ok) {
        detail::LogDecodeFailure(*texture, state->error);
        co_return false;
    }
    detail::DecodedPixels& kept = state->pixels;
    // The picture's own size and the kept size go in separately: with a limit of 1000, a 2000 x
    // 1000 picture still reports that size but holds 1000 x 500 pixels.
    texture->AdoptPixels(state->pictureWidth, state->pictureHeight, kept.width, kept.height,
                         std::move(kept.rgba));
    co_return true;
}

Task<std::optional<ImageDecoder::Image>> ImageDecoder::ReadPixelsAsync(const Texture& texture) {
    if (!texture.GetEncodedSource()) {
        co_return std::nullopt;
    }
    WeakRef<const Texture> ref(&texture);
    std::string name = texture.DebugName();
    Task<std::vector<uint8_t>> read = texture.GetEncodedSource()();
    auto bytes = std::make_shared<std::vector<uint8_t>>(co_await read);
    // A limit of 0 means no scaling down, so the copy is full size whatever the largest drawn
    // width is.
    Awaiter decode(*this, std::move(bytes), 0);
    std::shared_ptr<DecodeState> state = co_await decode;
    if (!state->ok) {
        if (const Texture* live = ref.Get()) {
            detail::LogDecodeFailure(*live, state->error);
        }
        co_return std::nullopt;
    }
    Image image{state->pixels.width, state->pixels.height, {}};
    image.rgba.assign(state->pixels.rgba.begin(), state->pixels.rgba.end());
    co_return image;
}

void ImageDecoder::RestorePixels(const Texture& texture) {
    if (!texture.GetEncodedSource()) {
        return;
    }
    WeakRef<const Texture> ref(&texture);
    // Entries of destroyed textures are dropped on each request, which keeps the list from growing
    // with them.
    std::erase_if(restoring_, [](const WeakRef<const Texture>& r) { return r.IsNone(); });
    if (std::find(restoring_.begin(), restoring_.end(), ref) != restoring_.end()) {
        return;  // under way, or given up on
    }
    // Listed before the routine starts, so a request made in a later frame finds the entry and
    // starts no second decode.
    restoring_.push_back(ref);
    RestoreRoutine(ref, texture.PixelsVersion()).Named("restoring the pixels of " + texture.DebugName());
}

Task<void> ImageDecoder::RestoreRoutine(WeakRef<const Texture> texture, uint64_t pixelsVersion) {
    const int largest = largestDrawnWidth_;
    std::shared_ptr<DecodeState> state;
    try {
        Task<std::vector<uint8_t>> read = texture->GetEncodedSource()();
        auto bytes = std::make_shared<std::vector<uint8_t>>(co_await read);
        // The texture died while its source was being read, so no decode is started; its entry
        // goes at the next request's clean-up.
        if (!texture) {
            co_return;
        }
        Awaiter decode(*this, std::move(bytes), largest);
        state = co_await decode;
        CountFrameDecode();
    } catch (const std::exception& e) {
        // Stays on the list: a source that cannot be read is not read again every frame.
        if (const Texture* live = texture.Get()) {
            detail::LogDecodeFailure(*live, std::string("its encoded source cannot be read: ") + e.what());
        }
        co_return;
    }
    const Texture* live = texture.Get();
    if (!live) {
        co_return;
    }
    if (!state->ok) {
        detail::LogDecodeFailure(*live, state->error);
        co_return;
    }
    // Only a successful decode takes the texture off the list, so its pixels can be restored again
    // if they are let go once more. After a failed one the entry stays, and further requests
    // return early.
    std::erase(restoring_, texture);
    if (live->PixelsVersion() != pixelsVersion || live->HoldsPixels()) {
        co_return;  // its owner gave it other pixels meanwhile: the old picture's must not cover them
    }
    // The picture is the same: only the pixels behind it come back, and the renderer, seeing a new
    // version, uploads them.
    Texture& same = const_cast<Texture&>(*live);
    detail::DecodedPixels& kept = state->pixels;
    same.AdoptPixels(live->Width(), live->Height(), kept.width, kept.height, std::move(kept.rgba));
}

}  // namespace engine
