/*
 * Turns a requested path into a file on disk and supplies that file's bytes and hash.
 * ResolveInFolder walks the path segment by segment, looking each name up in the directory reached
 * so far, and only then canonicalizes the result and compares it with the root, so a symbolic link
 * is judged by where it ends. The canonical path it returns suits both ReadWholeFile, which loads
 * everything, and OpenFile::Open, which allows reads in pieces. Both ContentHash overloads cut
 * their input at the same 4 MiB boundaries, so they agree on the same bytes.
 */
#include "app_folder.h"

#include "secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

namespace contentserver {
namespace fs = std::filesystem;

namespace {

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// For "/a//b" the pieces are [0,0), [1,2), [3,3) and [4,5); the two empty ones fail `end > start`,
// which leaves "a" and "b". The views point into `path`, so its text must outlive them.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            segments.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

// The entry of `dir` called `name`, or else, when `match` allows it, the first (in name order) that equals
// it ignoring ASCII case.
std::optional<std::string> FindEntry(const fs::path& dir, std::string_view name, NameMatch match) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as the
    // exact match. ResolveInFolder then fails on it in fs::canonical.
    if (fs::exists(fs::symlink_status(dir / name, ec))) {
        return std::string(name);
    }
    if (match == NameMatch::Exact) {
        return std::nullopt;
    }
    const std::string wanted = AsciiLower(name);
    std::optional<std::string> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        // Directory order is unspecified, so the smallest name is kept to give the same answer on
        // each run: for "a.png", "A.PNG" beats "A.png" because 'P' sorts before 'p'.
        if (AsciiLower(candidate) == wanted && (!found || candidate < *found)) {
            found = std::move(candidate);
        }
    }
    return found;
}

// The root itself counts as inside, since the mismatch then also stops at the root's end.
bool IsInside(const fs::path& root, const fs::path& path) {
    // Element by element: "/srv/app2" is not inside "/srv/app".
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

}  // namespace

std::optional<std::string> DecodePathArgument(std::string_view header) {
    // The service takes only ASCII in this header; anything else must arrive \u-escaped.
    if (std::any_of(header.begin(), header.end(),
                    [](char c) { return c == '\0' || static_cast<unsigned char>(c) >= 0x7f; })) {
        return std::nullopt;
    }
    // With exceptions turned off, a parse failure gives a discarded value, which is not an object
    // and so is refused by the next check.
    const nlohmann::json arg = nlohmann::json::parse(header, nullptr, false);
    if (!arg.is_object()) {
        return std::nullopt;
    }
    const auto path = arg.find("path");
    if (path == arg.end() || !path->is_string()) {
        return std::nullopt;
    }
    return path->get<std::string>();
}

// On failure `kind` stays NotFound while pathDisplay may already hold the segments matched so far,
// so read `kind` first.
ResolvedPath ResolveInFolder(const fs::path& root, std::string_view argPath, NameMatch match) {
    ResolvedPath result;
    fs::path current = root;
    for (std::string_view segment : Segments(argPath)) {
        if (segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos) {
            return result;
        }
        std::error_code ec;
        if (!fs::is_directory(current, ec)) {
            return result;
        }
        const std::optional<std::string> name = FindEntry(current, segment, match);
        if (!name) {
            return result;
        }
        current /= *name;
        result.pathDisplay += "/" + *name;
    }
    std::error_code ec;
    const fs::path canonical = fs::canonical(current, ec);
    if (ec || !IsInside(root, canonical)) {
        return result;
    }
    const fs::file_status status = fs::status(canonical, ec);
    if (ec) {
        return result;
    }
    // Sockets, devices and other special files match neither branch and stay NotFound.
    if (fs::is_directory(status)) {
        result.kind = ResolvedPath::Kind::Folder;
        // No segments were left, as for "" or "//", so the path names the root.
        if (result.pathDisplay.empty()) {
            result.pathDisplay = "/";
        }
    } else if (fs::is_regular_file(status)) {
        result.kind = ResolvedPath::Kind::File;
        result.file = canonical;
    }
    return result;
}

// The size is taken first and the read must fill it: a file that shrinks in between gives none,
// and one that grows is cut at the earlier size. An empty file gives an empty string.
std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!in || ec) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return std::nullopt;
    }
    return bytes;
}

OpenFile::~OpenFile() {
    ::close(fd_);
}

std::shared_ptr<const OpenFile> OpenFile::Open(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    // The check runs on the open descriptor, not the path, so type and size belong to the very
    // file that will be read, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const OpenFile>(new OpenFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

// pread takes its offset as an argument and leaves the descriptor's own position alone, which is
// what lets threads share one OpenFile. Short reads are continued; 0 means end of file and fails.
// After a false, `out` may be partly overwritten.
bool OpenFile::ReadAt(std::uint64_t offset, char* out, std::size_t size) const {
    while (size > 0) {
        const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

constexpr std::size_t kHashBlock = 4 * 1024 * 1024;

std::string HashOfDigests(const std::string& digests) {
    const Sha256Digest whole = Sha256(digests);
    return LowerHex(whole.data(), whole.size());
}

void AppendDigest(std::string& digests, std::string_view block) {
    const Sha256Digest digest = Sha256(block);
    digests.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

// 5 MiB of input gives two digests, one for 4 MiB and one for the last 1 MiB, and the result
// hashes those 64 bytes. Empty input has no blocks, so the result is the hash of an empty string.
std::string ContentHash(std::string_view bytes) {
    std::string digests;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kHashBlock) {
        AppendDigest(digests, bytes.substr(offset, kHashBlock));
    }
    return HashOfDigests(digests);
}

std::optional<std::string> ContentHash(const OpenFile& file) {
    // Each 4 MiB block is hashed as it is read, in small reads: the pass costs a read's memory.
    constexpr std::size_t kRead = 256 * 1024;
    std::string digests;
    std::string piece(kRead, '\0');
    Sha256Stream block;
    for (std::uint64_t offset = 0; offset < file.Size();) {
        // The end of the block holding `offset`, capped at the file's end. In a 5 MiB file, offset
        // 4.25 MiB rounds down to 4 MiB, plus 4 MiB is 8 MiB, capped to 5 MiB. Reads stop there,
        // so none spans two blocks.
        const std::uint64_t blockEnd =
            std::min<std::uint64_t>(offset - offset % kHashBlock + kHashBlock, file.Size());
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kRead, blockEnd - offset));
        if (!file.ReadAt(offset, piece.data(), size)) {
            return std::nullopt;
        }
        block.Add(std::string_view(piece.data(), size));
        offset += size;
        // The last, shorter block also ends here because blockEnd is capped at the size. The same
        // `block` object then takes the next block, so this relies on Finish leaving it ready to
        // start over.
        if (offset == blockEnd) {
            const Sha256Digest digest = block.Finish();
            digests.append(reinterpret_cast<const char*>(digest.data()), digest.size());
        }
    }
    return HashOfDigests(digests);
}

}  // namespace contentserver
