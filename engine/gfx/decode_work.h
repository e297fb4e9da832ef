// Internal to engine/gfx: where a decode's pixel work runs, the image decoder's platform seam. On the
// desktop (decode_work_jobs.cpp) it is a job on the runner the engine's owner chose, decoding with
// libpng or TurboJPEG and scaling down (pixel_decode.h); in a browser's page (decode_work_web.cpp) it is
// the browser's own decoder, which decodes and scales off the page's one thread.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/gfx/pixel_decode.h"

namespace engine {
class MainQueue;
}

namespace engine::detail {

// Written by the pixel work before it posts its end; `waiter` is the main thread's alone.
struct DecodeState {
    bool ok = false;
    std::string error;
    DecodedPixels pixels;  // at the kept size
    int pictureWidth = 0;
    int pictureHeight = 0;
    std::coroutine_handle<> waiter;
};

class DecodeWork {
  public:
    using Job = std::function<void()>;
    using RunJob = std::function<void(Job)>;

    // `run` runs a job off the frame (the desktop's work uses it; the browser's does not).
    DecodeWork(MainQueue& queue, RunJob run);
    ~DecodeWork();
    DecodeWork(const DecodeWork&) = delete;
    DecodeWork& operator=(const DecodeWork&) = delete;

    // Main thread. Decodes `bytes`, scaled down to `largestWidth` (0: kept whole), into `state`; never
    // ends inside the call. At its end it lets go of `bytes` and of `state` (a waiter gone meanwhile
    // leaves the pixels to be freed there) and posts `finished` to the queue. Throws when the work cannot
    // start. Work still out when this is destroyed: the desktop's runner is ended first (the engine's
    // order); the browser's is dropped, and never calls back.
    void Start(std::shared_ptr<DecodeState> state, std::shared_ptr<std::vector<uint8_t>> bytes,
               int largestWidth, std::function<void()> finished);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine::detail
