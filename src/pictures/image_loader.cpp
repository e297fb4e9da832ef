#include "src/pictures/image_loader.h"

#include <chrono>
#include <span>
#include <stdexcept>
#include <utility>

#include "engine/async/routine.h"
#include "engine/core/log.h"
#include "engine/gfx/image_decoder.h"
#include "engine/io/file_system.h"
#include "engine/net/http_request.h"
#include "engine/net/http_wait.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/pictures/picture_path.h"

namespace DetailedScreenVTX9 {

namespace {

using Plugins::Scripts::Dropbox::DropboxHelper;

// Between decoding a downloaded picture and writing it to the cache.
constexpr std::chrono::milliseconds kPauseBeforeCacheWrite{35};

// A fresh 2 x 2 texture with the picture decoded into it, off the frame. A failed decode is not an error
// here: the texture keeps what the decoder left (the decoder logs why). The decode is no cancellation
// point. The texture can read its picture again from the cache file, which exists by the time the
// texture is handed out, so its processor-readable copy is made on demand.
engine::Task<std::unique_ptr<engine::Texture>> MakeTexture(std::shared_ptr<std::vector<uint8_t>> bytes,
                                                           std::string relativePath,
                                                           std::string fullLocalPath) {
    auto texture = std::make_unique<engine::Texture>(2, 2);
    texture->SetName(relativePath);
    engine::Task<bool> decode = engine::ImageDecoder::Current().DecodeAsync(*texture, std::move(bytes));
    co_await decode;
    texture->SetFilter(engine::FilterMode::Point);
    texture->SetEncodedSource(
        [path = std::move(fullLocalPath)] { return engine::FileSystem::Current().ReadAllBytesAsync(path); });
    co_return texture;
}

std::string ParentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> ImageLoaderVTX9::_persistentDataPathVTX9;

const std::string& ImageLoaderVTX9::PersistentDataPathVTX9() {
    const std::string& current = engine::FileSystem::Current().RequirePersistentDataPath("the picture cache");
    if (!_persistentDataPathVTX9) {
        _persistentDataPathVTX9 = current + "/";
    } else if (*_persistentDataPathVTX9 != current + "/") {
        throw std::logic_error("the picture cache lives in " + *_persistentDataPathVTX9 +
                               " but the persistent data path is now " + current +
                               ": set it once, before the first picture is loaded (tests call "
                               "ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9() in set-up)");
    }
    return *_persistentDataPathVTX9;
}

void ImageLoaderVTX9::ForgetPersistentDataPathVTX9() {
    _persistentDataPathVTX9.reset();
}

engine::Task<std::unique_ptr<engine::Texture>> ImageLoaderVTX9::GetImageVTX9(
    std::string relativePathVTX9, engine::CancellationToken token) {
    // Catalog paths are outside input: refuse one that would leave the data directory before any
    // network or disk access.
    if (auto problem = PicturePathProblemVTX9(relativePathVTX9)) {
        std::string what = "VTX9: Picture path refused: " + QuotedPathVTX9(relativePathVTX9) + " (" +
                           *problem + "); picture paths are relative to the app folder";
        engine::Log::Current().Error(what);
        throw std::invalid_argument(what);
    }
    std::string fullLocalPath = PersistentDataPathVTX9() + relativePathVTX9;
    engine::Task<std::unique_ptr<engine::Texture>> load =
        LoadAndCompressTextureVTX9(std::move(relativePathVTX9), std::move(token), std::move(fullLocalPath));
    co_return co_await load;
}

engine::Task<std::unique_ptr<engine::Texture>> ImageLoaderVTX9::LoadAndCompressTextureVTX9(
    std::string relativePath, engine::CancellationToken token, std::string fullLocalPathVTX9) {
    engine::FileSystem& files = engine::FileSystem::Current();
    // A leftover temporary file of an interrupted write is never a picture, even if a path names it.
    if (engine::FileSystem::FileExists(fullLocalPathVTX9) &&
        !engine::FileSystem::IsTemporaryName(fullLocalPathVTX9)) {
        engine::Task<std::vector<uint8_t>> read = files.ReadAllBytesAsync(fullLocalPathVTX9, token);
        auto cached = std::make_shared<std::vector<uint8_t>>(co_await read);
        engine::Task<std::unique_ptr<engine::Texture>> made =
            MakeTexture(std::move(cached), relativePath, fullLocalPathVTX9);
        co_return co_await made;
    }

    engine::Task<std::optional<std::vector<uint8_t>>> download =
        DownloadPreviewImageVTX9(relativePath, token);
    std::optional<std::vector<uint8_t>> downloaded = co_await download;
    if (!downloaded) {
        throw std::runtime_error("VTX9: picture " + QuotedPathVTX9(relativePath) +
                                 " was not downloaded (the request error is in the log)");
    }
    auto body = std::make_shared<std::vector<uint8_t>>(std::move(*downloaded));
    downloaded.reset();
    engine::Task<std::unique_ptr<engine::Texture>> made = MakeTexture(body, relativePath, fullLocalPathVTX9);
    std::unique_ptr<engine::Texture> texture = co_await made;

    engine::Task<void> pause = engine::Delay(kPauseBeforeCacheWrite, token);
    co_await pause;
    engine::FileSystem::CreateDirectories(ParentFolder(fullLocalPathVTX9));
    // Atomic: a write that is cancelled or fails leaves the old file or none, never a short one. The
    // decoder let go of the body before the texture came back, so it is moved, not copied.
    engine::Task<void> write = files.WriteAllBytesAsync(fullLocalPathVTX9, std::move(*body), token);
    body.reset();
    co_await write;
    co_return texture;
}

engine::Task<std::optional<std::vector<uint8_t>>> ImageLoaderVTX9::DownloadPreviewImageVTX9(
    std::string imageRelativePath, engine::CancellationToken token) {
    // Released when this frame ends, in every outcome; an unfinished transfer is aborted then.
    std::unique_ptr<engine::HttpRequest> request =
        DropboxHelper::GetRequestForFileDownload(imageRelativePath);
    co_await engine::SendAndWait(*request, token);
    if (request->Result() == engine::HttpResult::Success) {
        co_return request->Bytes().ToVector();
    }
    engine::Log::Current().Error("VTX9: Request error. URL: " + request->Url() +
                                 " .Error: " + request->Error());
    co_return std::nullopt;
}

}  // namespace DetailedScreenVTX9
