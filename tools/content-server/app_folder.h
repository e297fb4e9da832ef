// Maps a download's path argument, or a site file's request path, onto a file of a served folder, never
// outside it.
//
// The argument is split on '/' and empty segments are skipped, so "/a//b" and "//a/b" name "/a/b" (the
// player prefixes every relative path with '/', so a path that already starts with one arrives
// doubled). "." and ".." segments are refused, and whatever the name resolves to, symbolic links
// included, must lie inside the folder. Like the storage service, names of the app folder match without
// regard to ASCII letter case when no exact match exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace contentserver {

struct ResolvedPath {
    enum class Kind { File, Folder, NotFound };
    Kind kind = Kind::NotFound;
    std::filesystem::path file;  // canonical, for Kind::File
    std::string pathDisplay;     // "/images/a.png", with the names as they are on disk
};

// The "path" member of a download's "Dropbox-API-Arg" header, or none when the header is not a JSON
// object of printable ASCII with a string "path".
std::optional<std::string> DecodePathArgument(std::string_view header);

enum class NameMatch {
    Exact,
    ExactOrIgnoringCase,  // as the storage service matches
};

// `root` must be canonical.
ResolvedPath ResolveInFolder(const std::filesystem::path& root, std::string_view argPath,
                             NameMatch match = NameMatch::ExactOrIgnoringCase);

// The whole file, or none when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// The storage service's content hash: SHA-256 of every 4 MiB block, then SHA-256 of the digests put
// together, in lowercase hex.
std::string ContentHash(std::string_view bytes);

}  // namespace contentserver
