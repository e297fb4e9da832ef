// Reading a file that holds secrets: only when group and others have no access to it.
//
// The file is opened first and its mode checked on the open descriptor, so the file checked is the
// file read (no swap between a check by path and the read). It must be a regular file with no group or
// other permission bits; its whole content is returned. Any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace engine {

class OwnerOnlyReadError : public std::runtime_error {
  public:
    enum class Kind { CannotOpen, NotARegularFile, OthersMayAccess, CannotRead };
    OwnerOnlyReadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind GetKind() const { return kind_; }

  private:
    Kind kind_;
};

// The file's content. `name` is how messages name the file; a file that group or others may access is
// refused with the chmod 600 that fixes it. Throws OwnerOnlyReadError.
std::string ReadOwnerOnlyFile(const std::filesystem::path& file, const std::string& name);

}  // namespace engine
