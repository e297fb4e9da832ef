// The file service's file calls; see posix_files.h for the temporary files and their locks.
#include "engine/io/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "engine/io/file_job.h"
#include "engine/io/file_system.h"

namespace engine::detail {

namespace {

constexpr size_t kNameMax = 255;  // NAME_MAX on Linux file systems
constexpr size_t kRandomHexDigits = 16;
// How much a temporary file gathers before its writeback is started.
constexpr uint64_t kWritebackStep = 8 << 20;

std::string Reason(int error) {
    return std::system_category().message(error);  // strerror, thread-safe
}

IoError ReadError(const std::string& path, int error) {
    return IoError("cannot read " + path + ": " + Reason(error), path, Reason(error));
}

IoError WriteError(const std::string& path, int error) {
    return IoError("cannot write " + path + ": " + Reason(error), path, Reason(error));
}

std::string RandomHex() {
    // One generator per thread, seeded from the system's entropy with all of its state's width in mind;
    // names are unique by O_EXCL in any case, the randomness only keeps retries rare.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), static_cast<unsigned>(::getpid())};
        return std::mt19937_64(seed);
    }();
    static const char kHex[] = "0123456789abcdef";
    uint64_t bits = generator();
    std::string out(kRandomHexDigits, '0');
    for (size_t i = 0; i < kRandomHexDigits; ++i) {
        out[i] = kHex[(bits >> (4 * i)) & 15];
    }
    return out;
}

struct PathParts {
    std::string folder;  // "." for a bare name
    std::string name;
};

PathParts Split(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The same for a path to write, refusing what cannot be a file's name.
PathParts SplitWritePath(const std::string& path) {
    if (path.empty()) {
        throw IoError("cannot write an empty path: give a file path", path);
    }
    PathParts parts = Split(path);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        throw WriteError(path, EISDIR);
    }
    if (parts.name.size() > kNameMax) {
        throw WriteError(path, ENAMETOOLONG);  // the rename would refuse it after the whole body
    }
    return parts;
}

std::string Join(const std::string& folder, std::string_view name) {
    return (folder == "/" ? folder : folder + "/") + std::string(name);
}

// The final name cut so that "<stem>" + marker + digits fits NAME_MAX, never inside a UTF-8 sequence.
std::string_view TempStem(std::string_view finalName) {
    const size_t room = kNameMax - FileSystem::kTempMarker.size() - kRandomHexDigits;
    if (finalName.size() <= room) {
        return finalName;
    }
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(finalName[cut]) & 0xC0) == 0x80) {
        --cut;  // finalName[cut] continues a character: cut before that character instead
    }
    return finalName.substr(0, cut);
}

// Starts the writeback of bytes [from, to) of `fd` without waiting for it, where the system offers that;
// its errors show at the sync.
void StartWriteback(int fd, uint64_t from, uint64_t to) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)from;
    (void)to;
#endif
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int LockFile(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Refuses a directory at `path` before anything is written (the rename would fail on it at the end).
// Returns the permission bits of a regular file there, which its replacement keeps, or -1.
int CheckTarget(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        throw WriteError(path, EISDIR);
    }
    return S_ISREG(st.st_mode) ? static_cast<int>(st.st_mode & 07777) : -1;
}

void KeepMode(int fd, int mode) {
    if (mode >= 0) {
        (void)::fchmod(fd, static_cast<mode_t>(mode));  // best effort
    }
}

// The commit point: until the rename the old file (or none) is what readers see.
void CheckCommitPoint(const std::string& path, const CancellationToken* token, JobPhase* phase) {
    if ((token && token->IsCancellationRequested()) || (phase && !phase->TryCommit())) {
        throw OperationCancelled("The write of " + path + " was cancelled; the old file is unchanged.");
    }
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ReadError(path, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw ReadError(path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        throw ReadError(path, EISDIR);
    }
    // The size is a hint (the file may change meanwhile, and a pipe has none): read until the end.
    size_t capacity = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 64 * 1024;
    out.resize(capacity);
    size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            out.resize(out.size() * 2);
        }
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ReadError(path, errno);
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    out.resize(used);
    return out;
}

TempFile::TempFile(const std::string& folder, std::string_view finalName, std::string errorPath)
    : errorPath_(std::move(errorPath)) {
    const std::string prefix = Join(folder, TempStem(finalName)) + std::string(FileSystem::kTempMarker);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        path_ = prefix + RandomHex();
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            if (errno != EEXIST || attempt > 100) {
                throw WriteError(errorPath_, errno);
            }
            continue;
        }
        // A sweep may have taken the new file between its creation and this lock; then it is gone (or
        // its name is another file's) and the writer starts over with a new name.
        struct stat mine {};
        struct stat named {};
        if (LockFile(fd_, LOCK_EX) != 0) {
            int error = errno;
            ::close(fd_);
            ::unlink(path_.c_str());
            fd_ = -1;
            throw WriteError(errorPath_, error);
        }
        if (::fstat(fd_, &mine) != 0 || ::lstat(path_.c_str(), &named) != 0 || !SameFile(mine, named)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

TempFile::~TempFile() {
    if (!renamed_) {
        ::unlink(path_.c_str());  // still locked: no sweep can be removing a new file of this name
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TempFile::Append(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd_, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw WriteError(errorPath_, errno);
        }
        written += static_cast<size_t>(n);
    }
    size_ += size;
    // A long file goes to the disk while it is written, not all at the sync, which then has little
    // left to do.
    if (size_ - flushedTo_ >= kWritebackStep) {
        StartWriteback(fd_, flushedTo_, size_);
        flushedTo_ = size_;
    }
}

void TempFile::Sync() {
    if (::fsync(fd_) != 0) {
        throw WriteError(errorPath_, errno);
    }
}

void TempFile::RenameTo(const std::string& finalPath) {
    if (::rename(path_.c_str(), finalPath.c_str()) != 0) {
        throw WriteError(errorPath_, errno);
    }
    renamed_ = true;
    // Make the rename itself durable; the file is already complete, so a failure here is not reported.
    // Nor is one of close(): the bytes were synced, and the file is in place.
    int dirFd = ::open(Split(finalPath).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    ::close(fd_);
    fd_ = -1;
}

StagedWrite::StagedWrite(const std::string& stagingFolder, std::string finalPath,
                         const std::function<bool(const std::string&)>& inUse)
    : finalPath_(std::move(finalPath)) {
    const PathParts parts = SplitWritePath(finalPath_);
    const int mode = CheckTarget(finalPath_);
    FileSystem::CreateDirectories(stagingFolder);
    SweepStagingFolder(stagingFolder, inUse);
    temp_.emplace(stagingFolder, parts.name, finalPath_);
    KeepMode(temp_->Fd(), mode);
}

void StagedWrite::Append(const void* data, size_t size) {
    temp_->Append(data, size);
}

void StagedWrite::Commit(const CancellationToken* token, JobPhase* phase) {
    temp_->Sync();
    CheckCommitPoint(finalPath_, token, phase);
    // Made only now, so that a write that fails before its end makes no folder.
    FileSystem::CreateDirectories(Split(finalPath_).folder);
    temp_->RenameTo(finalPath_);
    temp_.reset();
}

void SweepStagingFolder(const std::string& folder, const std::function<bool(const std::string&)>& inUse) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = Join(folder, name);
        if (inUse && inUse(path)) {
            continue;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat locked {};
        struct stat named {};
        // Removed only while this sweep holds its lock, and only if the name still is that file: a
        // writer that renamed it into place meanwhile keeps it.
        if (::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && LockFile(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && SameFile(locked, named)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

void WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         const CancellationToken* token, JobPhase* phase) {
    const PathParts parts = SplitWritePath(path);
    const int mode = CheckTarget(path);
    // Beside the target, so that the rename stays on one file system.
    TempFile temp(parts.folder, parts.name, path);
    KeepMode(temp.Fd(), mode);
    temp.Append(data, size);
    temp.Sync();
    CheckCommitPoint(path, token, phase);
    temp.RenameTo(path);
}

}  // namespace engine::detail
