// The splash hand-over and the catalog scene as the builders make them, the whole app against the
// content server included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "content_server_fixture.h"
#include "engine/core/scene.h"
#include "engine/io/file_system.h"
#include "engine/net/http_client.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "src/pictures/image_loader.h"
#include "src/scenes/catalog_app.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/json_drop_box_download.h"
#include "src/startup/load_scene_manager.h"
#include "src/startup/main_manager.h"
#include "tests/support/loopback_server.h"
#include "tests/system/pictures_fixture.h"

namespace systemtest {
namespace {

using engine::SceneObject;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::TestEngine;

// A splash with only the hand-over, so that the test decides when the switch is allowed, and a catalog
// stand-in that counts how often it is built.
class SplashHandOver : public testing::Test {
  protected:
    // Registers both scenes and loads the splash at once, so loader_ is set before a test body
    // starts. The builders capture this and are kept by the engine, which is a member of the same
    // fixture. The catalog's builder runs when the loader asks for the scene by name, and the
    // count tells how often.
    SplashHandOver() {
        t_->GetScenes().Register("Catalog", [this](engine::Scene& scene) {
            ++catalogBuilds_;
            scene.CreateRoot("CatalogMarker");
        });
        t_->GetScenes().Register("BareSplash", [this](engine::Scene& scene) {
            loader_ = &scene.CreateRoot("Loader").AddComponent<LoadSceneManagerVTX9>();
            loader_->loadedScreenNameVTX9 = "Catalog";
        });
        // Differs from 60 on purpose, so that a later 60 can only come from the loaded splash.
        t_->SetTargetFrameRate(30);
        t_->GetScenes().LoadScene("BareSplash");
    }
    // Goes by the active scene's name, so a catalog that is built but still held back does not
    // count.
    bool OnCatalog() { return t_->GetScenes().ActiveScene()->Name() == "Catalog"; }

    TestEngine t_;
    // Owned by the splash scene and gone with it: do not use it after the switch.
    LoadSceneManagerVTX9* loader_ = nullptr;
    int catalogBuilds_ = 0;
};

TEST_F(SplashHandOver, LoadsTheCatalogAt60FpsAndHoldsItBackUntilAllowed) {
    t_.StepFrames(1);
    EXPECT_EQ(t_->TargetFrameRate(), 60);
    ASSERT_TRUE(loader_->asyncOperationVTX9);
    EXPECT_EQ(loader_->asyncOperationVTX9->SceneName(), "Catalog");
    // 120 frames are two seconds at 60 fps, ample for the load to finish, so only the missing
    // permission can still hold the switch back.
    t_.StepFrames(120);
    EXPECT_EQ(catalogBuilds_, 1);
    // Progress stops at 0.9 while the built scene waits for permission to activate.
    EXPECT_FLOAT_EQ(loader_->asyncOperationVTX9->Progress(), 0.9f);
    EXPECT_FALSE(OnCatalog());
}

TEST_F(SplashHandOver, AllowedBeforeLoadingFinishedSwitchesTheMomentItHas) {
    // A component after the loader allows it in the splash's first frame, before the load is built.
    struct EarlyTrigger : engine::Component {
        // Set by the test after the component is added and before the first frame runs.
        LoadSceneManagerVTX9* loader = nullptr;
        void OnFirstFrame() override {
            // Confirms the premise: the operation exists but has made no progress. If this fails,
            // the assert leaves only this method, and the trigger is not given.
            ASSERT_FALSE(loader->asyncOperationVTX9->Progress() > 0);
            loader->AllowLoadTriggerVTX9();
        }
    };
    // Created after the loader's root, so that the loader's first frame has already started the
    // operation when this component's runs.
    t_->GetScenes().ActiveScene()->CreateRoot("Trigger").AddComponent<EarlyTrigger>().loader = loader_;
    t_.StepFrames(1);
    EXPECT_TRUE(OnCatalog());
    EXPECT_EQ(catalogBuilds_, 1);
}

TEST_F(SplashHandOver, AllowedEvenBeforeTheSplashsFirstFrameSwitchesOnceLoaded) {
    // No frame has run yet, so the loader has to remember the permission until its load can use
    // it.
    loader_->AllowLoadTriggerVTX9();
    t_.StepFrames(1);
    EXPECT_TRUE(OnCatalog());
}

TEST_F(SplashHandOver, AllowedAfterLoadingFinishedSwitchesAtTheNextFrameAndASecondCallChangesNothing) {
    t_.StepFrames(5);
    ASSERT_FALSE(OnCatalog());
    // Kept separately because the loader is destroyed in the switch, while the operation is still
    // asked and called afterwards.
    auto operation = loader_->asyncOperationVTX9;
    loader_->AllowLoadTriggerVTX9();
    loader_->AllowLoadTriggerVTX9();  // the same frame
    t_.StepFrames(1);
    EXPECT_TRUE(OnCatalog());
    EXPECT_TRUE(operation->IsDone());
    engine::Scene* catalog = t_->GetScenes().ActiveScene();
    loader_ = nullptr;                    // destroyed with the splash
    operation->SetAllowActivation(true);  // what a later call does: the operation is done already
    t_.StepFrames(3);
    // The same scene object and a single build together show that the late call neither switched
    // again nor loaded another catalog.
    EXPECT_EQ(t_->GetScenes().ActiveScene(), catalog);
    EXPECT_EQ(catalogBuilds_, 1);
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Error, ""), 0u);
}

TEST(SplashScene, FillsItsBarForAboutASecondThenLetsTheCatalogIn) {
    TestEngine t;
    engine::UiSystem ui(t.Get(), {});
    t->GetScenes().Register("Catalog", [](engine::Scene& scene) { scene.CreateRoot("CatalogMarker"); });
    t->GetScenes().Register(kSplashSceneNameVTX9,
                            [](engine::Scene& scene) { BuildSplashSceneVTX9(scene, "Catalog"); });
    // The reference is compared by address only while the splash is expected to be active; after
    // the switch the test asks for the scene's name instead.
    engine::Scene& splash = t->GetScenes().LoadScene(kSplashSceneNameVTX9);
    auto* bar = splash.Find("Canvas/ProgressTrack/ProgressBar")->GetComponent<engine::UiRect>();

    t.RunFor(0.5);
    EXPECT_EQ(t->GetScenes().ActiveScene(), &splash);
    // The bar grows by its right anchor, from 0 to 1 over about a second, so half a second puts it
    // near 0.5.
    EXPECT_NEAR(bar->AnchorMax().x, 0.5f, 0.05f);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ui.Capture(pixels));
    std::set<uint32_t> colours;
    // Samples every 97th pixel, four bytes each, which is enough to find the colours without
    // visiting the whole picture. The i + 3 in the condition keeps the last sample within the
    // buffer.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4 * 97) {
        // Packs the three channels into one number so that a set can count distinct colours: 0x1f,
        // 0x2a and 0x1c become 0x1f2a1c. Alpha is left out.
        colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    }
    EXPECT_GT(colours.size(), 3u) << "the splash draws a title and a bar on its background";

    // Brings the total to 0.95 s, where the splash must still be up; the next step goes to 1.05 s,
    // where the catalog must be active. The switch is thus pinned to that tenth of a second.
    t.RunFor(0.45);
    EXPECT_EQ(t->GetScenes().ActiveScene(), &splash);
    t.RunFor(0.1);
    EXPECT_EQ(t->GetScenes().ActiveScene()->Name(), "Catalog");
}

// Shared base of the catalog tests; the parameterised suites below derive from it to add their
// cases.
class CatalogScene : public ContentServerTest {
  protected:
    // Returns the category labels in the bar's order, leaving out empty ones. A scene without the
    // bar gives an empty list, so this can be polled while the scene is still coming up. Every
    // child of the bar needs a Label with a Text, which is used unchecked.
    std::vector<std::string> ShownCategories(engine::Scene& scene) {
        std::vector<std::string> names;
        SceneObject* list = scene.Find("Canvas/MainScreen/CategoryBar/Content");
        for (size_t i = 0; list && i < list->ChildCount(); ++i) {
            if (auto* text = list->Child(i).FindChild("Label")->GetComponent<engine::Text>();
                !text->GetText().empty()) {
                names.push_back(text->GetText());
            }
        }
        return names;
    }
};

TEST_F(CatalogScene, HoldsTheScriptsAndScreensInactiveAndWiresTheStartUp) {
    StartServer();
    ConfigureCatalogApp(t_.Get(), ServerSettings());
    // A scene name of its own lets the test choose the document paths and then see them arrive in
    // the start-up component.
    t_->GetScenes().Register("Probe", [](engine::Scene& scene) {
        BuildCatalogSceneVTX9(scene, {"docs/content.json", "docs/guide.json"});
    });
    // No frame is run after this, so the checks see the scene just as the builder left it.
    engine::Scene& scene = t_->GetScenes().LoadScene("Probe");
    SceneObject* scripts = scene.Find("Scripts");
    ASSERT_NE(scripts, nullptr);
    EXPECT_FALSE(scripts->ActiveSelf());
    EXPECT_FALSE(scene.Find("Canvas/MainScreen")->ActiveSelf());
    EXPECT_FALSE(scene.Find("Canvas/BottomMenu")->ActiveSelf());
    EXPECT_TRUE(scene.Find("Canvas/LoadingView")->ActiveInHierarchy());
    auto* startUp = scene.Find("StartUp")->GetComponent<JsonDropBoxDownloadVTX9>();
    ASSERT_NE(startUp, nullptr);
    EXPECT_EQ(startUp->dropboxJsonPathVTX9, "docs/content.json");
    EXPECT_EQ(startUp->guideJsonPathVTX9, "docs/guide.json");
    auto* manager = scripts->GetComponent<MainManagerVTX9>();
    // The references must be in place although the scripts object is inactive, because the
    // start-up component needs them to hand over later.
    EXPECT_EQ(startUp->scriptsObjVTX9.Get(), manager);
    EXPECT_EQ(manager->HomeManagerVTX9(), scripts->GetComponent<HomeScreenManagerVTX9>());
    // The manager sits on an inactive object and has not been woken, so it has not registered
    // itself as the instance.
    EXPECT_FALSE(MainManagerVTX9::InstanceVTX9);
}

TEST_F(CatalogScene, TheAppShowsTheSampleCatalogsCategoriesAfterTheSplash) {
    const std::string sample = std::string(MC_SOURCE_DIR) + "/samples/appfolder";
    for (const char* document : {"content.json", "guide.json"}) {
        Serve(document, ReadFile(sample + "/" + document));
    }
    StartServer();
    std::vector<std::string> expected;
    // ordered_json keeps the keys in document order where plain json would sort them. The
    // comparison below is by order, so the sort would spoil it.
    const auto catalog = nlohmann::ordered_json::parse(ReadFile(sample + "/content.json"));
    for (const auto& [name, items] : catalog.at("fgly23hy").items()) {
        expected.push_back(name);
    }
    // With no categories expected, the comparison would say nothing about the screen.
    ASSERT_FALSE(expected.empty());

    engine::UiSystem ui(t_.Get(), {});
    // Also makes the app's scenes known by name, so it has to come before LoadScene.
    ConfigureCatalogApp(t_.Get(), ServerSettings());
    t_->GetScenes().LoadScene(kSplashSceneNameVTX9);
    ASSERT_TRUE(t_.RunUntil([&] {
        // Asked anew on each poll, because the active scene changes from the splash to the catalog
        // during the wait.
        engine::Scene* scene = t_->GetScenes().ActiveScene();
        return scene->Name() == kCatalogSceneNameVTX9 && !ShownCategories(*scene).empty();
    }));
    engine::Scene& scene = *t_->GetScenes().ActiveScene();
    EXPECT_THAT(ShownCategories(scene), ElementsAreArray(expected));
    EXPECT_TRUE(scene.Find("Canvas/MainScreen")->ActiveInHierarchy());
    EXPECT_TRUE(scene.Find("Canvas/BottomMenu")->ActiveInHierarchy());
    // The loading view may go one frame after the categories appear, so it is checked only after
    // another frame.
    t_.StepFrames(1);
    EXPECT_FALSE(scene.Find("Canvas/LoadingView")->ActiveSelf());
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(ui.Capture(pixels));
    EXPECT_EQ(t_.Logs().Count(engine::LogLevel::Error, ""), 0u);
}

// Phones differ in shape, and turn: on each, the first card's picture is on screen and is fetched (a
// layout that followed the height too was narrower than the cards on screens taller than 9:16, so no
// corner of any picture was ever on screen).
struct PhoneScreen {
    int width;
    int height;
};
// GoogleTest finds this by its name and the argument's type, and prints a failing case as 360x800
// instead of raw bytes.
void PrintTo(const PhoneScreen& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}

class PhoneShape : public CatalogScene, public testing::WithParamInterface<PhoneScreen> {};

TEST_P(PhoneShape, TheFirstCardsPictureIsFetched) {
    const std::string sample = std::string(MC_SOURCE_DIR) + "/samples/appfolder";
    // Copies the pictures along with the documents, so that the first card's picture can really be
    // served.
    std::filesystem::copy(sample, folder_.Path(), std::filesystem::copy_options::recursive);
    StartServer();
    const auto catalog = nlohmann::ordered_json::parse(ReadFile(sample + "/content.json"));
    // Takes the first item of the first category, which is the first card only because
    // ordered_json keeps the document's order. The server counts downloads by path with a leading
    // slash, so images/sky.png is looked up as /images/sky.png.
    const std::string picture =
        "/" + catalog.at("fgly23hy").begin().value().at(0).at("r5h7l79mhj").get<std::string>();

    engine::UiSystemOptions options;
    // The size must be set before the UI system is made, since the layout under test follows from
    // it.
    options.width = GetParam().width;
    options.height = GetParam().height;
    engine::UiSystem ui(t_.Get(), options);
    ConfigureCatalogApp(t_.Get(), ServerSettings());
    t_->GetScenes().LoadScene(kSplashSceneNameVTX9);
    EXPECT_TRUE(t_.RunUntil([&] { return server_->DownloadsSeen(picture) > 0; })) << picture;
    // Then, with the pictures in, nothing moves: a loop on a real clock would rest (the virtual one never
    // does, so the rest's own condition is asked).
    EXPECT_TRUE(t_.RunUntil([&] { return t_->RestDeadline().has_value(); }));
}

// Width over height is 0.5625 for 540x960, 0.45 for 360x800 and 1080x2400, and 0.625 for 600x960;
// 1600x720 is a phone on its side. The set has shapes both narrower and wider than 9:16, and one
// narrow shape at two resolutions.
INSTANTIATE_TEST_SUITE_P(Screens, PhoneShape,
                         testing::Values(PhoneScreen{540, 960}, PhoneScreen{360, 800},
                                         PhoneScreen{1080, 2400}, PhoneScreen{600, 960},
                                         PhoneScreen{1600, 720}),
                         [](const testing::TestParamInfo<PhoneScreen>& info) {
                             // Joined with a letter because GoogleTest accepts only letters,
                             // digits and underscores in a parameter's name.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The ways a start-up fails, each with the cause the loading view gives under its title.
enum class StartUpFault { RefusedConnection, WrongSecret, MissingContent, ReadOnlyDataFolder };

// One fault and the exact text it must lead to; the name also becomes the test's name.
struct FailedStartUpCase {
    const char* name;
    StartUpFault fault;
    const char* cause;  // "{port}" stands for the closed port
};

void PrintTo(const FailedStartUpCase& c, std::ostream* os) {
    *os << c.name;
}

const FailedStartUpCase kFailedStartUps[] = {
    {"RefusedConnection", StartUpFault::RefusedConnection,
     "the server at 127.0.0.1:{port} could not be reached"},
    {"WrongSecret", StartUpFault::WrongSecret,
     "the storage service refused the app's credentials (HTTP 400 invalid_client)"},
    {"MissingContent", StartUpFault::MissingContent, "content.json: HTTP 409 path/not_found"},
    {"ReadOnlyDataFolder", StartUpFault::ReadOnlyDataFolder,
     "cannot write to the data folder: Read-only file system"},
};

class FailedStartUp : public CatalogScene, public testing::WithParamInterface<FailedStartUpCase> {};

// All faults share one run: the switch sets up the server, the settings or the data folder, and
// the rest expects the same failure screen with a different cause. The app is configured only
// after the switch, so the fault is in place before the first request.
TEST_P(FailedStartUp, TheLoadingViewSaysSoAndWhyAndTheScreensStayHidden) {
    const FailedStartUpCase& c = GetParam();
    // Both documents start out valid, so that the fault chosen below is the only thing wrong.
    Serve("content.json", R"({"fgly23hy": {"A": []}})");
    Serve("guide.json", R"({"texts_list": []})");
    std::string cause = c.cause;
    // Only prepared here; the read-only case mounts it. It is declared outside the switch so that
    // the mount lasts until the test ends.
    testing_support::TmpfsMount readOnly(data_.Path());
    testing_support::RefusingPort refusing;  // held for the run: a freed port may go to another test
    AppSettings settings;
    switch (c.fault) {
        case StartUpFault::RefusedConnection: {
            // Started even though the API address is then pointed elsewhere, because the request
            // counts at the end read from server_.
            StartServer();
            std::string port = std::to_string(refusing.Port());
            // The 6 is the length of {port}. Only this case's text has the placeholder; with
            // another text, find would return npos and replace would throw.
            cause.replace(cause.find("{port}"), 6, port);
            settings = ServerSettings();
            settings.dropbox.ApiBaseUrl = "http://127.0.0.1:" + port;
            break;
        }
        case StartUpFault::WrongSecret:
            // The server is told to expect a secret other than the one in the app's settings, so
            // it refuses the token request.
            StartServer({kAppKey, "another5secret9", kRefreshToken});
            settings = ServerSettings();
            break;
        case StartUpFault::MissingContent:
            // Takes away the file served above, so the server has the guide but not the content.
            std::filesystem::remove(folder_.Path() / "content.json");
            StartServer();
            settings = ServerSettings();
            break;
        case StartUpFault::ReadOnlyDataFolder:
            // Mounting may not be permitted where the tests run; the case is then skipped with the
            // reason instead of failing.
            if (!readOnly.Mount("ro")) {
                GTEST_SKIP() << readOnly.Problem();
            }
            StartServer();
            settings = ServerSettings();
            break;
    }
    ConfigureCatalogApp(t_.Get(), settings);
    engine::Scene& scene = t_->GetScenes().LoadScene(kCatalogSceneNameVTX9);
    auto* title = scene.Find("Canvas/LoadingView/Label")->GetComponent<engine::Text>();
    auto* causeLine = scene.Find("Canvas/LoadingView/Cause")->GetComponent<engine::Text>();
    // The cause line starts hidden, which lets the wait below take its appearance as the sign that
    // start-up has failed.
    EXPECT_FALSE(causeLine->Owner().ActiveSelf());

    ASSERT_TRUE(t_.RunUntil([&] { return causeLine->Owner().ActiveSelf(); }));
    EXPECT_EQ(title->GetText(), "The catalog could not be loaded");
    EXPECT_EQ(causeLine->GetText(), cause);
    // The app reports the same cause in code as the view shows on screen.
    EXPECT_EQ(CatalogStartUpFailureVTX9(t_.Get()), cause);
    EXPECT_TRUE(
        LogContains(engine::LogLevel::Error, "Unhandled error in task JsonDropBoxDownloadVTX9 start-up"));

    // Nothing is tried again and nothing else is shown. The other document's request may still be on its
    // way when the start-up fails: count from when every request sent has been answered.
    ASSERT_TRUE(testing_support::WaitRealTime([&] {
        // Two conditions are needed: the client has nothing in flight, and the server has
        // completed as many requests as it has seen of the two kinds start-up sends.
        return t_->GetHttp().ActiveTransfers() == 0 &&
               server_->Completed().size() ==
                   server_->RequestsSeen("/oauth2/token") + server_->RequestsSeen("/2/files/download");
    }));
    size_t requests = server_->Completed().size();
    // A second on the engine's clock gives an automatic retry the chance to show itself as an
    // extra request.
    t_.RunFor(1.0);
    EXPECT_EQ(server_->Completed().size(), requests);
    EXPECT_TRUE(scene.Find("Canvas/LoadingView")->ActiveInHierarchy());
    EXPECT_FALSE(scene.Find("Canvas/MainScreen")->ActiveSelf());
    EXPECT_FALSE(scene.Find("Canvas/BottomMenu")->ActiveSelf());
    EXPECT_EQ(title->GetText(), "The catalog could not be loaded");
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedStartUp, testing::ValuesIn(kFailedStartUps),
                         [](const auto& info) { return std::string(info.param.name); });

// The centre of a visible label that reads `text`, or none.
std::optional<engine::Vec2> LabelAt(engine::UiSystem& ui, const std::string& text) {
    // If several visible labels have the same text, the last one wins; with no match the result
    // stays empty.
    std::optional<engine::Vec2> at;
    for (const auto& label : ui.VisibleLabels()) {
        if (label.text == text) {
            at = label.centre;
        }
    }
    return at;
}

TEST_F(CatalogScene, TryAgainLoadsTheSceneAnewWhoseStartUpRunsOnceFromWhereAFreshStartBegins) {
    Serve("guide.json", R"({"texts_list": ["Guide"]})");
    Serve("images/sky.png", picturestest::ThreeByTwoPng());
    StartServer();  // without content.json: the server answers 409 path/not_found
    // The loader remembers its folder across engines in one process, so a folder from an earlier
    // test has to be dropped first.
    DetailedScreenVTX9::ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9();
    engine::UiSystem ui(t_.Get(), {});
    ConfigureCatalogApp(t_.Get(), ServerSettings());
    // Kept only to notice by address that another scene has become active.
    engine::Scene* failed = &t_->GetScenes().LoadScene(kCatalogSceneNameVTX9);
    ASSERT_TRUE(t_.RunUntil([&] { return LabelAt(ui, "Try again").has_value(); }));
    EXPECT_TRUE(LabelAt(ui, "The catalog could not be loaded"));
    EXPECT_TRUE(LabelAt(ui, "content.json: HTTP 409 path/not_found"));
    if (const char* dir = std::getenv("MC_SCREENSHOT_DIR")) {
        EXPECT_TRUE(ui.SaveScreenshot(std::string(dir) + "/start-up-failed.png"));
    }
    // Used twice, once before the retry and once at the end, so that the counts are read when no
    // request is still on its way.
    auto allAnswered = [&] {
        return testing_support::WaitRealTime([&] {
            return t_->GetHttp().ActiveTransfers() == 0 &&
                   server_->Completed().size() ==
                       server_->RequestsSeen("/oauth2/token") + server_->RequestsSeen("/2/files/download");
        });
    };
    ASSERT_TRUE(allAnswered());
    t_.RunFor(1.0);
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 1u) << "nothing is retried on its own";
    EXPECT_EQ(server_->DownloadsSeen("/content.json"), 1u);
    EXPECT_EQ(server_->DownloadsSeen("/guide.json"), 1u);
    NoteToken();
    // Without a token held here, finding none after the reload would prove nothing.
    ASSERT_FALSE(HeldToken().empty());
    ASSERT_TRUE(MainManagerVTX9::InstanceVTX9) << "the scripts object was woken before the parse failed";
    // What this run has kept that a fresh start computes anew: the picture cache's folder, which the data
    // path no longer names.
    DetailedScreenVTX9::ImageLoaderVTX9::PersistentDataPathVTX9();
    // A different folder from the first run's makes a stale cache path visible: the picture would
    // then land in the old place and not here.
    testing_support::TempDir fresh;
    t_->GetFiles().SetPersistentDataPath(fresh.Path().string());

    // The server is good again, and slow to answer the token request.
    Serve("content.json", R"({"fgly23hy": {"Maps": [{"x98alg1_": "Sky Islands", "r49": "Floating isles.",
        "r5h7l79mhj": "images/sky.png", "7rg89xwj7": "mods/sky.mcworld"}]}})");
    // The 800 ms leave time to look at the new scene before its own token arrives; a token seen
    // then could only be the old one.
    server_->SetFault(Latency("/oauth2/token", std::chrono::milliseconds(800)));
    engine::Vec2 at = *LabelAt(ui, "Try again");
    // Both taps land before a frame runs, so the second finds the old scene still up. It must not
    // cause another load, which the counts at the end would show.
    for (int tap = 0; tap < 2; ++tap) {  // a double tap, both in one frame
        ui.PointerDown(at.x, at.y);
        ui.PointerUp(at.x, at.y);
    }
    ASSERT_TRUE(t_.RunUntil([&] { return t_->GetScenes().ActiveScene() != failed; }));
    // The old scene is gone, so its address must not be used again.
    failed = nullptr;
    engine::Scene& scene = *t_->GetScenes().ActiveScene();
    EXPECT_EQ(scene.Name(), kCatalogSceneNameVTX9);
    EXPECT_EQ(HeldToken(), "") << "the old access token is not carried into the new start-up";
    EXPECT_FALSE(MainManagerVTX9::InstanceVTX9) << "the old scene's manager is gone";

    // Waits for the category and for its item, both taken from the content served after the
    // failure.
    ASSERT_TRUE(t_.RunUntil([&] { return LabelAt(ui, "Maps") && LabelAt(ui, "Sky Islands"); }));
    EXPECT_FALSE(LabelAt(ui, "Try again"));
    // A successful start-up has to leave no trace of the earlier failure.
    EXPECT_EQ(CatalogStartUpFailureVTX9(t_.Get()), std::nullopt);
    EXPECT_EQ(MainManagerVTX9::InstanceVTX9.Get(), scene.Find("Scripts")->GetComponent<MainManagerVTX9>());
    NoteToken();
    ASSERT_TRUE(t_.RunUntil([&] { return std::filesystem::exists(fresh.Path() / "images/sky.png"); }))
        << "the card's picture is cached where the data path now points";
    EXPECT_TRUE(std::filesystem::exists(fresh.Path() / "content.json"));

    // One start-up for each load of the scene.
    ASSERT_TRUE(allAnswered());
    t_.RunFor(1.0);
    // Two is one from the failed load plus one from the retry; a second reload from the double tap
    // would make it three.
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 2u);
    EXPECT_EQ(server_->DownloadsSeen("/content.json"), 2u);
    EXPECT_EQ(server_->DownloadsSeen("/guide.json"), 2u);
}

TEST_F(CatalogScene, AFailedDocumentDownloadIsLoggedAsTheDocumentThenWarnedAbout) {
    Serve("guide.json", R"({"texts_list": []})");
    // The mismatched secret leaves the app without a valid token, so both document downloads are
    // answered with HTTP 401.
    StartServer({kAppKey, "another5secret9", kRefreshToken});
    ConfigureCatalogApp(t_.Get(), ServerSettings());
    t_->GetScenes().LoadScene(kCatalogSceneNameVTX9);
    ASSERT_TRUE(t_.RunUntil([&] { return CatalogStartUpFailureVTX9(t_.Get()).has_value(); }));

    // Flattens the records into level and message, in log order, so that positions in this list
    // stand for the order of logging.
    std::vector<std::string> lines;
    for (const auto& r : logs().records) {
        lines.push_back(std::string(engine::LogLevelName(r.level)) + " " + r.message);
    }
    // Looks for the server's error body as an info line of its own; a line that mentions content
    // is passed over, so a message naming the document cannot be taken for the body.
    auto body = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("info ") && line.find("invalid_access_token") != std::string::npos &&
               line.find("content") == std::string::npos;
    });
    auto warning = std::find(lines.begin(), lines.end(), "warning content.json: download failed: HTTP 401");
    // Both lines must be found before their positions are compared, because a missing one would be
    // the end iterator.
    ASSERT_NE(warning, lines.end());
    ASSERT_NE(body, lines.end());
    EXPECT_LT(body, warning) << "the body is logged first, unchanged";
    // The guide's download fails separately and gets its own warning, whatever its place in the
    // log.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "warning guide.json: download failed: HTTP 401"),
              lines.end());
}

}  // namespace
}  // namespace systemtest
