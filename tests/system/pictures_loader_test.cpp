// The picture loader against the content server over loopback HTTP and a real cache folder.
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/async/cancellation.h"
#include "engine/io/file_system.h"
#include "src/pictures/image_loader.h"
#include "src/pictures/picture_path.h"
#include "tests/support/held_job_runner.h"
#include "tests/system/pictures_fixture.h"

namespace {

using DetailedScreenVTX9::ImageLoaderVTX9;
using engine::CancellationSource;
using engine::CancellationToken;
using engine::LogLevel;
using engine::Task;
using engine::Texture;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using TextureTask = Task<std::unique_ptr<Texture>>;

class ImageLoaderTest : public picturestest::PicturesTest {
  protected:
    TextureTask Load(const std::string& relativePath, CancellationToken token = {}) {
        return ImageLoaderVTX9::GetImageVTX9(relativePath, std::move(token));
    }

    // Compares every byte, including the pixel 200, 100, 50 with alpha 128. Flipped rows or
    // colours multiplied by alpha (about 100, 50, 25 for that pixel) would fail here.
    void ExpectThePicture(const Texture& texture) {
        EXPECT_EQ(texture.Width(), 3);
        EXPECT_EQ(texture.Height(), 2);
        EXPECT_EQ(std::vector<uint8_t>(texture.Pixels().begin(), texture.Pixels().end()),
                  picturestest::ThreeByTwoPixels());
        EXPECT_EQ(texture.Filter(), engine::FilterMode::Point);
        EXPECT_TRUE(texture.IsReadable());
    }

    // From the decode's end: the 35 ms pause, with nothing made on disk under `topFolder`, then the
    // write, and only then the texture.
    void ExpectThePauseThenTheTexture(const TextureTask& load, const std::string& topFolder) {
        ASSERT_TRUE(DecodesBack());
        EXPECT_FALSE(load.IsDone());
        Advance(34ms);
        EXPECT_FALSE(load.IsDone()) << "the pause lasts 35 ms from the decode's end";
        EXPECT_FALSE(fs::exists(Cached(topFolder))) << "nothing is made on disk before the pause ends";
        Advance(2ms);
        ASSERT_TRUE(Finish(load));
        ASSERT_TRUE(load.IsSucceeded()) << engine::DescribeError(load.Error());
        ExpectThePicture(*load.Result());
    }

    // The stream does not create folders, so they are made first. It is a temporary, so the file
    // is flushed and closed by the end of the statement, before any load can look at it.
    void WriteCacheFile(const std::string& relativePath, const std::string& bytes) {
        fs::create_directories(Cached(relativePath).parent_path());
        std::ofstream(Cached(relativePath), std::ios::binary) << bytes;
    }
};

TEST_F(ImageLoaderTest, AMissDownloadsCreatesTheMirroredFoldersAndWritesExactlyTheBodyBeforeHandingOut) {
    Serve("a/b/c.png", png_);
    StartWithToken();

    TextureTask load = Load("a/b/c.png");
    ASSERT_TRUE(ResponsesPosted());
    t_->Step();  // the poll takes the body and starts its decode
    ExpectThePauseThenTheTexture(load, "a");
    EXPECT_TRUE(fs::is_directory(Cached("a/b")));
    EXPECT_EQ(systemtest::ReadFile(Cached("a/b/c.png")), png_);
    EXPECT_THAT(DataFiles(), ElementsAre("a/b/c.png")) << "no temporary file is left";
    EXPECT_EQ(Downloads("a/b/c.png"), 1u);
}

TEST_F(ImageLoaderTest, AHitIsDecodedFromDiskWithoutNetworkPauseOrRewrite) {
    StartWithToken();  // the server does not have the picture: only the cache does
    WriteCacheFile("images/a.png", png_);
    // An hour back, so that a rewrite would change the time visibly even on a file system with
    // coarse timestamps.
    auto old = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(Cached("images/a.png"), old);

    TextureTask load = Load("images/a.png");
    // With the clock frozen a pause could never elapse, so a hit that went through one would run
    // into the real-time limit and fail here.
    ASSERT_TRUE(RunFrozenUntil([&] { return load.IsDone(); }))
        << "no delay: done with the clock standing still";

    ASSERT_TRUE(load.IsSucceeded()) << engine::DescribeError(load.Error());
    ExpectThePicture(*load.Result());
    EXPECT_EQ(AllDownloads(), 0u);
    EXPECT_EQ(fs::last_write_time(Cached("images/a.png")), old);
    EXPECT_THAT(DataFiles(), ElementsAre("images/a.png"));
}

TEST_F(ImageLoaderTest, AFolderOrALeftoverTemporaryFileAtTheCachePathIsNoHit) {
    Serve("images/a.png", png_);
    Serve("images/b.png", png_);
    std::string leftover =
        std::string("images/b.png") + std::string(engine::FileSystem::kTempMarker) + "0123456789abcdef";
    // The leftover's own name is also requested as a picture below, so the server must have a body
    // for it.
    Serve(leftover, png_);
    StartWithToken();
    fs::create_directories(Cached("images/a.png"));
    WriteCacheFile(leftover, "short");  // as a process that died mid-write leaves it

    TextureTask folder = Load("images/a.png");
    TextureTask besideLeftover = Load("images/b.png");
    TextureTask namingLeftover = Load(leftover);
    // The three loads advance in the same frames, so the order of the waits does not matter.
    ASSERT_TRUE(Finish(folder) && Finish(besideLeftover) && Finish(namingLeftover));

    EXPECT_EQ(AllDownloads(), 3u) << "every one was a miss";
    // The folder does not count as a cached picture, so this load downloads like the others and is
    // included in the 3. It fails only later, when the body is to be written over the folder.
    EXPECT_TRUE(folder.IsFailed()) << "the write cannot replace a folder";
    EXPECT_THAT(engine::DescribeError(folder.Error()), HasSubstr("images/a.png"));
    ASSERT_TRUE(besideLeftover.IsSucceeded()) << engine::DescribeError(besideLeftover.Error());
    ExpectThePicture(*besideLeftover.Result());
    EXPECT_EQ(systemtest::ReadFile(Cached("images/b.png")), png_);
    ASSERT_TRUE(namingLeftover.IsSucceeded()) << engine::DescribeError(namingLeftover.Error());
    EXPECT_EQ(systemtest::ReadFile(Cached(leftover)), png_) << "the next write of that path replaces it";
}

TEST_F(ImageLoaderTest, CancellingWhileTheRequestIsInFlightAbortsItAtTheNextPoll) {
    Serve("images/a.png", png_);
    StartWithToken();
    // The delay keeps the response away, so the cancellation is certain to meet a request still in
    // flight.
    server_->SetFault(contentserver::ParseFault("/images/a.png:latency=30000"));

    CancellationSource cts;
    TextureTask load = Load("images/a.png", cts.Token());
    // Lets the load poll once and find the request unfinished; the step after Cancel is then the
    // next poll.
    t_->Step();
    ASSERT_FALSE(load.IsDone());
    cts.Cancel();
    EXPECT_FALSE(load.IsDone()) << "cancellation is only seen where the load looks";
    t_->Step();

    EXPECT_TRUE(load.IsCancelled());
    EXPECT_TRUE(t_.RunUntil([&] { return t_->GetHttp().ActiveTransfers() == 0; }, 10s))
        << "the transfer is dropped, not left to wait out the server's latency";
    EXPECT_EQ(Count(LogLevel::Error, "VTX9: Request error."), 0u) << "an abort is no request error";
    EXPECT_THAT(DataFiles(), IsEmpty());
}

TEST_F(ImageLoaderTest, CancellingDuringThePauseWritesNothingAndHandsOutNoTexture) {
    Serve("images/a.png", png_);
    StartWithToken();

    CancellationSource cts;
    TextureTask load = Load("images/a.png", cts.Token());
    ASSERT_TRUE(ResponsesPosted());
    t_->Step();
    ASSERT_TRUE(DecodesBack());  // now in the pause
    Advance(20ms);
    ASSERT_FALSE(load.IsDone());
    cts.Cancel();
    t_->Step();

    EXPECT_TRUE(load.IsCancelled());
    t_.RunFor(0.2);
    EXPECT_THAT(DataFiles(), IsEmpty());
}

TEST_F(ImageLoaderTest, ARequestAlreadyDoneAtTheFirstPollAfterCancellationIsStillTakenAndDecoded) {
    Serve("notes/plain.txt", "not a picture");
    StartWithToken();

    CancellationSource cts;
    TextureTask load = Load("notes/plain.txt", cts.Token());
    ASSERT_TRUE(ResponsesPosted());
    cts.Cancel();  // before the frame in which the request turns done
    t_->Step();
    ASSERT_TRUE(DecodesBack());

    EXPECT_TRUE(load.IsCancelled()) << "the pause ends cancelled at once";
    bool decoded = false;
    for (const auto& r : logs().records) {
        decoded |= r.context.find("notes/plain.txt") != std::string::npos;
    }
    EXPECT_TRUE(decoded) << "the body went through the decoder, which said why it is no picture";
    t_.RunFor(0.2);
    EXPECT_THAT(DataFiles(), IsEmpty());
}

TEST_F(ImageLoaderTest, ACancelledTokenStopsACacheReadAndTouchesNoNetwork) {
    StartWithToken();
    WriteCacheFile("images/a.png", png_);
    CancellationSource cts;
    // Cancelled before the load starts. The picture is in the cache, so without the cancellation
    // this load would succeed.
    cts.Cancel();

    TextureTask load = Load("images/a.png", cts.Token());
    ASSERT_TRUE(Finish(load));
    EXPECT_TRUE(load.IsCancelled());
    EXPECT_EQ(AllDownloads(), 0u);
}

TEST_F(ImageLoaderTest, AnUnknownPathLogsOneRequestErrorFailsAndLeavesNoFile) {
    StartWithToken();

    TextureTask load = Load("images/missing.png");
    ASSERT_TRUE(Finish(load));

    EXPECT_TRUE(load.IsFailed()) << "an error, not a cancellation";
    EXPECT_THAT(engine::DescribeError(load.Error()), HasSubstr("images/missing.png"));
    ASSERT_EQ(Count(LogLevel::Error, "VTX9: Request error. URL: "), 1u);
    // The log line names the endpoint, which is the same for each download; the picture's path is
    // found in the task's error, checked above.
    EXPECT_TRUE(LogContains(
        LogLevel::Error, "VTX9: Request error. URL: " + server_->BaseUrl() + "/2/files/download .Error: "));
    t_.RunFor(0.2);
    EXPECT_THAT(DataFiles(), IsEmpty());
    // Counted after the extra 0.2 s, so that a delayed second attempt would be seen too.
    EXPECT_EQ(Downloads("images/missing.png"), 1u) << "nothing is retried";
}

TEST_F(ImageLoaderTest, ABodyThatIsNoPictureIsHandedOutAsTheBlankTextureAndCachedAllTheSame) {
    Serve("notes/plain.txt", "not a picture");
    StartWithToken();

    TextureTask load = Load("notes/plain.txt");
    ASSERT_TRUE(Finish(load));

    ASSERT_TRUE(load.IsSucceeded()) << engine::DescribeError(load.Error());
    const Texture& texture = *load.Result();
    // The blank texture is 2 x 2, which tells it apart from the 3 x 2 sample. A failed decode is
    // not a failed load: the task succeeds and the body is stored byte for byte.
    EXPECT_EQ(texture.Width(), 2);
    EXPECT_EQ(texture.Height(), 2);
    EXPECT_EQ(texture.Filter(), engine::FilterMode::Point);
    EXPECT_EQ(systemtest::ReadFile(Cached("notes/plain.txt")), "not a picture");
}

struct RefusedPath {
    const char* why;
    // A std::string and not a C string, because one case carries a NUL in the middle.
    std::string path;
};

TEST_F(ImageLoaderTest, PathsThatWouldLeaveTheDataFolderAreRefusedBeforeAnyNetworkOrDiskAccess) {
    Serve("escape.png", png_);
    StartWithToken();
    // The explicit length 30 keeps the NUL case whole: 12 characters, the NUL, then 17 more.
    // Without it the string would end at "images/a.png", an ordinary path.
    // "images/../../escape.png" goes down one folder and up two, so it ends outside the data
    // folder.
    const RefusedPath cases[] = {
        {"a parent segment", "../escape.png"}, {"a parent segment further in", "images/../../escape.png"},
        {"a lone parent segment", ".."},       {"an absolute path", "/tmp/escape.png"},
        {"a backslash", "..\\escape.png"},     {"a NUL", std::string("images/a.png\0/../../escape.png", 30)},
    };
    for (const RefusedPath& c : cases) {
        SCOPED_TRACE(c.why);
        TextureTask load = Load(c.path);
        // No frame has run since the call, so the refusal happens inside the call itself.
        ASSERT_TRUE(load.IsDone()) << "refused at once";
        ASSERT_TRUE(load.IsFailed());
        std::string error = engine::DescribeError(load.Error());
        EXPECT_THAT(error, HasSubstr("std::invalid_argument"));
        // The expected text comes from the loader's own quoting helper, so the backslash and the
        // NUL need no hand-written form here.
        EXPECT_THAT(error, HasSubstr(DetailedScreenVTX9::QuotedPathVTX9(c.path)));
    }
    t_.RunFor(0.2);
    EXPECT_EQ(AllDownloads(), 0u);
    EXPECT_THAT(DataFiles(), IsEmpty());
    // This is where "../escape.png" would have landed, and DataFiles does not look there.
    EXPECT_FALSE(fs::exists(data_.Path().parent_path() / "escape.png"));
    // One record for each of the six cases.
    EXPECT_EQ(Count(LogLevel::Error, "VTX9: Picture path refused: "), std::size(cases));
}

TEST_F(ImageLoaderTest, NamesThatOnlyStartWithTwoDotsAreOrdinaryPaths) {
    // Neither "..a" nor "b..png" is a segment equal to "..", so the path stays inside the data
    // folder. A check that searched for two dots anywhere would wrongly refuse it.
    Serve("..a/b..png", png_);
    StartWithToken();
    TextureTask load = Load("..a/b..png");
    ASSERT_TRUE(Finish(load));
    EXPECT_TRUE(load.IsSucceeded()) << engine::DescribeError(load.Error());
    EXPECT_EQ(systemtest::ReadFile(Cached("..a/b..png")), png_);
}

TEST_F(ImageLoaderTest, TheCacheFolderIsKeptFromTheFirstLoadAndAChangedDataPathIsRefused) {
    Serve("images/a.png", png_);
    StartWithToken();
    TextureTask first = Load("images/a.png");
    ASSERT_TRUE(Finish(first));
    // The folder is kept with a slash at the end, although it was set without one.
    EXPECT_EQ(ImageLoaderVTX9::PersistentDataPathVTX9(), data_.Path().string() + "/");

    testing_support::TempDir other;
    t_->GetFiles().SetPersistentDataPath(other.Path().string());
    TextureTask second = Load("images/a.png");
    // Refused without a frame having run, even though this very picture is in the first folder's
    // cache.
    ASSERT_TRUE(second.IsFailed());
    // The error names the call that forgets the kept folder; the fixture makes that call at the
    // start of each case, since each has a data folder of its own.
    EXPECT_THAT(engine::DescribeError(second.Error()), HasSubstr("ForgetPersistentDataPathForTestsVTX9"));
    EXPECT_TRUE(fs::is_empty(other.Path()));
}

// The decode held on its worker: frames go on meanwhile, and the load waits for the pixels.
class ImageLoaderHeldDecodeTest : public ImageLoaderTest {
  protected:
    void SetUp() override {
        ImageLoaderTest::SetUp();
        t_->SetDecodeJobRunnerFactory(testing_support::HeldJobRunner::Factory(gate_));
    }
    std::shared_ptr<testing_support::HeldJobRunner::Gate> gate_ =
        std::make_shared<testing_support::HeldJobRunner::Gate>();
};

TEST_F(ImageLoaderHeldDecodeTest, FramesStepWhileTheDecodeRunsAndThePauseStartsOnlyWhenThePixelsAreReady) {
    Serve("images/a.png", png_);
    StartWithToken();

    TextureTask load = Load("images/a.png");
    ASSERT_TRUE(ResponsesPosted());
    t_->Step();  // takes the body; its decode is given to the worker
    ASSERT_EQ(gate_->Held(), 1u);
    const uint64_t frames = t_->FrameCount();
    for (int i = 0; i < 10; ++i) {
        Advance(50ms);
    }
    EXPECT_EQ(t_->FrameCount(), frames + 10) << "no frame waits for the decode";
    EXPECT_FALSE(load.IsDone());
    EXPECT_THAT(DataFiles(), IsEmpty()) << "the pause and the write follow the decode";

    gate_->Release();
    ExpectThePauseThenTheTexture(load, "images");
    EXPECT_EQ(systemtest::ReadFile(Cached("images/a.png")), png_);
}

TEST_F(ImageLoaderHeldDecodeTest, ACancellationDuringTheDecodeIsSeenAtThePauseAndHandsOutNothing) {
    Serve("images/a.png", png_);
    StartWithToken();

    CancellationSource cts;
    TextureTask load = Load("images/a.png", cts.Token());
    ASSERT_TRUE(ResponsesPosted());
    t_->Step();
    ASSERT_EQ(gate_->Held(), 1u);
    cts.Cancel();
    Advance(50ms);
    EXPECT_FALSE(load.IsDone()) << "the decode is no cancellation point";

    gate_->Release();
    ASSERT_TRUE(DecodesBack());
    t_->Step();
    EXPECT_TRUE(load.IsCancelled()) << "the pause ends cancelled at once";
    t_.RunFor(0.2);
    EXPECT_THAT(DataFiles(), IsEmpty());
}

TEST_F(ImageLoaderHeldDecodeTest, AHitWaitsForItsDecodeToo) {
    StartWithToken();
    WriteCacheFile("images/a.png", png_);

    TextureTask load = Load("images/a.png");
    ASSERT_TRUE(RunFrozenUntil([&] { return gate_->Held() == 1; })) << "the cache read comes first";
    t_->Step();
    EXPECT_FALSE(load.IsDone());
    gate_->Release();
    ASSERT_TRUE(RunFrozenUntil([&] { return load.IsDone(); }));
    ASSERT_TRUE(load.IsSucceeded()) << engine::DescribeError(load.Error());
    ExpectThePicture(*load.Result());
}

}  // namespace
