/*
 * Gathers a file's bytes through one descriptor, which a scoped owner closes on return and on
 * every throw, and reports a refusal or failed system call as an OwnerOnlyReadError whose kind
 * tells which step stopped it.
 */
#include "engine/io/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

namespace {
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in between.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};
}  // namespace

std::string ReadOwnerOnlyFile(const std::filesystem::path& file, const std::string& name) {
    using Kind = OwnerOnlyReadError::Kind;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        throw OwnerOnlyReadError(Kind::CannotOpen, "cannot open " + name + ": " + std::strerror(errno));
    }
    struct stat info {};
    // A directory opens read-only without error, so it is turned away here; a failed fstat gets
    // the same kind.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw OwnerOnlyReadError(Kind::NotARegularFile, name + " is not a regular file");
    }
    // Owner bits do not count: 0600 and 0400 leave 0 under the mask 077 and pass, 0640 leaves 040
    // and is refused.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw OwnerOnlyReadError(Kind::OthersMayAccess, name +
                                                            " holds secrets but group or others may access "
                                                            "it; run: chmod 600 " +
                                                            file.string());
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw OwnerOnlyReadError(Kind::CannotRead, "cannot read " + name + ": " + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        // Appending by count keeps zero bytes and handles short reads.
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace engine
