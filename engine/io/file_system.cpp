/*
 * Gives the engine its file operations in two forms: static synchronous calls that work on the
 * calling thread, and coroutine calls that wrap the same work in a FileJob on the runner held in
 * jobs_. Asynchronous reads call the synchronous read inside the job, while the three plain
 * asynchronous writes all pass through WriteAsync to the same atomic write that the synchronous
 * ones use. Whole writes instead go through a WholeWrite, built from the staging folder and the
 * shared openStaged_ record. They need SetPersistentDataPath to have been called first, because
 * the staging folder lies under that path.
 */
#include "engine/io/file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/io/file_job.h"
#include "engine/io/file_job_runner.h"
#include "engine/io/posix_files.h"
#include "engine/io/whole_write.h"

namespace engine {

namespace {

std::string BytesToText(std::vector<uint8_t> bytes) {
    // A UTF-8 byte-order mark is not part of the text.
    size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    // For EF BB BF 68 69 skip is 3 and the length 2, which gives "hi". Input shorter than three
    // bytes has skip 0, so the subtraction cannot wrap.
    return std::string(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
}

}  // namespace

FileSystem::FileSystem(std::unique_ptr<FileJobRunner> jobs)
    : openStaged_(std::make_shared<detail::OpenStagedFiles>()), jobs_(std::move(jobs)) {
    // Tests the member, since the parameter has already been moved from.
    if (!jobs_) {
        throw std::logic_error("the file service needs a file job runner to run its asynchronous operations");
    }
}

// Defaulted here and not in the header, where FileJobRunner is only declared: unique_ptr needs the
// complete type to delete it. jobs_ is the last member, so it is destroyed first, while the other
// members still exist.
FileSystem::~FileSystem() = default;

void FileSystem::SetPersistentDataPath(std::string path) {
    // Stopping at one character keeps the root: "/data//" becomes "/data", but "/" stays "/". An
    // empty path stays empty, which RequirePersistentDataPath treats as not set.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    persistentDataPath_ = std::move(path);
}

const std::string& FileSystem::RequirePersistentDataPath(std::string_view purpose) const {
    if (persistentDataPath_.empty()) {
        throw std::logic_error("no persistent data path for " + std::string(purpose) +
                               ": call FileSystem::SetPersistentDataPath first (without it, files would "
                               "land at the root of the file system)");
    }
    return persistentDataPath_;
}

bool FileSystem::FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts. Any stat failure, a denied
    // permission included, gives false.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSystem::DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FileSystem::CreateDirectories(const std::string& path) {
    if (path.empty()) {
        throw IoError("cannot create an empty directory path: give a folder path", path);
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        throw IoError("cannot create directory " + path + ": " + ec.message(), path);
    }
    // A clear error code alone does not prove that a folder is there, so the result is checked on
    // disk.
    if (!DirectoryExists(path)) {
        throw IoError("cannot create directory " + path + ": " + std::system_category().message(EEXIST) +
                          " (and it is not a directory)",
                      path);
    }
}

std::vector<uint8_t> FileSystem::ReadAllBytes(const std::string& path) {
    return detail::ReadWholeFile(path);
}

std::string FileSystem::ReadAllText(const std::string& path) {
    return BytesToText(ReadAllBytes(path));
}

void FileSystem::WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes) {
    detail::WriteFileAtomically(path, bytes.data(), bytes.size());
}

void FileSystem::WriteAllText(const std::string& path, std::string_view text) {
    detail::WriteFileAtomically(path, text.data(), text.size());
}

bool FileSystem::IsTemporaryName(std::string_view fileName) {
    if (size_t slash = fileName.rfind('/'); slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    // "<name>" + kTempMarker + 16 lower-case hex digits, exactly as WriteFileAtomically makes them; a
    // stricter test than "contains the marker", so that a sweep never takes a user's file for one.
    constexpr size_t kDigits = 16;
    // The shortest match is 28 characters: one for the name, 11 for the marker, 16 digits. This
    // also keeps the subtractions below from wrapping.
    if (fileName.size() < kTempMarker.size() + kDigits + 1) {
        return false;
    }
    // Taken from the end, so the name may itself contain the marker. In
    // "a.tmp-write-0123456789abcdef" the digits start at index 12 and the marker at index 1.
    std::string_view digits = fileName.substr(fileName.size() - kDigits);
    std::string_view marker =
        fileName.substr(fileName.size() - kDigits - kTempMarker.size(), kTempMarker.size());
    if (marker != kTempMarker) {
        return false;
    }
    for (char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

Task<std::vector<uint8_t>> FileSystem::ReadAllBytesAsync(std::string path, CancellationToken token) {
    token.ThrowIfCancellationRequested();
    // The lambda holds its own copy of the path, because the job may still be reading after this
    // coroutine's frame is destroyed.
    detail::FileJob<std::vector<uint8_t>> job(
        *jobs_, token, [path](const CancellationToken& t, detail::JobPhase&) {
            std::vector<uint8_t> bytes = ReadAllBytes(path);
            t.ThrowIfCancellationRequested();  // after the work: a cancelled read delivers nothing
            return bytes;
        });
    co_return co_await job;
}

Task<std::string> FileSystem::ReadAllTextAsync(std::string path, CancellationToken token) {
    token.ThrowIfCancellationRequested();
    // The conversion to text also happens in the job, after the cancellation check, so a cancelled
    // read skips it.
    detail::FileJob<std::string> job(*jobs_, token, [path](const CancellationToken& t, detail::JobPhase&) {
        std::vector<uint8_t> bytes = ReadAllBytes(path);
        t.ThrowIfCancellationRequested();
        return BytesToText(std::move(bytes));
    });
    co_return co_await job;
}

Task<void> FileSystem::WriteAllBytesAsync(std::string path, std::vector<uint8_t> bytes,
                                          CancellationToken token) {
    // Not a coroutine itself: it moves the bytes into a shared constant buffer, so the frame and
    // the job use one body without copying it.
    return WriteAsync(std::move(path), std::make_shared<const std::vector<uint8_t>>(std::move(bytes)),
                      std::move(token));
}

Task<void> FileSystem::WriteAllBytesAsync(std::string path, ByteBuffer bytes, CancellationToken token) {
    return WriteAsync(std::move(path), std::make_shared<const ByteBuffer>(std::move(bytes)),
                      std::move(token));
}

Task<void> FileSystem::WriteAllTextAsync(std::string path, std::string text, CancellationToken token) {
    return WriteAsync(std::move(path), std::make_shared<const std::string>(std::move(text)),
                      std::move(token));
}

std::string FileSystem::StagingFolder() const {
    return RequirePersistentDataPath("the staging folder of whole writes") + "/" +
           std::string(kStagingFolderName);
}

Task<void> FileSystem::WriteWholeAsync(std::string finalPath, ByteBuffer body, CancellationToken token) {
    token.ThrowIfCancellationRequested();
    // Resolves the staging folder before the job is made, so the job never reads
    // persistentDataPath_ and a missing path fails before anything is queued.
    auto write = StartWholeWrite(std::move(finalPath));
    auto data = std::make_shared<const ByteBuffer>(std::move(body));
    detail::FileJob<void> job(
        *jobs_, token,
        [write, data](const CancellationToken& t, detail::JobPhase& phase) {
            // The order matters: an exception from Open or Write skips Commit, so a body that
            // failed partway is never put at the final path.
            write->Open();
            write->Write(data->data(), data->size());
            write->Commit(&t, &phase);
        },
        true);
    co_await job;
}

std::shared_ptr<WholeWrite> FileSystem::StartWholeWrite(std::string finalPath) const {
    // Every write started here shares the same openStaged_ record, and shared ownership keeps it
    // alive for a write that outlives this object.
    return std::make_shared<WholeWrite>(StagingFolder(), std::move(finalPath), openStaged_);
}

Task<void> FileSystem::CommitWholeAsync(std::shared_ptr<WholeWrite> write, CancellationToken token) {
    token.ThrowIfCancellationRequested();
    // The job holds its own reference to the write, so the caller may drop its pointer meanwhile.
    // The final true marks a job that settles its task: if the frame is destroyed after the commit
    // point, the task still ends with the real outcome.
    detail::FileJob<void> job(
        *jobs_, token,
        [write](const CancellationToken& t, detail::JobPhase& phase) { write->Commit(&t, &phase); }, true);
    co_await job;
}

// Buffer needs only data() and size(). The definition can stay in this source file because the
// template is private and its callers, the three overloads above, are here too.
template <class Buffer>
Task<void> FileSystem::WriteAsync(std::string path, std::shared_ptr<const Buffer> data,
                                  CancellationToken token) {
    token.ThrowIfCancellationRequested();
    // Checked once more at the commit point; a write that has renamed is done, whatever comes after.
    detail::FileJob<void> job(
        *jobs_, token,
        [path, data](const CancellationToken& t, detail::JobPhase& phase) {
            detail::WriteFileAtomically(path, data->data(), data->size(), &t, &phase);
        },
        true);
    co_await job;
}

}  // namespace engine
