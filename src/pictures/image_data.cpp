// The behaviour of the picture records: shared loads, release, end of life.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "src/catalog/data_model_with_image.h"
#include "src/pictures/image_loader.h"

namespace DetailedScreenVTX9 {

namespace {

using Record = DataModelWithImageVTX9::ImageDataVTX9;

std::out_of_range IndexError(int32_t index, size_t count) {
    std::string has = count == 0
                          ? "the item has no pictures"
                          : "the item has " + std::to_string(count) + " picture" + (count == 1 ? "" : "s") +
                                " (indices 0 to " + std::to_string(count - 1) + ")";
    return std::out_of_range("picture index " + std::to_string(index) + " is out of range: " + has);
}

template <class Records>
auto& RecordAt(Records& records, int32_t index) {
    size_t count = records ? records->size() : 0;
    if (index < 0 || static_cast<size_t>(index) >= count) {
        throw IndexError(index, count);
    }
    return (*records)[static_cast<size_t>(index)];
}

}  // namespace

// The records live in a vector that is built once and never resized, so in the running system they do
// not move; a move is made safe all the same, by pointing a pending load's cell at the new place.
Record::ImageDataVTX9(ImageDataVTX9&& other) noexcept
    : PicturePathVTX9(std::move(other.PicturePathVTX9)),
      RawTextureVTX9(std::move(other.RawTextureVTX9)),
      downloadImageTaskVTX9(std::move(other.downloadImageTaskVTX9)),
      ctsVTX9(std::move(other.ctsVTX9)),
      selfVTX9(std::move(other.selfVTX9)) {
    if (selfVTX9) {
        *selfVTX9 = this;
    }
}

Record& Record::operator=(ImageDataVTX9&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // The record being replaced ends its life here.
    try {
        UnloadImageVTX9();
    } catch (...) {
    }
    if (selfVTX9) {
        *selfVTX9 = nullptr;
    }
    PicturePathVTX9 = std::move(other.PicturePathVTX9);
    RawTextureVTX9 = std::move(other.RawTextureVTX9);
    downloadImageTaskVTX9 = std::move(other.downloadImageTaskVTX9);
    ctsVTX9 = std::move(other.ctsVTX9);
    selfVTX9 = std::move(other.selfVTX9);
    if (selfVTX9) {
        *selfVTX9 = this;
    }
    return *this;
}

Record::~ImageDataVTX9() {
    // Finish the destruction even if the release fails.
    try {
        UnloadImageVTX9();
    } catch (...) {
        if (engine::Log* log = engine::Log::TryCurrent()) {
            log->Error("VTX9: releasing the picture record failed: " +
                       engine::DescribeError(std::current_exception()));
        }
    }
    // A pending load outlives the record: it sees none here and completes with none.
    if (selfVTX9) {
        *selfVTX9 = nullptr;
    }
}

engine::Task<engine::WeakRef<engine::Texture>> Record::LoadImageVTX9() {
    if (!downloadImageTaskVTX9.IsValid() || downloadImageTaskVTX9.IsDone()) {
        downloadImageTaskVTX9 = LoadImageInternalVTX9();
    }
    // `this` is not used after the wait: the record may have moved or gone by then.
    engine::Task<engine::WeakRef<engine::Texture>> shared = downloadImageTaskVTX9;
    // Every caller of a pending load waits on this one task: read its value, never move it out.
    const engine::WeakRef<engine::Texture>& texture = co_await shared;
    co_return texture;
}

engine::Task<engine::WeakRef<engine::Texture>> Record::LoadImageInternalVTX9() {
    // Only this step touches `this`; after each wait the record is found again through `self`.
    if (!selfVTX9) {
        selfVTX9 = std::make_shared<ImageDataVTX9*>(this);
    }
    std::shared_ptr<ImageDataVTX9*> self = selfVTX9;
    // A fresh source per load: a release before this load started does not cancel it.
    ctsVTX9 = std::make_unique<engine::CancellationSource>();
    engine::CancellationToken token = ctsVTX9->Token();
    std::string path = PicturePathVTX9.value_or(std::string());

    std::exception_ptr failure;
    try {
        engine::Task<std::unique_ptr<engine::Texture>> image = ImageLoaderVTX9::GetImageVTX9(path, token);
        std::unique_ptr<engine::Texture> texture = co_await image;
        if (ImageDataVTX9* record = *self) {
            record->RawTextureVTX9 = std::move(texture);
        }
    } catch (const engine::OperationCancelled&) {
        engine::Log::Current().Warning("VTX9: Catch:  " + engine::DescribeError(std::current_exception()));
    } catch (...) {
        failure = std::current_exception();
    }
    ImageDataVTX9* record = *self;
    if (record) {
        record->ctsVTX9.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return record ? record->RawTextureRefVTX9() : engine::WeakRef<engine::Texture>();
}

void Record::UnloadImageVTX9() {
    if (ctsVTX9) {
        ctsVTX9->Cancel();
    }
    RawTextureVTX9.reset();
}

int32_t DataModelWithImageVTX9::CountOfPicturesVTX9() const {
    return imagesDataVTX9 ? static_cast<int32_t>(imagesDataVTX9->size()) : 0;
}

engine::WeakRef<engine::Texture> DataModelWithImageVTX9::GetTexture(int32_t index) const {
    return RecordAt(imagesDataVTX9, index).RawTextureRefVTX9();
}

engine::Task<engine::WeakRef<engine::Texture>> DataModelWithImageVTX9::LoadImageVTX9(int32_t index) {
    // `this` is not used after the wait.
    engine::Task<engine::WeakRef<engine::Texture>> load = RecordAt(imagesDataVTX9, index).LoadImageVTX9();
    co_return co_await load;
}

void DataModelWithImageVTX9::UnloadAllImagesVTX9() {
    if (!imagesDataVTX9) {
        return;
    }
    for (ImageDataVTX9& record : *imagesDataVTX9) {
        record.UnloadImageVTX9();
    }
}

}  // namespace DetailedScreenVTX9
