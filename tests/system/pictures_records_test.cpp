// The picture records: shared loads, release, cancellation, end of life; against the content server.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "src/catalog/data_model_with_image.h"
#include "src/catalog/main_data.h"
#include "tests/system/pictures_fixture.h"

namespace {

using DetailedScreenVTX9::DataModelWithImageVTX9;
using engine::LogLevel;
using engine::Task;
using engine::Texture;
using engine::WeakRef;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Record = DataModelWithImageVTX9::ImageDataVTX9;
using RefTask = Task<WeakRef<Texture>>;

// The full text logged when a load ends by cancellation. The two spaces after "Catch:" belong to
// it.
const std::string kCatch = "VTX9: Catch:  engine::OperationCancelled: The operation was canceled.";

// An item with the given picture paths, as the catalog builds it.
class Item : public DataModelWithImageVTX9 {
  public:
    explicit Item(std::vector<std::optional<std::string>> paths) { InitPicturesVTX9(std::move(paths)); }
};

// Each case starts with the picture on the server, a valid token and an item with one record at
// index 0 that has not loaded anything yet.
class PictureRecordsTest : public picturestest::PicturesTest {
  protected:
    // The order matters: the base set-up fills png_, the picture must be served before the server
    // starts, and the path must be in place before InitVTX9 makes the record from it.
    void SetUp() override {
        PicturesTest::SetUp();
        Serve("images/a.png", png_);
        StartWithToken();
        item_.ImgPathVTX9 = "images/a.png";
        item_.InitVTX9();
    }

    const Record& record() const { return item_.ImagesDataVTX9()->at(0); }
    // The star applies the delay to all paths, so the case that loads images/b.png can use this as
    // well.
    void SlowDownloads() { server_->SetFault(contentserver::ParseFault("*:latency=30000")); }
    // An unload must find the download on the server, not still in the client: wait for the server's
    // own record of it (frames run meanwhile, without moving the virtual clock).
    bool ServerHasTheRequest() {
        // The count runs from the start of the case, so this fits only the first download: after
        // an earlier one it would hold at once, or never once the count is past 1.
        return RunFrozenUntil([&] { return Downloads("images/a.png") == 1; });
    }

    // A member of the derived fixture, so it is destroyed before the engine in the base class and
    // can still release its textures there.
    MainDataVTX9 item_;
};

TEST_F(PictureRecordsTest, TwoCallersWhileALoadIsPendingShareItAndReceiveTheSameTexture) {
    RefTask first = item_.LoadImageVTX9(0);
    // No frame runs between the two calls, so the first load is certainly still pending when the
    // second caller arrives.
    RefTask second = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(first) && Finish(second));

    ASSERT_TRUE(first.IsSucceeded()) << engine::DescribeError(first.Error());
    ASSERT_TRUE(second.IsSucceeded());
    WeakRef<Texture> texture = first.Result();
    ASSERT_TRUE(texture);
    EXPECT_EQ(second.Result(), texture) << "one texture for both";
    // The record owns the texture, while the tasks hand out weak references that do not keep it
    // alive.
    EXPECT_EQ(texture.Get(), record().RawTextureVTX9.get()) << "held by the record";
    EXPECT_EQ(item_.GetTexture(0), texture);
    EXPECT_EQ(Downloads("images/a.png"), 1u) << "one load, one request";
}

TEST_F(PictureRecordsTest, ALoadAfterAFinishedOneStartsAgainAndIsServedFromTheDisk) {
    RefTask first = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(first));
    WeakRef<Texture> firstTexture = first.Result();

    // The first task is done, so there is nothing left to share and a new load begins, although
    // the record still holds a texture.
    RefTask second = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(second));
    ASSERT_TRUE(second.IsSucceeded()) << engine::DescribeError(second.Error());
    EXPECT_TRUE(second.Result());
    EXPECT_FALSE(second.Result() == firstTexture) << "a new load, a new texture";
    // The new texture replaced the old one in the record, and with its only owner gone the first
    // caller's reference reads as none.
    EXPECT_FALSE(firstTexture) << "the record held one texture at a time";
    EXPECT_EQ(Downloads("images/a.png"), 1u) << "the second came from the cache";
}

TEST_F(PictureRecordsTest, UnloadingARecordThatNeverLoadedDoesNotAffectALaterLoad) {
    // Nothing is loading, so this must not leave a cancelled token behind for the next load to
    // pick up. Had it done so, the load below would end with none and a catch in the log.
    item_.UnloadAllImagesVTX9();
    EXPECT_FALSE(item_.GetTexture(0));

    RefTask load = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(load));
    EXPECT_TRUE(load.IsSucceeded()) << engine::DescribeError(load.Error());
    EXPECT_TRUE(load.Result());
    EXPECT_EQ(Count(LogLevel::Warning, "VTX9: Catch:"), 0u);
}

TEST_F(PictureRecordsTest, UnloadingDuringTheDownloadAbortsItLogsOneCatchAndCompletesWithNone) {
    SlowDownloads();
    RefTask load = item_.LoadImageVTX9(0);
    ASSERT_TRUE(ServerHasTheRequest());
    item_.UnloadAllImagesVTX9();
    EXPECT_FALSE(load.IsDone()) << "the load ends at its next waiting point, not at once";
    // The record still has its pending task, so this call joins it and shares its fate instead of
    // starting a second download.
    RefTask late = item_.LoadImageVTX9(0);  // before the cancelled load has ended
    ASSERT_TRUE(Finish(load) && Finish(late));

    ASSERT_TRUE(load.IsSucceeded()) << "a cancellation is an ordinary result for callers";
    EXPECT_FALSE(load.Result());
    ASSERT_TRUE(late.IsSucceeded());
    EXPECT_FALSE(late.Result()) << "the late caller shared the cancelled load";
    EXPECT_EQ(Downloads("images/a.png"), 1u);
    // Two callers but one record: the catch belongs to the shared load and is not repeated for
    // each caller.
    EXPECT_EQ(Count(LogLevel::Warning, "VTX9: Catch:"), 1u);
    EXPECT_TRUE(LogHas(LogLevel::Warning, kCatch));
    EXPECT_FALSE(item_.GetTexture(0));
    t_.RunFor(0.2);
    EXPECT_THAT(DataFiles(), IsEmpty());
}

TEST_F(PictureRecordsTest, ALoadAfterTheCancelledOneEndedStartsOverWithAFreshSource) {
    SlowDownloads();
    RefTask cancelled = item_.LoadImageVTX9(0);
    ASSERT_TRUE(ServerHasTheRequest());
    item_.UnloadAllImagesVTX9();
    // The cancelled load must really have ended first; a call made before that would join it, as
    // the case above shows.
    ASSERT_TRUE(Finish(cancelled));
    server_->ClearFaults();

    RefTask fresh = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(fresh));
    EXPECT_TRUE(fresh.Result()) << "the earlier cancellation does not reach the new load";
    // One aborted download and one complete one. The aborted load wrote nothing to the cache, so
    // the new one had to go to the server again.
    EXPECT_EQ(Downloads("images/a.png"), 2u);
}

TEST_F(PictureRecordsTest, UnloadingALoadedRecordDestroysItsTexture) {
    RefTask load = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(load));
    WeakRef<Texture> texture = load.Result();
    ASSERT_TRUE(texture);

    item_.UnloadAllImagesVTX9();
    EXPECT_FALSE(texture) << "destroyed, so every view's reference reads as none";
    EXPECT_FALSE(item_.GetTexture(0));
    // The load had already finished, so the unload only releases the texture and has nothing to
    // cancel.
    EXPECT_EQ(Count(LogLevel::Warning, "VTX9: Catch:"), 0u);
}

TEST_F(PictureRecordsTest, AnHttpErrorReachesTheCallersAndTheNextLoadStartsOver) {
    server_->SetFault(contentserver::ParseFault("/images/a.png:status=500"));
    RefTask failed = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(failed));
    // Unlike a cancellation, which callers receive as success with none, an HTTP error makes the
    // task itself fail.
    EXPECT_TRUE(failed.IsFailed());
    EXPECT_EQ(Count(LogLevel::Error, "VTX9: Request error. URL: "), 1u);
    EXPECT_FALSE(item_.GetTexture(0));

    server_->ClearFaults();
    RefTask again = item_.LoadImageVTX9(0);
    ASSERT_TRUE(Finish(again));
    EXPECT_TRUE(again.IsSucceeded()) << engine::DescribeError(again.Error());
    EXPECT_TRUE(again.Result());
    // The failed load left nothing in the cache, so the second attempt is a real download as well.
    EXPECT_EQ(Downloads("images/a.png"), 2u);
}

struct IndexCase {
    std::vector<std::optional<std::string>> paths;
    int32_t index;
    // The complete text, since the wording changes with the count: "1 picture", "2 pictures" or
    // "no pictures".
    std::string message;
};

TEST_F(PictureRecordsTest, AnIndexOutsideThePicturesIsAnIndexErrorNamingIndexAndCount) {
    const IndexCase cases[] = {
        {{"images/a.png"}, 1, "picture index 1 is out of range: the item has 1 picture (indices 0 to 0)"},
        {{"images/a.png", "images/b.png"},
         -1,
         "picture index -1 is out of range: the item has 2 pictures (indices 0 to 1)"},
        {{}, 0, "picture index 0 is out of range: the item has no pictures"},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.message);
        Item item(c.paths);
        EXPECT_EQ(item.CountOfPicturesVTX9(), static_cast<int32_t>(c.paths.size()));
        // The inner handler compares the message and throws again, so that the outer check still
        // sees the exception and its type. If GetTexture threw nothing, the outer check would
        // fail.
        EXPECT_THROW(
            {
                try {
                    item.GetTexture(c.index);
                } catch (const std::out_of_range& e) {
                    EXPECT_EQ(std::string(e.what()), c.message);
                    throw;
                }
            },
            std::out_of_range);
        RefTask load = item.LoadImageVTX9(c.index);
        ASSERT_TRUE(load.IsFailed()) << "an error of the task, not of the call";
        EXPECT_EQ(engine::DescribeError(load.Error()), "std::out_of_range: " + c.message);
        // Unloading must also work after a refused index and on an item with no pictures at all.
        item.UnloadAllImagesVTX9();
    }
    // Includes the indices next to valid ones: a refused index must not load a neighbouring
    // picture instead.
    EXPECT_EQ(AllDownloads(), 0u);
}

TEST_F(PictureRecordsTest, AnItemThatDiesReleasesItsTexturesAndItsPendingLoadEndsWithNone) {
    auto loaded = std::make_unique<Item>(std::vector<std::optional<std::string>>{"images/a.png"});
    RefTask done = loaded->LoadImageVTX9(0);
    ASSERT_TRUE(Finish(done));
    WeakRef<Texture> texture = done.Result();
    ASSERT_TRUE(texture);
    // The item owned the record and the record the texture, so the reference held here goes dead
    // with the item.
    loaded.reset();
    EXPECT_FALSE(texture);

    SlowDownloads();
    // A different path on purpose: images/a.png is on disk after the first half and would be read
    // from there, without the slow download this half needs.
    auto loading = std::make_unique<Item>(std::vector<std::optional<std::string>>{"images/b.png"});
    RefTask pending = loading->LoadImageVTX9(0);
    t_.StepFrames(1);
    loading.reset();  // the load must not touch the dead record when it resumes
    ASSERT_TRUE(Finish(pending));
    EXPECT_TRUE(pending.IsSucceeded());
    EXPECT_FALSE(pending.Result());
    // This one comes from the load that was pending; the first item died with its load finished
    // and logged nothing.
    EXPECT_EQ(Count(LogLevel::Warning, "VTX9: Catch:"), 1u);
}

TEST_F(PictureRecordsTest, ARecordMovedWhileItsLoadIsPendingReceivesTheTexture) {
    std::vector<Record> records;
    records.emplace_back(std::optional<std::string>("images/a.png"));
    RefTask load = records[0].LoadImageVTX9();
    records.emplace_back(std::optional<std::string>("images/b.png"));  // moves the first record
    // Asking for more than the current capacity forces a reallocation whatever the growth policy
    // is, so the records are certain to move.
    records.reserve(records.capacity() + 8);                           // and again
    ASSERT_TRUE(Finish(load));

    ASSERT_TRUE(load.IsSucceeded()) << engine::DescribeError(load.Error());
    ASSERT_TRUE(load.Result());
    // The load began on a record at another address. The texture must arrive in the record where
    // it lives now, so the pending load may not rely on the old address.
    EXPECT_EQ(load.Result().Get(), records[0].RawTextureVTX9.get());
}

}  // namespace
