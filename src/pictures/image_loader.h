// The picture loader: a picture's path relative to the app folder becomes a decoded texture, from the
// on-disk cache when the picture is there and from the storage service otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async/cancellation.h"
#include "engine/async/task.h"
#include "engine/gfx/texture.h"

namespace DetailedScreenVTX9 {

// A static service without per-picture state: every call reads the disk or the network anew. The cache
// mirrors the app folder under the persistent data directory and holds each picture's downloaded bytes
// unchanged; a file once written is used for as long as it exists. Cache writes are atomic, so a
// cancelled or failed write leaves no short file to be taken for a picture later. Main thread only.
class ImageLoaderVTX9 {
  public:
    ImageLoaderVTX9() = delete;

    // The texture of the picture at `relativePathVTX9`; the caller owns it. Ends as cancelled
    // (engine::OperationCancelled) when the token's cancellation is seen at one of the load's four
    // waiting points: the download poll, the cache read, the pause before the cache write, the write.
    // Ends with std::invalid_argument, before touching disk or network, for a path that would leave the
    // persistent data directory; with std::runtime_error when the download fails (the request error is
    // logged); with engine::IoError when the cache cannot be read or written.
    static engine::Task<std::unique_ptr<engine::Texture>> GetImageVTX9(std::string relativePathVTX9,
                                                                       engine::CancellationToken token);

    // The persistent data directory followed by "/". Computed from the engine's file system the first
    // time a load needs it and kept from then on. Throws std::logic_error when the engine has no
    // persistent data path, or when it now names another directory than the kept one.
    static const std::string& PersistentDataPathVTX9();

    // Forgets the kept directory, as it is before a fresh start's first load: the next load computes it
    // again from the current engine. A new load of the catalog scene after a failed start-up calls it.
    static void ForgetPersistentDataPathVTX9();
    // TEST HOOK, not for the player: the same, for tests that give each case a data directory of its own
    // (they call it in set-up).
    static void ForgetPersistentDataPathForTestsVTX9() { ForgetPersistentDataPathVTX9(); }

  private:
    // Cache hit: read and decode. Cache miss: download, decode, pause, write, then hand out.
    static engine::Task<std::unique_ptr<engine::Texture>> LoadAndCompressTextureVTX9(
        std::string relativePath, engine::CancellationToken token, std::string fullLocalPathVTX9);

    // The response body, or none after an HTTP failure (logged here).
    static engine::Task<std::optional<std::vector<uint8_t>>> DownloadPreviewImageVTX9(
        std::string imageRelativePath, engine::CancellationToken token);

    static std::optional<std::string> _persistentDataPathVTX9;
};

}  // namespace DetailedScreenVTX9
