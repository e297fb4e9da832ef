// Internal to engine/io: the file calls the file service makes, on POSIX (which a browser's file system
// offers too): the whole-file read, and the writers that the synchronous and the asynchronous writes use
// (the atomic write beside its target, and the whole write through a staging folder). Any thread; the
// calls block, so the asynchronous operations make them in jobs on the file service's runner.
//
// Temporary files. Each is "<stem>.tmp-write-<16 hex>", created exclusively, and its writer holds an
// advisory lock (flock) on it from its creation until it is renamed into place or removed. A sweep, in
// this process or another, removes only files whose lock it can take, so it never takes a file that a
// live writer owns, and always takes the leftover of a writer that died (the system drops a dead
// process's locks). The stem is the final name, cut at a character boundary where the whole name would
// exceed NAME_MAX, so a final name of any length the system allows can be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async/cancellation.h"

namespace engine::detail {

class JobPhase;  // file_job.h

// The whole content of `path`, read until its end (a size read up front is only a hint). A folder is
// refused; errors are IoErrors naming the path and the system's reason.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// A temporary file in `folder` for a file named `finalName`, locked by its writer as said above; removed
// (while still locked) when it goes without RenameTo. Errors are IoErrors naming `errorPath`, the file
// the caller writes, never the temporary.
class TempFile {
  public:
    TempFile(const std::string& folder, std::string_view finalName, std::string errorPath);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // On Linux the writeback of a long file is started as it grows (sync_file_range, not waited for).
    void Append(const void* data, size_t size);
    // fsync: the bytes are on disk.
    void Sync();
    // Renames the temporary over `finalPath` and makes the rename durable (fsync of the folder); the
    // lock goes with the descriptor after the rename, never before.
    void RenameTo(const std::string& finalPath);
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::string errorPath_;
    int fd_ = -1;
    bool renamed_ = false;
    uint64_t size_ = 0;       // bytes appended
    uint64_t flushedTo_ = 0;  // the writeback of the bytes before this was started
};

// A whole write through a staging folder, in steps, so that a body may also be appended as it arrives:
// the constructor makes `stagingFolder` when missing, sweeps it (SweepStagingFolder) and stages a
// temporary there; Append adds bytes; Commit syncs them, checks the commit point (`token` cancelled, or
// `phase` refusing: OperationCancelled), makes the final path's missing folders and renames into place.
// A write that ends without committing (Abort, any error, or its destruction) removes its temporary:
// `finalPath` then holds the whole body or is as it was. The staging folder and the final path must be
// on one file system (the rename fails otherwise). Errors are IoErrors naming `finalPath`, or the folder
// that cannot be made.
class StagedWrite {
  public:
    // `inUse`, when given, names staged files that the sweep leaves alone whatever their locks say.
    StagedWrite(const std::string& stagingFolder, std::string finalPath,
                const std::function<bool(const std::string&)>& inUse = {});
    void Append(const void* data, size_t size);
    void Commit(const CancellationToken* token = nullptr, JobPhase* phase = nullptr);
    // Removes the temporary now; nothing is left of the write.
    void Abort() { temp_.reset(); }
    // Empty once committed or aborted.
    std::string TemporaryPath() const { return temp_ ? temp_->Path() : std::string(); }

  private:
    std::string finalPath_;
    std::optional<TempFile> temp_;
};

// Removes from `folder` every regular file whose lock it can take: leftovers of writers that ended (in
// any process) without committing. Files of running writers, and anything not a regular file, stay. A
// missing folder, or a file that cannot be removed, is no error. Files for which `inUse` (when given)
// answers true stay too.
void SweepStagingFolder(const std::string& folder, const std::function<bool(const std::string&)>& inUse = {});

// Writes `size` bytes to `path` atomically: a temporary file in the same folder, fsync, rename over the
// target, fsync of the folder. A missing folder is an error (nothing is
// created). When `token` is cancelled at the commit point (after the bytes are on disk, before the
// rename), or `phase` refuses the commit (its waiter went away), the temporary file is removed, the old
// file stays and OperationCancelled is thrown. On any failure the temporary file is removed and IoError
// names the path and the reason. A replaced file keeps its permission bits.
void WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         const CancellationToken* token = nullptr, JobPhase* phase = nullptr);

}  // namespace engine::detail
