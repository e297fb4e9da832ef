/*
 * Reads the three credentials from the player's JSON settings file. ReadCredentials opens the file
 * once, checks its type and permissions on that descriptor, reads it to the end, parses it and
 * picks out the members. If parsing fails, DescribeReaderError runs the text through ErrorProbe a
 * second time to find the position and builds a message without the quoted input. Each failure
 * handled here leaves as a SettingsError that names the file.
 */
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

// Closes the descriptor on every way out, including the many throws in ReadCredentials. Copying is
// forbidden because two owners would close the same number twice.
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

// Where and why the JSON reader refuses `text`: its exceptions carry no position for every error (a
// number out of range has none), its event interface reports one for each.
class ErrorProbe : public nlohmann::json_sax<nlohmann::json> {
  public:
    // Returning true tells the parser to go on. The values are ignored, since only the place of
    // the first error is wanted.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // The position counts bytes from 1. Returning false below ends the parse at this first
        // error.
        byte = position;
        message = error.what();
        return false;
    }
    std::size_t byte = 0;
    std::string message;
};

// "near byte B, line L, column C): MESSAGE", without the reader's prefix and without the text it quotes
// after "last read", which may be a secret.
std::string DescribeReaderError(std::string_view text, const std::exception& thrown) {
    ErrorProbe probe;
    // Serves as the fallback: if the second parse reports no error, the text of the original
    // exception is used and byte stays 0.
    probe.message = thrown.what();
    nlohmann::json::sax_parse(text, &probe);
    std::string message = probe.message;
    // Removes the library's tag, such as "[json.exception.parse_error.101] ".
    if (const auto close = message.find("] ");
        message.starts_with("[json.exception.") && close != std::string::npos) {
        message.erase(0, close + 2);
    }
    if (const auto colon = message.find(": ");
        message.starts_with("parse error") && colon != std::string::npos) {
        message.erase(0, colon + 2);
    }
    if (const auto quoted = message.find("; last read: "); quoted != std::string::npos) {
        // Searches from the end because the quoted input may itself contain "; expected ". The
        // part is kept only if it follows the quotation.
        const auto expected = message.rfind("; expected ");
        message = message.substr(0, quoted) +
                  (expected != std::string::npos && expected > quoted ? message.substr(expected) : "");
    }
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t at = 0; at + 1 < probe.byte && at < text.size(); ++at) {
        column = text[at] == '\n' ? 1 : column + 1;
        line += text[at] == '\n' ? 1 : 0;
    }
    // The closing parenthesis matches the one that ReadCredentials opens before calling this.
    return "near byte " + std::to_string(probe.byte) + ", line " + std::to_string(line) + ", column " +
           std::to_string(column) + "): " + message;
}

}  // namespace

Credentials ReadCredentials(const std::filesystem::path& settingsFile) {
    const std::string name = Quoted(settingsFile);
    const FileDescriptor fd(::open(settingsFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw SettingsError("cannot open settings file " + name + ": " + std::strerror(errno));
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw SettingsError("settings file " + name + " is not a regular file");
    }
    // No permission bit of group or others may be set: 0600 and 0400 pass, 0644 does not.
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
    } catch (const nlohmann::json::exception& error) {
        throw SettingsError("settings file " + name + " is not valid JSON (" +
                            DescribeReaderError(text, error));
    }
    // Valid JSON can also be an array or a bare value, which has no members to look up.
    if (!settings.is_object()) {
        throw SettingsError("settings file " + name + " must hold one JSON object");
    }
    auto member = [&](const char* key) {
        const auto it = settings.find(key);
        // The type is tested before get_ref, which throws a library exception for a value that is
        // not a string.
        if (it == settings.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
            throw SettingsError("settings file " + name + " needs \"" + key + "\" as a non-empty string");
        }
        return it->get<std::string>();
    };
    // Braces evaluate their items from left to right, so with several members missing the message
    // names the first in this order.
    return Credentials{member("AppKey"), member("AppSecret"), member("RefreshToken")};
}

}  // namespace contentserver
