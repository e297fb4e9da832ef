// The "Dropbox-API-Arg" header of a download: {"path": "/<relative path>"}.
#pragma once

#include <string>
#include <string_view>

namespace Plugins::Scripts::Dropbox {

// The header text for a path relative to the app folder. A slash goes in front of the path as it is
// (one that already starts with a slash gets a second one); nothing else about the path changes. The
// path is JSON-escaped so that the text is always valid JSON that is safe in an HTTP header: `"` and `\`
// get a backslash, and every character outside printable ASCII (controls, DEL and everything from
// U+0080 on) is written as \uXXXX, with a surrogate pair beyond U+FFFF. A byte that is not part of valid
// UTF-8 is written as \ufffd. A path that needs none of this is copied byte for byte.
std::string BuildDropboxApiArg(std::string_view relativePathToFile);

}  // namespace Plugins::Scripts::Dropbox
