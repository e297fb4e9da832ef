// Pictures: preview pictures of catalog items, from the storage service through an on-disk cache into
// textures, and the view that shows them with a spinning indicator.
//
// ImageLoaderVTX9 is a static service that keeps nothing per picture, only the cache's directory once
// it is known: cache first (the cache mirrors the app folder under the persistent data directory),
// download otherwise, then decode, pause 35 ms and write the cache atomically before handing the
// texture out. The picture records of every item (ImageDataVTX9, declared with the catalog records in
// src/catalog/data_model_with_image.h, behaviour in image_data.cpp) own the textures, share a pending
// load among all callers and cancel it on release; a pending load finds its record again after every
// wait, so a record that moves or dies meanwhile is never touched through a stale pointer.
// DetailedScreenImageVTX9 shows one picture of one item and PreloaderVTX9 spins its indicator.
// Everything runs on the main thread; only the HTTP transfer, the file reads and writes and the decoding
// of the pictures run on the engine's workers, and their continuations come back through the main queue.
// A texture keeps its pixels at most as wide as the screen, and the renderer's copy only once drawn; its
// processor-readable copy is decoded again from the cache file on demand. Views refer to textures
// by engine::WeakRef, which reads as none once the record has destroyed the texture.
#pragma once

#include "src/catalog/data_model_with_image.h"
#include "src/pictures/detailed_screen_image.h"
#include "src/pictures/image_loader.h"
#include "src/pictures/preloader.h"
