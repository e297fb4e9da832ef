/*
 * Keeps frame timings and logs them, a line per frame and a spread for each run of frames. Frame
 * fills the two lists that Summary reports and empties; Rested also breaks the chain of frame
 * times.
 */
#include "platform/web/web_frame_stats.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/core/frame_stats.h"
#include "engine/core/log.h"

namespace platform {

namespace {

std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// "median M, p99 P, max X ms", nearest rank: as the desktop player's --frame-stats summary says it.
std::string Spread(std::vector<double> values) {
    return engine::DescribeSpread(engine::SpreadOf(std::move(values)));
}

}  // namespace

void WebFrameStats::Frame(double frameTime, double stepMilliseconds, const engine::FrameStats& did) {
    ++frames_;
    std::string line = "frame-stats: frame " + std::to_string(frames_) + ": step " + Ms(stepMilliseconds) +
                       " ms (decodes " + std::to_string(did.decodes) + ", uploads " +
                       std::to_string(did.uploads) + ", layout " + Ms(did.layoutMs) + " ms, draw " +
                       Ms(did.drawMs) + " ms)";
    // A run that starts after a rest has one interval fewer than steps: frames at 100, 116 and 132
    // ms give three steps but two intervals of 16 ms.
    if (lastFrameTime_ >= 0) {
        const double interval = frameTime - lastFrameTime_;
        intervals_.push_back(interval);
        line += ", " + Ms(interval) + " ms since the last";
    }
    steps_.push_back(stepMilliseconds);
    lastFrameTime_ = frameTime;
    log_.Info(line);
}

void WebFrameStats::Rested() {
    lastFrameTime_ = -1;
    Summary();
}

void WebFrameStats::Summary() {
    if (steps_.empty()) {
        return;
    }
    std::string line = "frame-stats: " + std::to_string(steps_.size()) + " frames: step " + Spread(steps_);
    if (!intervals_.empty()) {
        // Spread works on its own copy, so the list is still whole for the counts. The first limit
        // has 0.5 ms of slack: 17.0 is not counted, 17.3 is, and 40 counts under both.
        line += "; interval " + Spread(intervals_) + "; over 16.7 ms: " +
                std::to_string(std::count_if(intervals_.begin(), intervals_.end(),
                                             [](double v) { return v > 16.7 + 0.5; })) +
                ", over 33 ms: " +
                std::to_string(
                    std::count_if(intervals_.begin(), intervals_.end(), [](double v) { return v > 33.4; }));
    }
    log_.Info(line);
    // The last frame time stays, so a summary without a rest does not cost the next frame its
    // interval.
    steps_.clear();
    intervals_.clear();
}

}  // namespace platform
