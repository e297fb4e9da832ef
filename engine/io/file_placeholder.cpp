// Placeholder until the file workers land; replaced by the real implementation.
#include "engine/core/main_queue.h"
#include "engine/io/file_system.h"

namespace engine {
namespace detail {
struct FileWorkers {};
}  // namespace detail
FileSystem::FileSystem(MainQueue&) {}
FileSystem::~FileSystem() = default;
}  // namespace engine
