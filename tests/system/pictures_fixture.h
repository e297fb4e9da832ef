// The pictures' tests: the content-server fixture with a token, a fresh picture cache per case, real PNG
// bytes, and frame loops that can hold the virtual clock still while real I/O finishes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/async/task.h"
#include "engine/gfx/image_decoder.h"
#include "engine/gfx/png_write.h"
#include "engine/net/http_client.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/pictures/image_loader.h"
#include "tests/system/content_server_fixture.h"

namespace picturestest {

namespace fs = std::filesystem;

// A 3 x 2 picture with a different colour in every pixel, as PNG bytes.
inline std::string ThreeByTwoPng() {
    static const std::vector<uint8_t> rgba = {
        255, 0,  0,  255, 0,   255, 0,  255, 0, 0, 255, 255,  //
        10,  20, 30, 255, 200, 100, 50, 128, 0, 0, 0,   0,
    };
    testing_support::TempDir dir;
    std::string path = dir / "p.png", error;
    if (!engine::WritePngFile(path, 3, 2, rgba, error)) {
        ADD_FAILURE() << error;
    }
    return systemtest::ReadFile(path);
}

inline std::vector<uint8_t> ThreeByTwoPixels() {
    return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255, 200, 100, 50, 128, 0, 0, 0, 0};
}

class PicturesTest : public systemtest::ContentServerTest {
  protected:
    void SetUp() override {
        // Each case has a data folder of its own.
        DetailedScreenVTX9::ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9();
        png_ = ThreeByTwoPng();
    }

    // Starts the server on what the app folder holds now and obtains a token.
    void StartWithToken() {
        StartServer();
        engine::Task<void> init = Plugins::Scripts::Dropbox::DropboxHelper::Initialize();
        ASSERT_TRUE(t_.RunUntil([&] { return init.IsDone(); }));
        init.Result();
        NoteToken();
    }

    template <class T>
    bool Finish(const engine::Task<T>& task) {
        return t_.RunUntil([&] { return task.IsDone(); });
    }

    // Runs frames without moving the virtual clock until `condition` holds: delays cannot elapse while
    // the test waits for the network or the disk.
    bool RunFrozenUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds realTimeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + realTimeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "condition not reached within " << realTimeout.count() << " ms of real time";
                return false;
            }
            t_->GetQueue().WaitForWork(std::chrono::milliseconds(5));
            t_->Step();
        }
        return true;
    }

    // Waits, running no frame, until the HTTP worker has posted every response: each request then turns
    // done in the next frame's queue drain, before that frame's poll.
    bool ResponsesPosted() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (t_->GetHttp().ActiveTransfers() != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the HTTP worker still has transfers after 20 s";
                return false;
            }
            t_->GetQueue().WaitForWork(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Runs frames, the clock held still, until every decode has come back from its worker: a picture
    // is decoded off the frame, and the pause before the cache write starts only then.
    bool DecodesBack() {
        return RunFrozenUntil([&] { return engine::ImageDecoder::Current().InFlight() == 0; });
    }

    void Advance(std::chrono::milliseconds by) {
        t_.Clock().Advance(by);
        t_->Step();
    }

    fs::path Cached(const std::string& relativePath) const { return data_.Path() / relativePath; }
    size_t Downloads(const std::string& relativePath) const {
        return server_->DownloadsSeen("/" + relativePath);
    }
    size_t AllDownloads() const { return server_->RequestsSeen("/2/files/download"); }

    // Every file under the data folder, relative to it.
    std::vector<std::string> DataFiles() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(data_.Path())) {
            if (entry.is_regular_file()) {
                out.push_back(fs::relative(entry.path(), data_.Path()).string());
            }
        }
        return out;
    }

    size_t Count(engine::LogLevel level, const std::string& prefix) const {
        size_t n = 0;
        for (const auto& r : logs().records) {
            n += r.level == level && r.message.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    std::string png_;
};

}  // namespace picturestest
