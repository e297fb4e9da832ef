// The player's --frame-stats FILE: each frame's figures as one CSV row (the frame's time, then what it
// did: pictures decoded and textures uploaded since the previous frame, the time of its layout and of its
// draw), so that a catalog's author can see which frames their pictures cost; and the summary printed at
// exit. Main thread only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/frame_stats.h"

namespace player {

class FrameStatsFile {
  public:
    // The header row; the first column is the frame's time.
    static constexpr const char* kHeader = "frame_ms,decodes,uploads,layout_ms,draw_ms";

    // Creates (or empties) `path` and writes the header; throws std::runtime_error saying why when it
    // cannot be written.
    explicit FrameStatsFile(const std::string& path);
    ~FrameStatsFile();
    FrameStatsFile(const FrameStatsFile&) = delete;
    FrameStatsFile& operator=(const FrameStatsFile&) = delete;

    void Add(const engine::FrameStats& frame);
    // Closes the file: "frame-stats: N frames: median M, p99 P, max X ms (FILE)", or why the file was not
    // written whole.
    std::string Finish();

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<double> frames_;
};

}  // namespace player
