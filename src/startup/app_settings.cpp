/*
 * Turns the settings text into checked values, or throws a SettingsError that names the file and
 * the problem. LoadAppSettings reads the file and hands its text to ParseAppSettings, which parses
 * the JSON and fetches the members through small helpers that share one type check, stopping at
 * the first problem. Only when parsing fails is the text read a second time, to find the position
 * for the message. BrowserSettingsRefusal is a further check for settings that have already been
 * parsed.
 */
#include "src/startup/app_settings.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/io/owner_only_file.h"
#include "src/dropbox/endpoint_url.h"

namespace {

using Plugins::Scripts::Dropbox::EndpointUrlProblem;
using Plugins::Scripts::Dropbox::TrimmedBaseUrl;

// Where and why the JSON reader refuses `text`. Its own exceptions carry no position for every error
// (a number out of range has none), so the text is read once more through the event interface, which
// reports every error with its byte offset.
struct ReaderError {
    size_t byte = 0;  // 1-based, as the reader counts
    size_t line = 1;
    size_t column = 0;
    std::string message;
};

// The value events return true so that reading goes on, and store nothing. parse_error keeps the
// error and returns false, which ends the reading.
class ErrorProbe : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& error) override {
        // Line and column are only starting values here; FindReaderError counts them from the byte
        // offset.
        found = {position, 1, 0, error.what()};
        return false;
    }
    std::optional<ReaderError> found;
};

// The reader's message without its prefix and its own position, and without the text it quotes after
// "last read", which may be a secret.
std::string ReaderMessage(std::string message) {
    if (size_t close = message.find("] ");
        message.starts_with("[json.exception.") && close != std::string::npos) {
        message.erase(0, close + 2);
    }
    if (size_t colon = message.find(": "); message.starts_with("parse error") && colon != std::string::npos) {
        message.erase(0, colon + 2);
    }
    // Cuts the quoted part out of the middle: "a; last read: 'b'; expected c" becomes "a; expected
    // c". The search for "; expected " runs from the end, because the quoted text may hold the
    // same words.
    if (size_t quoted = message.find("; last read: "); quoted != std::string::npos) {
        size_t expected = message.rfind("; expected ");
        message = message.substr(0, quoted) +
                  (expected != std::string::npos && expected > quoted ? message.substr(expected) : "");
    }
    return message;
}

ReaderError FindReaderError(std::string_view text, const std::exception& thrown) {
    ErrorProbe probe;
    nlohmann::json::sax_parse(text, &probe);
    ReaderError error = probe.found.value_or(ReaderError{0, 1, 0, thrown.what()});
    for (size_t at = 0; at + 1 < error.byte && at < text.size(); ++at) {
        if (text[at] == '\n') {
            ++error.line;
            error.column = 0;
        } else {
            ++error.column;
        }
    }
    error.column += 1;
    error.message = ReaderMessage(error.message);
    return error;
}

std::string Named(const std::string& fileName) {
    return "settings file '" + fileName + "'";
}

// The member as a string: `fallback` when absent; refused when it is there with another type.
std::string Member(const nlohmann::json& settings, const char* key, std::string fallback,
                   const std::string& fileName) {
    // Only a missing member gets the fallback. An explicit null is present and is refused like a
    // number, while an empty string passes, so each caller decides what empty means.
    auto it = settings.find(key);
    if (it == settings.end()) {
        return fallback;
    }
    if (!it->is_string()) {
        // Names the type found but not the value, which may be a secret.
        throw SettingsError(Named(fileName) + ": \"" + key + "\" must be a string, not " + it->type_name() +
                            "; put its value in double quotes");
    }
    return it->get<std::string>();
}

std::string Required(const nlohmann::json& settings, const char* key, const char* what,
                     const std::string& fileName) {
    // The empty fallback makes a missing member and an empty one end in the same error.
    std::string value = Member(settings, key, "", fileName);
    if (value.empty()) {
        throw SettingsError(Named(fileName) + " needs \"" + key + "\": " + what + ", as a non-empty string");
    }
    return value;
}

std::string BaseUrl(const nlohmann::json& settings, const char* key, const char* fallback,
                    const std::string& fileName) {
    // The default takes the same check as a configured URL, and trailing slashes go only after the
    // check has passed.
    std::string url = Member(settings, key, fallback, fileName);
    if (auto problem = EndpointUrlProblem(url)) {
        throw SettingsError(Named(fileName) + ": \"" + key + "\" " +
                            Plugins::Scripts::Dropbox::UrlForMessages(url) + " is refused: " + *problem);
    }
    return TrimmedBaseUrl(url);
}

std::string DocumentPath(const nlohmann::json& settings, const char* key, const char* fallback,
                         const std::string& fileName) {
    std::string path = Member(settings, key, fallback, fileName);
    if (path.empty()) {
        throw SettingsError(Named(fileName) + ": \"" + key +
                            "\" is empty; give the document's path relative to the app folder, such as " +
                            fallback);
    }
    // The local copy goes under the persistent data directory and must stay there.
    size_t start = 0;
    // Compares whole segments between slashes: "a/../b" is refused at its second segment, while
    // "a..b" passes. After a trailing slash `start` equals the size, which gives one empty
    // segment; the step past the end then stops the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            throw SettingsError(Named(fileName) + ": \"" + key + "\" \"" + path +
                                "\" has a \"..\" segment; give a path inside the app folder");
        }
        start = end + 1;
    }
    return path;
}

}  // namespace

AppSettings ParseAppSettings(std::string_view text, const std::string& fileName) {
    // Text saved as UTF-16 has a zero byte in every ASCII character, so such a file gets this
    // plain hint instead of a syntax error.
    if (text.find('\0') != std::string_view::npos) {
        throw SettingsError(Named(fileName) + " holds a NUL byte; save it as plain UTF-8 text");
    }
    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& thrown) {
        const ReaderError error = FindReaderError(text, thrown);
        throw SettingsError(Named(fileName) + " is not valid JSON (near byte " + std::to_string(error.byte) +
                            ", line " + std::to_string(error.line) + ", column " +
                            std::to_string(error.column) + "): " + error.message +
                            "; it must hold one JSON object");
    }
    // An array or a bare number is valid JSON and gets this far; without the check its members
    // would merely look absent.
    if (!settings.is_object()) {
        throw SettingsError(Named(fileName) + " must hold one JSON object, not " + settings.type_name());
    }
    AppSettings result;
    auto& dropbox = result.dropbox;
    // The order of these calls decides which problem is reported when there are several.
    dropbox.AppKey = Required(settings, "AppKey", "the app key of the Dropbox app", fileName);
    dropbox.AppSecret = Required(settings, "AppSecret", "the app secret of the Dropbox app", fileName);
    dropbox.RefreshToken = Member(settings, "RefreshToken", "", fileName);
    dropbox.ApiBaseUrl = BaseUrl(settings, "ApiBaseUrl", "https://api.dropboxapi.com", fileName);
    dropbox.ContentBaseUrl = BaseUrl(settings, "ContentBaseUrl", "https://content.dropboxapi.com", fileName);
    result.ContentJsonPath = DocumentPath(settings, "ContentJsonPath", "content.json", fileName);
    result.GuideJsonPath = DocumentPath(settings, "GuideJsonPath", "guide.json", fileName);
    // The presence test keeps the two cases apart: no member means no extra authorities, an empty
    // one is an error.
    if (settings.contains("CaFile")) {
        std::filesystem::path caFile = Member(settings, "CaFile", "", fileName);
        if (caFile.empty()) {
            throw SettingsError(Named(fileName) +
                                ": \"CaFile\" is empty; give the path of a PEM file of certificate "
                                "authorities, or leave the member out");
        }
        if (caFile.is_relative()) {
            // With "conf/settings.json", "ca.pem" becomes "conf/ca.pem". A bare "settings.json"
            // has no parent folder, so the path stays relative to the working directory.
            caFile = std::filesystem::path(fileName).parent_path() / caFile;
        }
        result.CaFile = caFile.string();
    }
    return result;
}

AppSettings LoadAppSettings(const std::filesystem::path& file) {
    const std::string fileName = file.string();
    std::string text;
    try {
        text = engine::ReadOwnerOnlyFile(file, Named(fileName));
    } catch (const engine::OwnerOnlyReadError& e) {
        using Kind = engine::OwnerOnlyReadError::Kind;
        // Only these two kinds get a hint; for others the reader's own message stands alone.
        std::string hint = e.GetKind() == Kind::CannotOpen        ? "; create it or give its path"
                           : e.GetKind() == Kind::NotARegularFile ? "; give the path of the settings file"
                                                                  : "";
        throw SettingsError(e.what() + hint);
    }
    // `fileName` has to be the real path here, not just a label, because a relative CaFile is
    // resolved against its folder.
    return ParseAppSettings(text, fileName);
}

std::optional<std::string> BrowserSettingsRefusal(const AppSettings& settings, std::string_view pageHost,
                                                  const std::string& fileName) {
    const bool pageOnLoopback = !pageHost.empty() && !Plugins::Scripts::Dropbox::EndpointUrlProblem(
                                                         "http://" + std::string(pageHost));
    for (const auto& [name, url] :
         {std::pair<const char*, const std::string*>{"ApiBaseUrl", &settings.dropbox.ApiBaseUrl},
          {"ContentBaseUrl", &settings.dropbox.ContentBaseUrl}}) {
        if (url->starts_with("http://") && !pageOnLoopback) {
            return Named(fileName) + ": \"" + name +
                   "\" is plain http://, which a page may use only when it comes from a loopback address "
                   "itself (this one comes from " +
                   std::string(pageHost) + "); use an https:// endpoint";
        }
    }
    return std::nullopt;
}
