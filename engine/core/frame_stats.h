// What one frame did, for people tuning a catalog: how long the frame took and what it spent that on
// (pictures decoded, textures uploaded, the layout and the draw). The frame loop holds the frame being
// counted and the last finished one; the layers that do the work add to it where the work happens (a
// decode where its image is handed to its texture, an upload where the renderer takes a texture's
// pixels, the UI system's layout and draw). Durations are work measured on the steady clock, whatever
// clock the engine runs on: they say what the work cost, never when a frame is due. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct FrameStats {
    double frameMs = 0;    // the whole frame (Engine::Step)
    uint32_t decodes = 0;  // pictures decoded and handed to their textures
    uint32_t uploads = 0;  // textures uploaded to the renderer
    double layoutMs = 0;   // the UI's layout passes
    double drawMs = 0;     // building the draw list, drawing it and presenting
};

// Times a piece of work on the steady clock.
class WorkTimer {
  public:
    WorkTimer() : start_(std::chrono::steady_clock::now()) {}
    double Milliseconds() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// The spread of a series of milliseconds, nearest rank: the figures a frame summary gives.
struct MillisecondSpread {
    double median = 0;
    double p99 = 0;
    double max = 0;
};
MillisecondSpread SpreadOf(std::vector<double> values);
// "median M, p99 P, max X ms", one decimal each.
std::string DescribeSpread(const MillisecondSpread& spread);

// Adds to the frame the calling thread's engine is counting; nothing without one (a tool, a test of a
// lower layer).
void CountFrameDecode();
void CountFrameUpload();

}  // namespace engine
