// The image decoder: pictures decoded off the frame. The pixel work (PNG or JPEG, then the scaling down
// to the largest width a picture is drawn at) runs as a job where the engine's owner chose on the
// desktop (a pool of worker threads), and in a browser's page by the browser's own asynchronous decoder
// (decode_work.h), and the awaiting coroutine resumes on the main thread, where the texture takes the
// pixels. So no frame
// waits for a decode; only the upload is the frame's.
//
// Threads: the service itself, and every call, main thread only; a job touches nothing but its own bytes
// and pixels, and posts its end to the main queue. Lifetimes: a coroutine destroyed while it waits is
// never resumed (its job, if it runs, is seen by nobody). The engine owns the service
// (ImageDecoder::Current()).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/async/task.h"
#include "engine/gfx/texture.h"

namespace engine {

class MainQueue;
namespace detail {
class DecodeWork;
}

class ImageDecoder {
  public:
    using Job = std::function<void()>;
    // Runs a job once, on a worker or from a later drain of the main queue, never inside the call.
    using RunJob = std::function<void(Job)>;

    struct Stats {
        uint64_t decodesStarted = 0;
        uint64_t decodesFinished = 0;  // resumed on the main thread, the texture given its pixels
    };

    // A full-size copy of a picture, as a processor-readable texture would hold it.
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;
    };

    // `run` carries the desktop's decode jobs; a browser's page decodes with the browser's own decoder.
    ImageDecoder(MainQueue& queue, RunJob run);
    ~ImageDecoder();
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // The engine's decoder; throws std::logic_error when no engine runs on this thread.
    static ImageDecoder& Current();
    static ImageDecoder* TryCurrent();

    // Decodes `bytes` off the frame and gives `texture` the picture: its size, and its pixels scaled
    // down (never up) to the largest drawn width. False, with the texture left exactly as it was and the
    // reason in the engine log, when the bytes are not a picture (as DecodeImage). The job lets go of
    // `bytes` before the task resumes, so the caller holds them alone again then. A texture destroyed
    // meanwhile is left alone (false). Not cancellable: once started, a decode runs to its end.
    Task<bool> DecodeAsync(Texture& texture, std::shared_ptr<std::vector<uint8_t>> bytes);

    // A full-size copy of the texture's picture, decoded again from its encoded source; none when the
    // texture has no source or its bytes do not decode (logged).
    Task<std::optional<Image>> ReadPixelsAsync(const Texture& texture);

    // The renderer, when it must upload a texture whose pixels were let go: decodes them again from the
    // source, once however often asked while it runs. The texture's version changes when they arrive.
    void RestorePixels(const Texture& texture);

    // No picture is kept wider than this (the screen's width in pixels: no view draws wider); 0 for no
    // limit. Applies to decodes that start from then on.
    void SetLargestDrawnWidth(int pixels) { largestDrawnWidth_ = pixels; }
    int LargestDrawnWidth() const { return largestDrawnWidth_; }

    // Decodes whose jobs have not come back yet.
    size_t InFlight() const { return static_cast<size_t>(stats_->decodesStarted - stats_->decodesFinished); }
    const Stats& GetStats() const { return *stats_; }

  private:
    class Awaiter;
    Task<void> RestoreRoutine(WeakRef<const Texture> texture, uint64_t pixelsVersion);

    std::unique_ptr<detail::DecodeWork> work_;
    int largestDrawnWidth_ = 0;
    // Shared with the jobs' posted ends, which count a decode finished even when nobody waits any more.
    std::shared_ptr<Stats> stats_;
    // Restores under way, and those given up on (a source that cannot be read).
    std::vector<WeakRef<const Texture>> restoring_;
};

}  // namespace engine
