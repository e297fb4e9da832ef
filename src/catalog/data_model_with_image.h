// The base of every catalog item: its ordered picture records.
//
// A record per picture path, built once right after the catalog is parsed and never replaced, so a
// pointer to a record stays valid for as long as its item lives. A record owns its decoded texture (views
// hold engine::WeakRef<engine::Texture>, which reads as none once the texture is destroyed), the task of its
// latest load and the cancellation source of the load in progress. Loading, sharing a pending load and
// releasing are the pictures module's (src/pictures/). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/async/cancellation.h"
#include "engine/async/task.h"
#include "engine/core/object.h"
#include "engine/gfx/texture.h"

namespace DetailedScreenVTX9 {

class DataModelWithImageVTX9 {
  public:
    class ImageDataVTX9 {
      public:
        // A record for one picture path (none when the item names no picture), with a fresh source.
        explicit ImageDataVTX9(std::optional<std::string> picturePath = std::nullopt);
        // Moves keep a pending load attached: it finds its record again after every wait. Defined in
        // src/pictures/image_data.cpp.
        ImageDataVTX9(ImageDataVTX9&& other) noexcept;
        ImageDataVTX9& operator=(ImageDataVTX9&& other) noexcept;
        // Releases first (UnloadImageVTX9); a pending load then completes with none.
        ~ImageDataVTX9();

        // The picture's path relative to the app folder, as the picture loader takes it.
        std::optional<std::string> PicturePathVTX9;
        // The decoded picture once loaded; this record is its only owner.
        std::unique_ptr<engine::Texture> RawTextureVTX9;
        // What views hold: none when nothing is loaded or the texture has been destroyed.
        engine::WeakRef<engine::Texture> RawTextureRefVTX9() const {
            return engine::WeakRef<engine::Texture>(RawTextureVTX9.get());
        }

      private:
        friend class DataModelWithImageVTX9;

        // The task of the most recent load; empty (not valid) before the first one.
        engine::Task<engine::WeakRef<engine::Texture>> downloadImageTaskVTX9;
        // The source of the load in progress; a fresh one on creation, none once a load has ended.
        std::unique_ptr<engine::CancellationSource> ctsVTX9 = std::make_unique<engine::CancellationSource>();

        // The pictures module's load and release operations (src/pictures/image_data.cpp).
      public:
        // The pending load if there is one, else a new load; completes with the texture held at its end
        // (none after a release), or ends with the load's error. Callers check RawTextureVTX9 first.
        engine::Task<engine::WeakRef<engine::Texture>> LoadImageVTX9();
        // Cancels a pending load (it ends at its next waiting point) and destroys the held texture.
        void UnloadImageVTX9();

      private:
        engine::Task<engine::WeakRef<engine::Texture>> LoadImageInternalVTX9();
        // Where a pending load finds this record after a wait: follows moves, none once it is destroyed.
        // Made by the first load.
        std::shared_ptr<ImageDataVTX9*> selfVTX9;
    };

    // The number of picture records (0 before they are built).
    int32_t CountOfPicturesVTX9() const;
    // The texture held by record `index`, none when it is not loaded. Throws std::out_of_range.
    engine::WeakRef<engine::Texture> GetTexture(int32_t index) const;
    // Waits for LoadImageVTX9 of record `index`; an index outside the records ends it with
    // std::out_of_range.
    engine::Task<engine::WeakRef<engine::Texture>> LoadImageVTX9(int32_t index);
    // UnloadImageVTX9 on every record, first to last.
    void UnloadAllImagesVTX9();

    // None until the item's pictures are built; then one record per picture, in picture order.
    const std::optional<std::vector<ImageDataVTX9>>& ImagesDataVTX9() const { return imagesDataVTX9; }

  protected:
    DataModelWithImageVTX9() = default;
    DataModelWithImageVTX9(DataModelWithImageVTX9&&) noexcept = default;
    DataModelWithImageVTX9& operator=(DataModelWithImageVTX9&&) noexcept = default;
    ~DataModelWithImageVTX9() = default;

    // Builds the picture records, one per path, in order. Built once: a second call is refused with
    // std::logic_error, since views may already point into the records.
    void InitPicturesVTX9(std::span<const std::optional<std::string>> listOfPicturePaths);

  private:
    std::optional<std::vector<ImageDataVTX9>> imagesDataVTX9;
};

}  // namespace DetailedScreenVTX9
