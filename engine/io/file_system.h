// Files: existence tests, folders, whole-file reads and writes, synchronous and as jobs on a runner, and
// whole writes staged in a folder of the file service's own.
//
// Asynchronous operations run as jobs on the file job runner the file service is given
// (file_job_runner.h: on the desktop a pool of two threads) and return tasks that complete on the main
// thread (the job posts to the main queue; the coroutine resumes from that posted job). They check
// their cancellation token on the main thread when called, in the job before the work starts, and
// after it: a cancelled read delivers nothing; a write checks at its commit point (its bytes are on
// disk, the rename has not happened), so a cancelled write leaves the old file or no file. A write that
// has renamed is done and its task succeeds even if cancellation is requested afterwards. A task whose
// frame is destroyed before its job finishes (its owner closed, or the engine shuts down) is never
// resumed, and a write's task then reports what happened: a write that has not reached its rename is
// dropped on purpose (not started: skipped; running: stopped at its commit point, the old file kept)
// and ends cancelled; one that reached its rename is waited for and ends succeeded (or failed, with its
// error). So a shutdown drops every queued write, and a write issued from an OnDestroy during shutdown
// is dropped too unless it had already reached its rename.
// Every write that creates or replaces a file is atomic: the bytes go to a temporary file in the same
// folder (named with kTempMarker, so leftovers are recognisable; its writer holds an advisory lock on
// it while it lives), are fsynced, and the temporary file is renamed over the target (a replaced file
// keeps its permission bits); on failure the temporary file is removed. These writes create no
// folders: a missing parent folder is an IoError. A whole write (WriteWholeAsync, or StartWholeWrite
// for a body that comes in parts) is for a body that must never be seen in part at its final path,
// such as a download: it is staged in the staging folder, so nothing beside the final path hints at
// it, and makes the final path's folders only once the body is complete. Errors are IoError
// exceptions that name the path and the system's reason ("cannot write /x/y.json: No such file or
// directory"). Reads are whole-file; text reads drop a leading UTF-8 byte-order mark, text writes
// never add one. The file calls themselves are POSIX
// (posix_files.h). Destroying the file system destroys its runner, which drops jobs not yet started
// and waits for the running ones (it never calls back). The persistent data path is set by the player.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async/cancellation.h"
#include "engine/async/task.h"
#include "engine/core/byte_buffer.h"
#include "engine/core/thread_service.h"

namespace engine {

class FileJobRunner;
class WholeWrite;
namespace detail {
struct OpenStagedFiles;
}

class IoError : public std::runtime_error {
  public:
    IoError(const std::string& what, std::string path, std::string reason = {})
        : std::runtime_error(what), path_(std::move(path)), reason_(std::move(reason)) {}
    const std::string& Path() const { return path_; }
    // The system's reason alone ("Read-only file system"); empty when the error is not the system's.
    const std::string& Reason() const { return reason_; }

  private:
    std::string path_;
    std::string reason_;
};

class FileSystem {
  public:
    // Part of every temporary file's name: "<name>.tmp-write-<random>".
    static constexpr std::string_view kTempMarker = ".tmp-write-";
    // The staging folder of the whole writes, in the persistent data path. Data folders of earlier
    // versions hold leftovers under this name, so it stays: the sweep clears them too.
    static constexpr std::string_view kStagingFolderName = ".incomplete-downloads";

    // The file service of the calling thread, the main thread of a running engine; throws
    // std::logic_error when none is bound there.
    static FileSystem& Current() { return ThreadService<FileSystem>::Require("file service"); }

    // The asynchronous operations run on `jobs` (never null), which the file service owns.
    explicit FileSystem(std::unique_ptr<FileJobRunner> jobs);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Trailing slashes are removed.
    void SetPersistentDataPath(std::string path);
    // Without a trailing slash.
    const std::string& PersistentDataPath() const { return persistentDataPath_; }
    // The same, for code that writes under it: throws std::logic_error naming `purpose` while the path
    // is not set, since files would otherwise land at the root of the file system.
    const std::string& RequirePersistentDataPath(std::string_view purpose) const;

    // True only for a regular file (a folder of that name does not count).
    static bool FileExists(const std::string& path);
    static bool DirectoryExists(const std::string& path);
    // Creates the folder and every missing parent.
    static void CreateDirectories(const std::string& path);
    static std::vector<uint8_t> ReadAllBytes(const std::string& path);
    static std::string ReadAllText(const std::string& path);
    static void WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes);
    // UTF-8 without a byte-order mark.
    static void WriteAllText(const std::string& path, std::string_view text);
    // True for names made by the atomic writes: "<name>" + kTempMarker + 16 lower-case hex digits (a
    // path is reduced to its last segment first).
    static bool IsTemporaryName(std::string_view fileName);

    Task<std::vector<uint8_t>> ReadAllBytesAsync(std::string path, CancellationToken token = {});
    Task<std::string> ReadAllTextAsync(std::string path, CancellationToken token = {});
    Task<void> WriteAllBytesAsync(std::string path, std::vector<uint8_t> bytes, CancellationToken token = {});
    // The same for a body taken from a request: the mapping itself is written, never copied.
    Task<void> WriteAllBytesAsync(std::string path, ByteBuffer bytes, CancellationToken token = {});
    Task<void> WriteAllTextAsync(std::string path, std::string text, CancellationToken token = {});

    // Writes `body` to `finalPath` whole or not at all. In the job: sweeps the staging folder (made
    // when missing) of the leftovers that no running writer holds, in this process or another; writes
    // the body to a temporary file of its own there and fsyncs it; at the commit point makes the final
    // path's missing folders and renames the file into place. A failure or a cancellation leaves the
    // final path as it was (the old file, or none) and no temporary file; a missing persistent data
    // path is a std::logic_error. `finalPath` must be on the file system of the persistent data path.
    Task<void> WriteWholeAsync(std::string finalPath, ByteBuffer body, CancellationToken token = {});
    // The same write for a body that comes in parts (whole_write.h): a sink for an HTTP request's body
    // (HttpRequest::SetBodySink), which touches no file until its body begins. Throws as
    // RequirePersistentDataPath does.
    std::shared_ptr<WholeWrite> StartWholeWrite(std::string finalPath) const;
    // Ends such a write in a job, as WriteWholeAsync ends: the temporary synced, the commit point
    // checked, the final path's folders made and the file renamed into place, the folder synced; a
    // failure of its body's Open or Write is thrown again here. Call it only once the request that wrote
    // the body is done (and not aborted).
    Task<void> CommitWholeAsync(std::shared_ptr<WholeWrite> write, CancellationToken token = {});
    // "<persistent data path>/" + kStagingFolderName; throws as RequirePersistentDataPath does.
    std::string StagingFolder() const;

  private:
    template <class Buffer>
    Task<void> WriteAsync(std::string path, std::shared_ptr<const Buffer> data, CancellationToken token);

    std::string persistentDataPath_;
    std::shared_ptr<detail::OpenStagedFiles> openStaged_;
    std::unique_ptr<FileJobRunner> jobs_;
};

}  // namespace engine
