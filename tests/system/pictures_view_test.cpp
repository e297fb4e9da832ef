// The picture view and its loading indicator, on real UI components, against the content server.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui_rect.h"
#include "src/catalog/main_data.h"
#include "src/pictures/detailed_screen_image.h"
#include "src/pictures/preloader.h"
#include "tests/system/pictures_fixture.h"

namespace {

using DetailedScreenVTX9::DataModelWithImageVTX9;
using DetailedScreenVTX9::DetailedScreenImageVTX9;
using DetailedScreenVTX9::PreloaderVTX9;
using engine::LogLevel;
using engine::Task;
using engine::Texture;
using engine::WeakRef;
using testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kNotInitialized = "VTX9: DetailedScreenImageVTX9 is not initialized";
// The view puts the picture index at the end of this line, so the tests compare with kPasting +
// "0".
const std::string kPasting = "VTX9: Image is already loaded into model. Pasting it. Index: ";

// The angle in [0, 360).
double Turned(const engine::UiRect& rect) {
    // fmod keeps the sign of its first argument, so a rotation of -90 stays -90 here and the next
    // line turns it into 270. Without that step, equal angles could compare as different.
    double a = std::fmod(static_cast<double>(rect.Rotation()), 360.0);
    return a < 0 ? a + 360 : a;
}

// The angle after `frames` frames of 1/60 s, counting the turn made at once on enabling.
double ExpectedAngle(int frames, double scale = 1) {
    // One turn a second is 6 degrees a frame at 60 frames a second. The + 1 is the turn made on
    // enabling, so 0 frames give 6 degrees, 14 give 90 and 15 give 96. The outer fmod brings long
    // runs back into one turn.
    return std::fmod(360.0 * scale / 60.0 * (frames + 1), 360.0);
}

// A view as the card and the item screen carry it: a raw image and, below it, the indicator.
struct PictureView {
    // The pointers do not own anything: the objects and components belong to the test engine's
    // scene and are valid as long as it is.
    engine::SceneObject* object;
    DetailedScreenImageVTX9* view;
    engine::RawImage* image;
    engine::SceneObject* preloader;
    // Kept so that a test can read the indicator's angle, or set one as a marker, without looking
    // the component up again.
    engine::UiRect* preloaderRect;
};

// The smallest model that can hold pictures: it hands its paths to the base class and adds
// nothing. An empty list is allowed and gives a model in which even index 0 is out of range.
class Item : public DataModelWithImageVTX9 {
  public:
    explicit Item(std::vector<std::optional<std::string>> paths) { InitPicturesVTX9(std::move(paths)); }
};

// Fixture for one or more views over two one-picture items. A test makes a view with MakeView,
// binds it to an item and index with InitVTX9, then calls StartLoadImageVTX9. The outcome is read
// from the raw image, the indicator's active state and angle, the log, and the server's download
// count for each path.
class PictureViewTest : public picturestest::PicturesTest {
  protected:
    void SetUp() override {
        PicturesTest::SetUp();
        // Both paths serve the same bytes, so the tests tell the two pictures apart by texture
        // address and by path, not by content.
        Serve("images/a.png", png_);
        Serve("images/b.png", png_);
        StartWithToken();
        t_.StepFrames(1);  // a frame time of 1/60 s from here on
    }

    // Builds the view but leaves InitVTX9 to the test, so that the state before it can be tested
    // too. The indicator gets its requested state last, after its components are in place, so a
    // test can start as if an earlier load had left it shown.
    PictureView MakeView(const std::string& name, bool preloaderShown) {
        engine::SceneObject& object = t_.Scene().CreateRoot(name);
        object.AddComponent<engine::UiRect>();
        auto& image = object.AddComponent<engine::RawImage>();
        engine::SceneObject& preloader = object.CreateChild("preloader");
        auto& rect = preloader.AddComponent<engine::UiRect>();
        rect.SetSize({40, 40});
        preloader.AddComponent<PreloaderVTX9>();
        preloader.SetActive(preloaderShown);
        auto& view = object.AddComponent<DetailedScreenImageVTX9>();
        // The view gets its image and indicator by assignment after it has been added, so both
        // must be set before a load is started on it.
        view.imageVTX9 = image;
        view.preloaderVTX9 = preloader;
        return {&object, &view, &image, &preloader, &rect};
    }

    // Loads the picture into the item, as an earlier view would have.
    WeakRef<Texture> Preload(DataModelWithImageVTX9& item) {
        Task<WeakRef<Texture>> load = item.LoadImageVTX9(0);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // helper has to return one.
        EXPECT_TRUE(Finish(load));
        return load.Result();
    }

    // Joins the matching lines of the whole log, which is not cleared between the steps of a test.
    // A check for "" therefore covers everything up to that point, and an error from an earlier
    // step is still in the string later on.
    std::string UnhandledErrors() const {
        std::string out;
        for (const auto& r : logs().records) {
            // The level alone would not do: a failed request also logs an error line of its own,
            // which is not an unhandled one.
            if (r.level == LogLevel::Error && r.message.find("Unhandled error") != std::string::npos) {
                out += r.message + "\n";
            }
        }
        return out;
    }

    // gtest builds a new fixture for each test, so neither item holds a picture until a test loads
    // one.
    Item itemA_{{"images/a.png"}};
    Item itemB_{{"images/b.png"}};
};

TEST_F(PictureViewTest, AFreshViewOnlyWarnsThatItIsNotInitialized) {
    PictureView v = MakeView("card", /*preloaderShown=*/true);
    v.view->StartLoadImageVTX9();
    // The frames give any work put off by the call time to show itself, so the checks below also
    // cover a late change to the image, the indicator or the server's count.
    t_.StepFrames(3);

    EXPECT_EQ(logs().Count(LogLevel::Warning, kNotInitialized), 1u);
    EXPECT_TRUE(LogHas(LogLevel::Warning, kNotInitialized));
    EXPECT_FALSE(v.image->HasTexture());
    EXPECT_TRUE(v.preloader->ActiveSelf()) << "the indicator is not touched";
    EXPECT_EQ(AllDownloads(), 0u);
}

TEST_F(PictureViewTest, AHeldPictureIsPastedInTheSameCallWithoutShowingTheIndicator) {
    WeakRef<Texture> held = Preload(itemA_);
    // The end state must be the same from both starts: an indicator that was hidden stays hidden,
    // and one that was left shown gets hidden.
    for (bool shownBefore : {false, true}) {
        SCOPED_TRACE(shownBefore ? "indicator left shown by an earlier load" : "indicator hidden");
        PictureView v = MakeView(shownBefore ? "shown" : "hidden", shownBefore);
        // Enabling would set the angle to 0 and add the first turn of 6 degrees. No frame is
        // stepped before the check, so an indicator that is already active cannot turn away from
        // 45 either.
        v.preloaderRect->SetRotation(45);  // an enabling would reset it
        v.view->InitVTX9(&itemA_, 0);
        // Counted after InitVTX9, so the one new record expected below has to come from the start
        // call itself.
        size_t before = logs().records.size();
        v.view->StartLoadImageVTX9();

        EXPECT_EQ(v.image->GetTexture(), held.Get()) << "shown in the same call";
        EXPECT_FALSE(v.preloader->ActiveSelf());
        EXPECT_FLOAT_EQ(v.preloaderRect->Rotation(), 45) << "the indicator was never enabled";
        // ASSERT, because the next line reads the last record and would otherwise take an
        // unrelated one for the paste line.
        ASSERT_EQ(logs().records.size(), before + 1);
        const engine::LogRecord& line = logs().records.back();
        EXPECT_EQ(line.level, LogLevel::Info);
        EXPECT_EQ(line.message, kPasting + "0");
        EXPECT_EQ(line.context, v.view->DebugName()) << "the view is the line's context object";
    }
    // Checked after both passes: neither view sent a request of its own for the held picture.
    EXPECT_EQ(Downloads("images/a.png"), 1u) << "only the preload";
}

TEST_F(PictureViewTest, WithoutAnIndicatorAHeldPictureIsStillPastedAndOnlyAFetchIsRefused) {
    WeakRef<Texture> held = Preload(itemA_);
    PictureView v = MakeView("no indicator", false);
    // Cleared after MakeView has set it, which leaves a view with an image but no indicator.
    v.view->preloaderVTX9 = nullptr;
    v.view->InitVTX9(&itemA_, 0);
    v.view->StartLoadImageVTX9();
    EXPECT_EQ(v.image->GetTexture(), held.Get());
    EXPECT_TRUE(LogHas(LogLevel::Info, kPasting + "0"));
    // This check has to come before the second load, since the error expected there stays in the
    // log.
    EXPECT_EQ(UnhandledErrors(), "");

    v.view->InitVTX9(&itemB_, 0);
    v.view->StartLoadImageVTX9();
    // The refusal is not thrown at the caller of StartLoadImageVTX9. It ends up in the log as an
    // unhandled error, and a frame is run before the log is read.
    t_.StepFrames(1);
    EXPECT_THAT(UnhandledErrors(), HasSubstr("preloaderVTX9 is not set"));
    EXPECT_EQ(Downloads("images/b.png"), 0u) << "refused before anything is fetched";
}

TEST_F(PictureViewTest, AFetchShowsTheTurningIndicatorAtOnceAndHidesItInTheFrameThePictureArrives) {
    // The latency is in milliseconds of real time, while StepFrames advances the engine by fixed
    // frame times. The delay leaves room for the 15 frames below to run before the answer comes.
    server_->SetFault(contentserver::ParseFault("/images/a.png:latency=1500"));
    PictureView v = MakeView("card", /*preloaderShown=*/false);
    v.view->InitVTX9(&itemA_, 0);
    v.view->StartLoadImageVTX9();

    EXPECT_TRUE(v.preloader->ActiveSelf()) << "shown at once";
    EXPECT_NEAR(Turned(*v.preloaderRect), ExpectedAngle(0), 1e-3) << "its first turn is made at once";
    t_.StepFrames(15);
    ASSERT_FALSE(v.image->HasTexture()) << "the server holds the answer back 1.5 s of real time";
    // 15 frames at 6 degrees are 90, and the turn made on enabling brings the angle to 96.
    EXPECT_NEAR(Turned(*v.preloaderRect), ExpectedAngle(15), 1e-3) << "a quarter turn in a quarter second";

    bool shownUntilThen = true;
    ASSERT_TRUE(t_.RunUntil([&] {
        if (!v.image->HasTexture()) {
            // Sampled on each check made while the image is still empty. With &= a single hidden
            // sample keeps the flag false for good.
            shownUntilThen &= v.preloader->ActiveSelf();
            return false;
        }
        // Returning at once when the texture is there stops the run, so the checks below see the
        // state in which it was first found.
        return true;
    }));
    EXPECT_TRUE(shownUntilThen);
    EXPECT_FALSE(v.preloader->ActiveSelf()) << "hidden in the frame the texture is put in";
    EXPECT_EQ(v.image->GetTexture(), itemA_.GetTexture(0).Get());
    EXPECT_EQ(UnhandledErrors(), "");
}

TEST_F(PictureViewTest, ACardAndTheItemScreenOnOnePictureShareOneLoad) {
    PictureView card = MakeView("card", false);
    PictureView screen = MakeView("item screen", false);
    card.view->InitVTX9(&itemA_, 0);
    screen.view->InitVTX9(&itemA_, 0);
    // Both loads start with no frame between them, so the second request for the picture is made
    // while the first is still under way.
    card.view->StartLoadImageVTX9();
    screen.view->StartLoadImageVTX9();
    EXPECT_TRUE(card.preloader->ActiveSelf());
    EXPECT_TRUE(screen.preloader->ActiveSelf());

    ASSERT_TRUE(t_.RunUntil([&] { return card.image->HasTexture() && screen.image->HasTexture(); }));
    // The same address in both views shows that they share one texture, and the count below shows
    // that it was fetched once.
    EXPECT_EQ(card.image->GetTexture(), screen.image->GetTexture());
    EXPECT_FALSE(card.preloader->ActiveSelf());
    EXPECT_FALSE(screen.preloader->ActiveSelf());
    EXPECT_EQ(Downloads("images/a.png"), 1u);
}

TEST_F(PictureViewTest, PicturesReleasedWhileLoadingLeaveTheIndicatorTurningUntilALaterLoadSucceeds) {
    // 30 s is far longer than the one frame stepped before the release, so the load is certainly
    // still under way when the pictures are dropped.
    server_->SetFault(contentserver::ParseFault("/images/a.png:latency=30000"));
    PictureView v = MakeView("card", false);
    v.view->InitVTX9(&itemA_, 0);
    v.view->StartLoadImageVTX9();
    t_.StepFrames(1);
    itemA_.UnloadAllImagesVTX9();  // the home screen clears its cards
    // The caught warning marks the end of the cancelled load. Waiting for it, and not for a number
    // of frames, keeps the checks below from running too early.
    ASSERT_TRUE(t_.RunUntil([&] { return logs().Count(LogLevel::Warning, "VTX9: Catch:  ") == 1; }));
    t_.StepFrames(2);

    EXPECT_FALSE(v.image->HasTexture());
    EXPECT_TRUE(v.preloader->ActiveSelf());
    // The angle is compared with itself and not with ExpectedAngle, because the number of frames
    // RunUntil took is not known. Three frames add 18 degrees, so a turning indicator cannot come
    // back to the same value.
    float angle = v.preloaderRect->Rotation();
    t_.StepFrames(3);
    EXPECT_NE(v.preloaderRect->Rotation(), angle) << "still turning";

    // The fault has to go first, or the second load would also be held back for 30 s.
    server_->ClearFaults();
    // InitVTX9 is not called again: the view is still bound to the item, and an item whose
    // pictures were released can load them anew.
    v.view->StartLoadImageVTX9();
    ASSERT_TRUE(t_.RunUntil([&] { return v.image->HasTexture(); }));
    EXPECT_FALSE(v.preloader->ActiveSelf());
    EXPECT_EQ(UnhandledErrors(), "");
}

TEST_F(PictureViewTest, AResultForThePictureTheViewShowedBeforeIsDropped) {
    WeakRef<Texture> heldB = Preload(itemB_);
    // The delay keeps item A's load under way while the view is bound to item B, which is the
    // overlap this test needs.
    server_->SetFault(contentserver::ParseFault("/images/a.png:latency=1000"));
    PictureView v = MakeView("reused card", false);
    v.view->InitVTX9(&itemA_, 0);
    v.view->StartLoadImageVTX9();
    ASSERT_TRUE(v.preloader->ActiveSelf());

    v.view->InitVTX9(&itemB_, 0);  // the card now shows another item
    v.view->StartLoadImageVTX9();
    // Item B's picture is already held, so it is pasted in the same call and no frame has to run.
    EXPECT_EQ(v.image->GetTexture(), heldB.Get());
    EXPECT_FALSE(v.preloader->ActiveSelf()) << "the earlier load's indicator is hidden with the held picture";

    // Waits on item A and not on the view. Its texture proves that the late load did finish, so
    // the checks below test a result that was dropped and not one still to come.
    ASSERT_TRUE(t_.RunUntil([&] { return static_cast<bool>(itemA_.GetTexture(0)); }));
    // Two more frames, so that a view that wrongly took the late result would have had time to
    // show it.
    t_.StepFrames(2);
    EXPECT_EQ(v.image->GetTexture(), heldB.Get()) << "item A's late picture is not shown";
    EXPECT_FALSE(v.preloader->ActiveSelf());
}

TEST_F(PictureViewTest, ABadIndexOrAFailedLoadEndsTheLoadAsAnUnhandledError) {
    // With no paths at all, the first index is already out of range.
    Item noPictures({});
    PictureView bad = MakeView("bad index", false);
    bad.view->InitVTX9(&noPictures, 0);
    bad.view->StartLoadImageVTX9();
    t_.StepFrames(1);
    EXPECT_THAT(UnhandledErrors(), HasSubstr("std::out_of_range: picture index 0 is out of range"));
    EXPECT_FALSE(bad.preloader->ActiveSelf()) << "stopped before the indicator is shown";

    server_->SetFault(contentserver::ParseFault("/images/a.png:status=500"));
    // A second view, so that the indicator state checked for the first one plays no part here.
    PictureView failing = MakeView("failing", false);
    failing.view->InitVTX9(&itemA_, 0);
    failing.view->StartLoadImageVTX9();
    // Looks for the path and not just for some error, because the out_of_range line from the first
    // half is already in the log and would end the wait at once.
    ASSERT_TRUE(t_.RunUntil([&] { return UnhandledErrors().find("images/a.png") != std::string::npos; }));
    EXPECT_EQ(logs().Count(LogLevel::Error, "VTX9: Request error. URL: "), 1u);
    // Unlike the bad index, this load fails after the indicator has been shown, and the failure
    // does not hide it.
    EXPECT_TRUE(failing.preloader->ActiveSelf()) << "the indicator stays shown";
    EXPECT_FALSE(failing.image->HasTexture());
}

// Tests the indicator by itself, with no view and no server. The constructor leaves it disabled
// with a steady frame time, so each test makes the enabling it measures from.
class PreloaderTest : public testing::Test {
  protected:
    PreloaderTest() {
        indicator_ = &t_.Scene().CreateRoot("indicator");
        rect_ = &indicator_->AddComponent<engine::UiRect>();
        rect_->SetSize({10, 10});
        indicator_->AddComponent<PreloaderVTX9>();
        // Disabled before the frames below, so that they do not turn it.
        indicator_->SetActive(false);
        t_.StepFrames(2);  // the first frame has no time since a previous one
    }

    testing_support::TestEngine t_;
    engine::SceneObject* indicator_;
    engine::UiRect* rect_;
};

TEST_F(PreloaderTest, TurnsOnceASecondCounterClockwiseByTheScaledFrameTime) {
    indicator_->SetActive(true);
    EXPECT_NEAR(Turned(*rect_), ExpectedAngle(0), 1e-3);
    // The turn made on enabling plus 14 frames are 15 turns of 6 degrees, which is 90.
    t_.StepFrames(14);
    EXPECT_NEAR(Turned(*rect_), 90, 1e-3);

    // Counter-clockwise on screen (y up): a quarter turn brings the bottom-left corner to bottom-right.
    auto corners = rect_->WorldCorners();
    // Corners 0 and 2 lie opposite each other, so their mean is the centre, whatever the rotation.
    auto centre = (corners[0] + corners[2]) * 0.5f;
    // In the 10 x 10 square the bottom-left corner starts at (-5, -5) from the centre. A quarter
    // turn counter-clockwise takes (x, y) to (-y, x), which gives (5, -5); a clockwise one would
    // give (-5, 5).
    EXPECT_NEAR(corners[0].x - centre.x, 5, 1e-3);
    EXPECT_NEAR(corners[0].y - centre.y, -5, 1e-3);

    // At half the time scale a frame turns 3 degrees, so 30 frames add 90 to the 90 already there.
    t_->SetTimeScale(0.5);
    t_.StepFrames(30);
    EXPECT_NEAR(Turned(*rect_), 180, 1e-3) << "half the speed at half the time scale";
    t_->SetTimeScale(1);
    t_.StepFrames(600);
    // 600 frames of 6 degrees are 3600, ten whole turns. The tolerance is ten times wider than
    // above because the rounding of many small steps adds up.
    EXPECT_NEAR(Turned(*rect_), 180, 1e-2) << "ten full turns later";
}

TEST_F(PreloaderTest, DisablingKeepsTheAngleAndEnablingAgainStartsFromZero) {
    indicator_->SetActive(true);
    // Ten turns in all, which leave the indicator at 60 degrees when it is disabled.
    t_.StepFrames(9);
    indicator_->SetActive(false);
    float kept = rect_->Rotation();
    t_.StepFrames(5);
    EXPECT_FLOAT_EQ(rect_->Rotation(), kept);

    indicator_->SetActive(true);
    // 6 degrees, and not 66: the kept angle is dropped on enabling.
    EXPECT_NEAR(Turned(*rect_), ExpectedAngle(0), 1e-3) << "reset, then the first turn";
    t_.StepFrames(2);
    indicator_->SetActive(true);  // already active: no new enabling, no reset
    // 18 degrees after two frames. A reset by the second SetActive(true) would have put it back to
    // 6.
    EXPECT_NEAR(Turned(*rect_), ExpectedAngle(2), 1e-3);
}

}  // namespace
