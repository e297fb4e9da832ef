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
#include <memory>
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

// A file opened to be served in pieces, so that none is ever held whole: a download of any size costs
// the server a piece's memory. Its size is the one it had when opened; reads of it from several threads
// at once are fine.
class OpenFile {
  public:
    // None when the file cannot be opened for reading.
    static std::shared_ptr<const OpenFile> Open(const std::filesystem::path& file);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::uint64_t Size() const { return size_; }
    // Reads exactly `size` bytes from `offset`; false when they cannot be read (the file shrank meanwhile,
    // or an error).
    bool ReadAt(std::uint64_t offset, char* out, std::size_t size) const;

  private:
    OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// The storage service's content hash: SHA-256 of every 4 MiB block, then SHA-256 of the digests put
// together, in lowercase hex.
std::string ContentHash(std::string_view bytes);
// The same of an opened file, read a block at a time; none when it cannot be read.
std::optional<std::string> ContentHash(const OpenFile& file);

}  // namespace contentserver
