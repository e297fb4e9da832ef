// The desktop's pixel work: a job on the engine owner's runner (a pool of workers).
#include <exception>
#include <utility>

#include "engine/async/main_queue.h"
#include "engine/gfx/decode_work.h"

namespace engine::detail {

struct DecodeWork::Impl {
    MainQueue* queue;
    RunJob run;
};

DecodeWork::DecodeWork(MainQueue& queue, RunJob run)
    : impl_(std::make_unique<Impl>(Impl{&queue, std::move(run)})) {}

DecodeWork::~DecodeWork() = default;

void DecodeWork::Start(std::shared_ptr<DecodeState> state, std::shared_ptr<std::vector<uint8_t>> bytes,
                       int largestWidth, std::function<void()> finished) {
    // The job captures the queue pointer rather than this, so it never touches Impl; mutable lets
    // it reset and move its captures.
    impl_->run([state = std::move(state), bytes = std::move(bytes), largest = largestWidth,
                queue = impl_->queue, finished = std::move(finished)]() mutable {
        try {
            state->ok = DecodePixels(*bytes, state->pixels, state->error);
            if (state->ok) {
                // Recorded before scaling, because the assignment below replaces width and height
                // with the kept size.
                state->pictureWidth = state->pixels.width;
                state->pictureHeight = state->pixels.height;
                auto [w, h] = KeptSize(state->pixels.width, state->pixels.height, largest);
                if (w != state->pixels.width || h != state->pixels.height) {
                    PixelBuffer kept = ScaleDown(state->pixels, w, h);
                    state->pixels = {w, h, std::move(kept)};
                }
            }
        } catch (const std::exception& e) {  // out of memory for a picture within the limits
            // A throw from the scaling arrives with ok already true, so it is cleared here.
            state->ok = false;
            state->error = e.what();
            state->pixels = {};
        }
        // Both references go before the post: the runner may keep this closure alive after
        // finished has run, and would otherwise hold the pixels with it.
        bytes.reset();
        state.reset();
        queue->Post(std::move(finished));
    });
}

}  // namespace engine::detail
