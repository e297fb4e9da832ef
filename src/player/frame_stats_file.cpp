/*
 * Writes one comma-separated row per frame as it is added and keeps the frame times in memory,
 * from which the closing summary is computed.
 */
#include "src/player/frame_stats_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace player {

FrameStatsFile::FrameStatsFile(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        throw std::runtime_error("--frame-stats " + path + " cannot be written: " + std::strerror(errno));
    }
    std::fprintf(file_, "%s\n", kHeader);
}

FrameStatsFile::~FrameStatsFile() {
    // Still open only if Finish was not called; errors of this close go unreported.
    if (file_) {
        std::fclose(file_);
    }
}

void FrameStatsFile::Add(const engine::FrameStats& frame) {
    frames_.push_back(frame.frameMs);
    if (file_) {
        std::fprintf(file_, "%.3f,%u,%u,%.3f,%.3f\n", frame.frameMs, frame.decodes, frame.uploads,
                     frame.layoutMs, frame.drawMs);
    }
}

std::string FrameStatsFile::Finish() {
    std::string failure;
    if (file_) {
        // Read before the close, which ends the stream; the flag is sticky, so a failed earlier
        // row still shows.
        const bool failed = std::ferror(file_) != 0;
        // Closing flushes buffered rows, so a full disk may show only here.
        const int closeError = std::fclose(file_) == 0 ? 0 : errno;
        // Keeps the destructor from closing twice; a later Add still counts its frame but writes
        // no row.
        file_ = nullptr;
        if (failed || closeError != 0) {
            failure = "; " + path_ + " was not written whole" +
                      (closeError != 0 ? std::string(": ") + std::strerror(closeError) : std::string());
        }
    }
    return "frame-stats: " + std::to_string(frames_.size()) +
           " frames: " + engine::DescribeSpread(engine::SpreadOf(frames_)) + " (" + path_ + ")" + failure;
}

}  // namespace player
