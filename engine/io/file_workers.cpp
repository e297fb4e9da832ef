#include "engine/io/file_workers.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <system_error>

#include "engine/io/file_system.h"

namespace engine::detail {

namespace {

constexpr size_t kNameMax = 255;  // NAME_MAX on Linux file systems
constexpr size_t kRandomHexDigits = 16;

std::string Reason(int error) {
    return std::system_category().message(error);  // strerror, thread-safe
}

IoError WriteError(const std::string& path, int error) {
    return IoError("cannot write " + path + ": " + Reason(error), path, Reason(error));
}

std::string RandomHex() {
    // One generator per thread, seeded from the system's entropy.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kHex[] = "0123456789abcdef";
    uint64_t bits = generator();
    std::string out(kRandomHexDigits, '0');
    for (size_t i = 0; i < kRandomHexDigits; ++i) {
        out[i] = kHex[(bits >> (4 * i)) & 15];
    }
    return out;
}

// Removes the temporary file unless the write committed; closes the descriptor if still open.
class TempFileGuard {
  public:
    TempFileGuard(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    int Fd() const { return fd_; }
    // Closes the descriptor; returns 0 or the errno of close().
    int Close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }
    void Commit() { committed_ = true; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int fd_;
    bool committed_ = false;
};

}  // namespace

void WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         const CancellationToken* token, JobPhase* phase) {
    if (path.empty()) {
        throw IoError("cannot write an empty path: give a file path", path);
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        throw WriteError(path, EISDIR);
    }
    struct stat target {};
    bool targetExists = ::stat(path.c_str(), &target) == 0;
    if (targetExists && S_ISDIR(target.st_mode)) {
        throw WriteError(path, EISDIR);  // rename would fail too; say so before writing anything
    }

    // "<name>.tmp-write-<random>" in the same folder, so that the rename stays on one file system. A
    // long name is shortened so that the temporary name still fits.
    std::string suffix = std::string(FileSystem::kTempMarker) + "0000000000000000";
    std::string stem =
        name.size() + suffix.size() > kNameMax ? name.substr(0, kNameMax - suffix.size()) : name;
    std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    int fd = -1;
    std::string temp;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = prefix + stem + std::string(FileSystem::kTempMarker) + RandomHex();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) {
            throw WriteError(path, errno);
        }
    }
    TempFileGuard guard(temp, fd);
    if (targetExists && S_ISREG(target.st_mode)) {
        (void)::fchmod(fd, target.st_mode & 07777);  // best effort: the replacement keeps its mode
    }

    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw WriteError(path, errno);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        throw WriteError(path, errno);
    }
    if (int error = guard.Close(); error != 0) {
        throw WriteError(path, error);
    }
    // The commit point: until the rename the old file (or none) is what readers see.
    if ((token && token->IsCancellationRequested()) || (phase && !phase->TryCommit())) {
        throw OperationCancelled("The write of " + path + " was cancelled; the old file is unchanged.");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        throw WriteError(path, errno);
    }
    guard.Commit();
    // Make the rename itself durable; the file is already complete, so a failure here is not reported.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

FileWorkers::FileWorkers(MainQueue& queue, size_t threads) : queue_(queue) {
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this, i] {
            std::string name = "mc-file-" + std::to_string(i);
            pthread_setname_np(pthread_self(), name.c_str());
            Run();
        });
    }
}

FileWorkers::~FileWorkers() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
}

void FileWorkers::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void FileWorkers::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();  // jobs catch their own errors
    }
}

}  // namespace engine::detail
