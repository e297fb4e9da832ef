#include "content_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace contentserver {
namespace {

std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

Credentials ReadCredentials(const std::filesystem::path& settingsFile) {
    const std::string name = Quoted(settingsFile);
    const FileDescriptor fd(::open(settingsFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw SettingsError("cannot open settings file " + name + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw SettingsError("settings file " + name + " is not a regular file");
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw SettingsError("settings file " + name +
                            " holds secrets but group or others may access it; run: chmod 600 " +
                            settingsFile.string());
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw SettingsError("cannot read settings file " + name + ": " + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }

    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The library's message quotes the text around the error, which may be a secret.
        throw SettingsError("settings file " + name + " is not valid JSON (the error is near byte " +
                            std::to_string(error.byte) + ")");
    }
    if (!settings.is_object()) {
        throw SettingsError("settings file " + name + " must hold one JSON object");
    }
    auto member = [&](const char* key) {
        const auto it = settings.find(key);
        if (it == settings.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
            throw SettingsError("settings file " + name + " needs \"" + key + "\" as a non-empty string");
        }
        return it->get<std::string>();
    };
    return Credentials{member("AppKey"), member("AppSecret"), member("RefreshToken")};
}

}  // namespace contentserver
