// Files for tests: a temporary folder, and a tmpfs mount that makes writes fail. No engine in here, so
// every test program (the content server's too) shares them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

// A folder under the system's temporary directory, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }
    // Writes `bytes` to `relative`, creating folders on the way; throws std::runtime_error on failure.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

// A tmpfs mounted over an existing folder for the life of the object, to make writes fail in a way that
// holds for root: read-only, or tiny so that it fills. Mount() returns false with the system's reason when
// the machine does not allow mounting; tests then skip with that reason.
class TmpfsMount {
  public:
    explicit TmpfsMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    // `options` as for mount -o, such as "ro" or "size=64k".
    bool Mount(const std::string& options);
    const std::string& Problem() const { return problem_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace testing_support
