// The settings file: the storage service's credentials, its endpoints and the two document paths.
//
// One JSON object with the members AppKey, AppSecret, RefreshToken, ApiBaseUrl (default
// https://api.dropboxapi.com), ContentBaseUrl (default https://content.dropboxapi.com), ContentJsonPath
// (default content.json), GuideJsonPath (default guide.json) and CaFile (none by default: a PEM file of
// certificate authorities trusted beside the system's, such as the one of a local HTTPS content server;
// a relative path is taken from the settings file's folder); other members are ignored. It holds
// secrets, so a file that group or others may read is refused, as ssh refuses such a private key, and
// no error message quotes a secret or the file's text.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "src/dropbox/dropbox_helper.h"

class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct AppSettings {
    // AppKey, AppSecret, RefreshToken and the two endpoint base URLs (without trailing slashes).
    Plugins::Scripts::Dropbox::DropboxSettings dropbox;
    // The documents, relative to the app folder and to the persistent data directory.
    std::string ContentJsonPath = "content.json";
    std::string GuideJsonPath = "guide.json";
    // Certificate authorities trusted beside the system's; empty for none.
    std::string CaFile;
};

// Reads and checks the file. Throws SettingsError, naming the file and the member and saying how to
// fix it: for a file that cannot be read or that group or others may access (chmod 600 fixes it), text
// that is not one JSON object, a member that is not a string, a missing or empty AppKey or AppSecret, an
// endpoint that is not https:// (http:// only for a loopback host), or an empty document path or one with
// a ".." segment. A missing or empty RefreshToken is allowed here: DropboxHelper reports it at start.
AppSettings LoadAppSettings(const std::filesystem::path& file);

// The same checks on a text already read, without the file mode check; `fileName` names it in messages.
AppSettings ParseAppSettings(std::string_view text, const std::string& fileName);

// What a browser refuses beyond ParseAppSettings, for a page loaded from `pageHost` (location.host: a
// host and maybe a port): a plain http:// endpoint unless the page itself comes from a loopback address
// (a page from the network must not reach back into a loopback service in the clear). The reason,
// naming `fileName` and the member, or none.
std::optional<std::string> BrowserSettingsRefusal(const AppSettings& settings, std::string_view pageHost,
                                                  const std::string& fileName);
