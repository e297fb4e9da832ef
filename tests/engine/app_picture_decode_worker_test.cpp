// Pictures decoded off the frame by the engine's image decoder on real worker threads, drawn by the
// offscreen renderer: the pixels kept behind a texture, their release once drawn, and their return.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "engine/async/task.h"
#include "engine/core/object.h"
#include "engine/gfx/image_decoder.h"
#include "engine/gfx/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui_system.h"
#include "tests/support/harness.h"
#include "tests/support/held_job_runner.h"
#include "tests/support/image_encode.h"
#include "tests/support/ui_place.h"

namespace {

using engine::ImageDecoder;
using engine::Texture;
using Rgb = std::array<int, 3>;

// Half the width of the 400-column test picture, so a decode limited to the screen has to shrink
// it.
constexpr int kScreenWidth = 200;
constexpr int kScreenHeight = 300;

// 400 x 100, four bands of 100 columns: red, green, blue, white; the screen keeps half of each.
std::vector<uint8_t> BandPixels() {
    static constexpr Rgb kBands[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<uint8_t> rgba(400 * 100 * 4);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 400; ++x) {
            // Rows lie one after another, four bytes to a pixel: x = 150, y = 1 starts at byte
            // (400 + 150) * 4 = 2200 and, as 150 / 100 is 1, is green.
            uint8_t* p = &rgba[(static_cast<size_t>(y) * 400 + x) * 4];
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<uint8_t>(kBands[x / 100][c]);
            }
            p[3] = 255;
        }
    }
    return rgba;
}

// Wraps bytes already at hand as the task an encoded source must return. The parameter is taken by
// value, so the coroutine owns its bytes whatever happens to the caller's.
engine::Task<std::vector<uint8_t>> Ready(std::vector<uint8_t> bytes) {
    co_return bytes;
}

// Each test gets an engine with one picture on a canvas and starts the UI itself, since some tests
// need only the decoder. The canvas and picture pointers do not own what they point at; the scene
// does. The UI is declared last, so it is destroyed before the engine it was built on.
class PictureDecode : public testing::Test {
  protected:
    PictureDecode() : png_(testing_support::EncodePng(400, 100, BandPixels())) {
        // SDL's dummy driver needs no display. The last argument, 0, keeps a driver that the
        // environment already names.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        canvas_ = &t_.Scene().CreateRoot("Canvas");
        canvas_->AddComponent<engine::Canvas>();
        engine::SceneObject& o = canvas_->CreateChild("picture");
        // The picture is drawn at half its size, which makes each band 50 screen pixels wide.
        testing_support::Place(o, {0, 0, 200, 50});
        raw_ = &o.AddComponent<engine::RawImage>();
    }

    // Starts an offscreen UI of the test's screen size. To replace a running one, reset it first:
    // plain assignment would build the new UI while the old one still exists.
    void StartUi() {
        engine::UiSystemOptions options;
        options.width = kScreenWidth;
        options.height = kScreenHeight;
        ui_ = std::make_unique<engine::UiSystem>(t_.Get(), options);
    }

    // A texture decoded through the decoder, readable again from the same bytes.
    std::unique_ptr<Texture> Decoded() {
        auto texture = std::make_unique<Texture>();
        // The source captures its own copy of the PNG and hands out a fresh copy at each call, so
        // the texture can be decoded again any number of times.
        texture->SetEncodedSource([bytes = png_] { return Ready(bytes); });
        engine::Task<bool> decode =
            ImageDecoder::Current().DecodeAsync(*texture, std::make_shared<std::vector<uint8_t>>(png_));
        EXPECT_TRUE(t_.RunUntil([&] { return decode.IsDone(); }));
        EXPECT_TRUE(decode.Result());
        return texture;
    }

    // The bands as drawn, sampled in the middle of each, in screen pixels from the top left.
    std::array<Rgb, 4> DrawnBands() {
        // The frame has to be stepped before the capture, which then shows the texture set just
        // before the call.
        t_.StepFrames(1);
        std::vector<uint8_t> frame;
        EXPECT_TRUE(ui_->Capture(frame));
        std::array<Rgb, 4> bands{};
        for (int b = 0; b < 4; ++b) {
            // The picture fills the bottom 50 rows, so row 300 - 25 = 275 is its middle. The
            // columns are 25, 75, 125 and 175, the middle of each band, where scaling cannot mix
            // in a neighbour's colour. For b = 1 the index is (275 * 200 + 75) * 4 = 220300.
            size_t i = (static_cast<size_t>(kScreenHeight - 25) * kScreenWidth + 25 + 50 * b) * 4;
            bands[b] = {frame[i], frame[i + 1], frame[i + 2]};
        }
        return bands;
    }

    static constexpr std::array<Rgb, 4> kExpected = {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255},
                                                     Rgb{255, 255, 255}};

    testing_support::TestEngine t_;
    std::vector<uint8_t> png_;
    engine::SceneObject* canvas_ = nullptr;
    engine::RawImage* raw_ = nullptr;
    std::unique_ptr<engine::UiSystem> ui_;
};

TEST_F(PictureDecode, APictureWiderThanTheScreenKeepsTheScreensWidthIsDrawnRightAndIsReadableOnDemand) {
    StartUi();
    std::unique_ptr<Texture> texture = Decoded();
    EXPECT_EQ(texture->Width(), 400) << "the system sees the picture's size";
    EXPECT_EQ(texture->Height(), 100);
    EXPECT_EQ(texture->PixelWidth(), kScreenWidth) << "no more pixels behind it than the screen is wide";
    // The height shrinks with the width: 100 * 200 / 400 = 50.
    EXPECT_EQ(texture->PixelHeight(), 50);
    EXPECT_TRUE(texture->IsReadable());

    // The component gets a weak reference only; the test's pointer keeps the texture alive.
    raw_->SetTexture(engine::WeakRef<Texture>(texture.get()));
    EXPECT_EQ(DrawnBands(), kExpected);
    EXPECT_FALSE(texture->HoldsPixels()) << "the renderer's copy is the only one once drawn";

    // The texture no longer holds pixels, and those it had were the reduced 200 x 50, so the full
    // picture can only come from its encoded source. PNG is lossless, which is why the bytes can
    // be compared exactly.
    engine::Task<std::optional<ImageDecoder::Image>> read = ImageDecoder::Current().ReadPixelsAsync(*texture);
    ASSERT_TRUE(t_.RunUntil([&] { return read.IsDone(); }));
    ASSERT_TRUE(read.Result().has_value());
    EXPECT_EQ(read.Result()->width, 400);
    EXPECT_EQ(read.Result()->height, 100);
    EXPECT_TRUE(read.Result()->rgba == BandPixels()) << "the readable copy is the whole picture, exactly";
}

TEST_F(PictureDecode, PixelsLetGoComeBackDrawnRightWhenANewRendererNeedsThem) {
    StartUi();
    std::unique_ptr<Texture> texture = Decoded();
    raw_->SetTexture(engine::WeakRef<Texture>(texture.get()));
    ASSERT_EQ(DrawnBands(), kExpected);
    ASSERT_FALSE(texture->HoldsPixels());

    ui_.reset();  // its copy goes with it
    StartUi();
    t_.StepFrames(1);  // needs the pixels: asks the decoder for them again
    // Both conditions are needed: the decoder being idle does not yet mean that a frame has
    // uploaded the pixels. The count is that of the new UI, so the upload made by the old one does
    // not satisfy it.
    ASSERT_TRUE(t_.RunUntil(
        [&] { return ImageDecoder::Current().InFlight() == 0 && ui_->RenderStats().textureUploads > 0; }));
    EXPECT_EQ(DrawnBands(), kExpected);
    EXPECT_EQ(texture->Width(), 400);
    EXPECT_FALSE(texture->HoldsPixels());
}

TEST_F(PictureDecode, APictureLetGoOffScreenComesBackDrawnRightWhenShownAgain) {
    StartUi();
    ui_->SetTextureCacheBudget(1);  // nothing stays that the frame does not draw
    // Both textures show the same bands, so colours alone cannot tell which one is drawn; the
    // eviction and byte counts below do that.
    std::unique_ptr<Texture> first = Decoded();
    std::unique_ptr<Texture> second = Decoded();
    raw_->SetTexture(engine::WeakRef<Texture>(first.get()));
    ASSERT_EQ(DrawnBands(), kExpected);

    raw_->SetTexture(engine::WeakRef<Texture>(second.get()));
    ASSERT_EQ(DrawnBands(), kExpected);
    EXPECT_EQ(ui_->RenderStats().textureEvictions, 1u) << "the picture no longer drawn is let go";
    EXPECT_EQ(ui_->RenderStats().textureBytes, size_t{200} * 50 * 4) << "only the one drawn is held";
    EXPECT_EQ(first->Width(), 400) << "the system still sees the picture's texture";

    raw_->SetTexture(engine::WeakRef<Texture>(first.get()));
    // Read before the frame that asks for the pixels, so the wait below ends only with an upload
    // made after the switch back.
    const uint64_t uploads = ui_->RenderStats().textureUploads;
    t_.StepFrames(1);  // asks for its pixels again
    ASSERT_TRUE(t_.RunUntil([&] { return ui_->RenderStats().textureUploads > uploads; }));
    EXPECT_EQ(DrawnBands(), kExpected);
    EXPECT_FALSE(first->HoldsPixels());
}

// Pixels its owner gives a texture while its old picture is being decoded again stay: the old
// picture's pixels come back only to a texture that still waits for them.
TEST_F(PictureDecode, PixelsGivenWhileARestoreRunsAreNotCoveredByTheOldPicture) {
    StartUi();
    ui_->SetTextureCacheBudget(1);  // nothing stays that the frame does not draw
    std::unique_ptr<Texture> first = Decoded();
    std::unique_ptr<Texture> second = Decoded();
    raw_->SetTexture(engine::WeakRef<Texture>(first.get()));
    ASSERT_EQ(DrawnBands(), kExpected);
    raw_->SetTexture(engine::WeakRef<Texture>(second.get()));
    ASSERT_EQ(DrawnBands(), kExpected);
    // The restore under test starts only if the pixels are really gone by now.
    ASSERT_FALSE(first->HoldsPixels());

    raw_->SetTexture(engine::WeakRef<Texture>(first.get()));
    // Taken before the request goes out: the worker may finish at any moment after it, and a later
    // reading could already include that decode, leaving the wait below without an end.
    const uint64_t finished = ImageDecoder::Current().GetStats().decodesFinished;
    t_.StepFrames(1);  // asks for its pixels again
    // Four white pixels of four bytes each. Their width of 2 tells them apart from the restored
    // picture, whose width would be 200.
    first->SetPixels(2, 2, std::vector<uint8_t>(16, 0xff));
    ASSERT_TRUE(t_.RunUntil([&] { return ImageDecoder::Current().GetStats().decodesFinished > finished; }));
    // The finished count may rise before the result is handed over, so two more frames give the
    // old picture every chance to land on the texture.
    t_.StepFrames(2);
    EXPECT_EQ(first->PixelWidth(), 2) << "the owner's pixels, not the old picture's";
    EXPECT_TRUE(first->HoldsPixels()) << "the owner's pixels are not let go: no source gives them back";
}

TEST_F(PictureDecode, ATextureGoneWhileItsDecodeRunsIsLeftAloneAndTheDecodeStillEnds) {
    auto gate = std::make_shared<testing_support::HeldJobRunner::Gate>();
    // The held runner must be in place before the decode starts, so that its job stops at the
    // gate.
    t_->SetDecodeJobRunnerFactory(testing_support::HeldJobRunner::Factory(gate));
    auto texture = std::make_unique<Texture>();
    engine::Task<bool> decode =
        ImageDecoder::Current().DecodeAsync(*texture, std::make_shared<std::vector<uint8_t>>(png_));
    // Shows that the job has reached the gate; without this the frames below would prove nothing
    // about a waiting decode.
    ASSERT_EQ(gate->Held(), 1u);
    t_.StepFrames(3);
    EXPECT_FALSE(decode.IsDone()) << "frames go on while the decode waits";

    // The order matters: the texture dies while the job is still held, so the decode ends with its
    // target already gone. The encoded bytes live on in their shared pointer.
    texture.reset();
    gate->Release();
    ASSERT_TRUE(t_.RunUntil([&] { return decode.IsDone(); }));
    EXPECT_FALSE(decode.Result()) << "nothing to give the pixels to";
    EXPECT_EQ(ImageDecoder::Current().InFlight(), 0u);
}

TEST_F(PictureDecode, BytesThatAreNoPictureLeaveTheTextureAsItWasAndSayWhy) {
    auto texture = std::make_unique<Texture>();
    // The log line looked for below contains this name.
    texture->SetName("notes/plain.txt");
    engine::Task<bool> decode = ImageDecoder::Current().DecodeAsync(
        *texture, std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{'n', 'o', 't'}));
    ASSERT_TRUE(t_.RunUntil([&] { return decode.IsDone(); }));
    EXPECT_FALSE(decode.Result());
    // A new texture is 2 x 2 opaque white, 16 bytes of 255, and the failed decode must leave
    // exactly that.
    EXPECT_EQ(texture->Width(), 2);
    EXPECT_EQ(std::vector<uint8_t>(texture->Pixels().begin(), texture->Pixels().end()),
              std::vector<uint8_t>(16, 255));
    bool said = false;
    for (const auto& r : t_.Logs().records) {
        // One matching record is enough; other messages may stand before or after it.
        said |= r.message.find("cannot decode a picture into texture notes/plain.txt") != std::string::npos;
    }
    EXPECT_TRUE(said);
}

}  // namespace
