// The page's own frame figures, for `?frame-stats` in its address: each frame's interval since the one
// before it (the animation frames' own times), how long the engine's step took and what it did (decodes,
// uploads, layout, draw), logged per frame, and
// when the page comes to rest (or at the next frame after a driver sets Module.mcFrameStatsSummaryWanted)
// the median, p99 and max of both over the frames since the last summary. The first frame after a rest has no
// interval: a rest is no frame time. Main thread only.
#pragma once

#include <vector>

namespace engine {
class Log;
struct FrameStats;
}  // namespace engine

namespace platform {

class WebFrameStats {
  public:
    explicit WebFrameStats(engine::Log& log) : log_(log) {}

    // A frame ran: its animation frame's time and its step's duration, in milliseconds, and what the
    // step did.
    void Frame(double frameTime, double stepMilliseconds, const engine::FrameStats& did);
    // The page rests: the summary of the frames since the last one (nothing when there were none).
    void Rested();
    void Summary();

  private:
    engine::Log& log_;
    std::vector<double> intervals_;
    std::vector<double> steps_;
    double lastFrameTime_ = -1;  // -1: the next frame follows a rest
    unsigned long frames_ = 0;
};

}  // namespace platform
