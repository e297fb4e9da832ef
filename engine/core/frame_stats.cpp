/*
 * Reduces a series of durations to three figures and a line of text, and passes decode and upload
 * counts on to the frame loop bound to the calling thread, dropping them where none is bound.
 */
#include "engine/core/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/frame_loop.h"
#include "engine/core/thread_service.h"

namespace engine {

MillisecondSpread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    auto rank = [&](double q) {
        // Ranks count from 1, hence the minus one below. With 10 values the median is rank 5,
        // index 4, the lower of the two middle ones.
        const size_t at = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
        return values[std::min(values.size() - 1, at == 0 ? 0 : at - 1)];
    };
    return {rank(0.5), rank(0.99), values.back()};
}

std::string DescribeSpread(const MillisecondSpread& spread) {
    char text[96];
    std::snprintf(text, sizeof text, "median %.1f, p99 %.1f, max %.1f ms", spread.median, spread.p99,
                  spread.max);
    return text;
}

void CountFrameDecode() {
    if (FrameLoop* loop = ThreadService<FrameLoop>::TryCurrent()) {
        ++loop->CountingStats().decodes;
    }
}

void CountFrameUpload() {
    if (FrameLoop* loop = ThreadService<FrameLoop>::TryCurrent()) {
        ++loop->CountingStats().uploads;
    }
}

}  // namespace engine
