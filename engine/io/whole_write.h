// A whole write whose body comes in parts as it arrives: the file service's "whole or not at all" write
// as a body sink (engine/core/body_sink.h), so that an HTTP request writes a download's body straight
// into it (HttpRequest::SetBodySink) and no body is ever held whole in memory.
//
// Made by FileSystem::StartWholeWrite, which touches no file. Open (made by the first body byte, or by
// the commit for an empty body) makes the staging folder when missing, sweeps it of leftovers that no
// running writer holds, and stages a locked temporary there; Write appends to it; the commit
// (FileSystem::CommitWholeAsync, in a file job) syncs the temporary, checks the commit point, makes the
// final path's missing folders, renames it into place and syncs the folder. A write whose Open or
// Write failed removes its temporary at once and keeps the error, which its commit throws again; a write
// let go without its commit removes its temporary then, on whichever thread lets go last. So the final
// path holds the whole body or is as it was, and nothing is left staged. Errors are IoErrors naming the
// final path ("cannot write /x/Downloads/a.zip: No space left on device"). One thread at a time, as
// body_sink.h says.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/async/cancellation.h"
#include "engine/core/body_sink.h"

namespace engine {

namespace detail {
class StagedWrite;
class JobPhase;

// The staged files of one file service's whole writes that are open now, which the sweeps of its other
// whole writes leave alone. Their locks tell the same on a system whose locks lock (the desktop); a
// browser's memory file system has none that do, and there several downloads stream at once.
struct OpenStagedFiles {
    std::mutex mutex;
    std::set<std::string> paths;  // guarded by mutex
};
}  // namespace detail

class WholeWrite final : public BodySink {
  public:
    // `open` (may be null) is the file service's record of its open staged files.
    WholeWrite(std::string stagingFolder, std::string finalPath,
               std::shared_ptr<detail::OpenStagedFiles> open = nullptr);
    ~WholeWrite() override;
    WholeWrite(const WholeWrite&) = delete;
    WholeWrite& operator=(const WholeWrite&) = delete;

    const std::string& Destination() const override { return finalPath_; }
    std::string Open() override;
    void Write(const void* data, size_t size) override;

    // In a file job: puts the body in place, as said above (opens first when nothing was written).
    // Throws the error of an earlier Open or Write, an IoError of its own, or OperationCancelled at the
    // commit point (`token` cancelled, `phase` refusing), and leaves nothing staged in every case.
    void Commit(const CancellationToken* token, detail::JobPhase* phase);

  private:
    // Lets go of the staged file (removed unless committed), and of its record.
    void Close();

    std::shared_ptr<detail::OpenStagedFiles> open_;
    std::string openPath_;  // the staged file as recorded in open_
    std::string stagingFolder_;
    std::string finalPath_;
    std::unique_ptr<detail::StagedWrite> staged_;
    std::exception_ptr failure_;
    bool ended_ = false;  // committed, or failed
};

}  // namespace engine
