// The start-up against the content server over real HTTP: token, both documents, hand-over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "content_server_fixture.h"
#include "engine/core/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_rect.h"
#include "home_access.h"
#include "src/screens/card_loader.h"
#include "src/screens/category_button_obj.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/json_drop_box_download.h"
#include "src/startup/main_manager.h"
#include "tests/support/loopback_server.h"

namespace systemtest {
namespace {

using engine::LogLevel;
using engine::SceneObject;
using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::HasSubstr;

// Runs the start-up object in a small scene against a local content server and judges the outcome
// by the log, the server's request counts, the local copies and which scene objects are active. A
// start-up test puts its documents on the server, sets the faults it needs, calls Build and steps
// frames until a condition holds. The path it follows leads from the token request through the two
// downloads, their log lines and local copies to the activation of the scripts object, after which
// the catalog is shown. Faults and settings have to be in place before the first frame, because
// the task starts there. The last test builds its own objects and looks at how main managers
// register.
const std::string kContent =
    R"({"fgly23hy": {"A": [{"x98alg1_": "Dragons", "r5h7l79mhj": "images/d.png"}], "B": [], "C": [{"new": true}]}})";
// The third text is empty on purpose: it still counts as a guide, so the first test expects a list
// of 3.
const std::string kGuide = R"({"texts_list": ["How to install", "Open the file", ""]})";

// Sits on the scripts object after the home screen and notes, at its own first frame, what the home
// screen holds: both run their first-frame steps in the same frame, the home screen's first.
class StoredRecordsProbe : public engine::Component {
  public:
    // Looks up the home screen on its own object, so both components have to sit on the same scene
    // object. The flags start out false and `ran` is set here, which lets a test tell "not stored"
    // from "the first frame has not come yet".
    void OnFirstFrame() override {
        auto* home = GetComponent<HomeScreenManagerVTX9>();
        ran = true;
        contentStored = HomeScreenManagerVTX9Access::Content(*home).has_value();
        guideStored = home->ParsedGuidesModelVTX9().has_value();
    }
    bool ran = false;
    bool contentStored = false;
    bool guideStored = false;
};

// The catalog scene's start-up parts without its looks: the start-up object, the inactive scripts object
// with the main manager and the home screen, and the inactive main screen and bottom menu.
struct StartUpScene {
    // Plain pointers into the scene, which owns the objects. The struct can be copied freely but
    // is of use only while the scene keeps them alive.
    JsonDropBoxDownloadVTX9* startUp = nullptr;
    SceneObject* scripts = nullptr;
    MainManagerVTX9* manager = nullptr;
    HomeScreenManagerVTX9* home = nullptr;
    StoredRecordsProbe* probe = nullptr;
    SceneObject* mainScreen = nullptr;
    SceneObject* categories = nullptr;
    SceneObject* bottomMenu = nullptr;

    // Reads the names in child order, so a test can check the order of the buttons too. Each child
    // must carry a CategoryButtonObjVTX9, because the lookup is dereferenced unchecked; the
    // category template in Build adds one.
    std::vector<std::string> CategoryNames() const {
        std::vector<std::string> names;
        for (size_t i = 0; i < categories->ChildCount(); ++i) {
            names.push_back(categories->Child(i).GetComponent<CategoryButtonObjVTX9>()->CategoryNameVTX9());
        }
        return names;
    }
};

class StartUp : public ContentServerTest {
  protected:
    // Builds the scene; the start-up task begins at the next frame.
    StartUpScene Build(const std::string& contentPath = "content.json",
                       const std::string& guidePath = "guide.json") {
        engine::Scene& scene = t_.Scene();
        StartUpScene s;
        s.mainScreen = &scene.CreateRoot("MainScreen");
        s.mainScreen->SetActive(false);
        s.categories = &s.mainScreen->CreateChild("Categories");
        auto& categoriesRect = s.categories->AddComponent<engine::UiRect>();
        SceneObject& cardList = s.mainScreen->CreateChild("Cards");
        auto& cardScroll = cardList.AddComponent<engine::ScrollView>();
        auto& cardsRect = cardList.CreateChild("Content").AddComponent<engine::UiRect>();
        s.bottomMenu = &scene.CreateRoot("BottomMenu");
        s.bottomMenu->SetActive(false);
        s.scripts = &scene.CreateRoot("Scripts");
        // Has to come before the components are added. A main manager added to an active object
        // registers itself at once, as the last test shows with its third one, and the scripts
        // object would then count as started before the hand-over.
        s.scripts->SetActive(false);
        s.manager = &s.scripts->AddComponent<MainManagerVTX9>();
        s.home = &s.scripts->AddComponent<HomeScreenManagerVTX9>();
        s.probe = &s.scripts->AddComponent<StoredRecordsProbe>();
        s.manager->homeScreenManagerVTX9 = s.home;
        s.home->mainScreenVTX9 = s.mainScreen;
        s.home->bottomMenuPanelVTX9 = s.bottomMenu;
        s.home->categoriesContentVTX9 = &categoriesRect;
        // The template is a name plus a function that fits out a new object. The right side of the
        // assignment is evaluated first, so the Button exists before the category component that
        // points to it is added.
        s.home->categoryButtonTemplateVTX9 = {"Category", [](SceneObject& o) {
                                                  o.AddComponent<CategoryButtonObjVTX9>()._catButtonVTX9 =
                                                      &o.AddComponent<engine::Button>();
                                              }};
        s.home->cardsContentVTX9 = &cardsRect;
        s.home->cardScrollRectVTX9 = &cardScroll;
        s.home->cardButtonTemplateVTX9 = {"Card", [](SceneObject& o) {
                                              o.AddComponent<CardLoaderVTX9>();
                                          }};
        // Created last and left active, so it is the part that sets the rest going. Its fields are
        // filled in before a frame runs, because the task reads its targets and paths from then
        // on.
        s.startUp = &scene.CreateRoot("StartUp").AddComponent<JsonDropBoxDownloadVTX9>();
        s.startUp->scriptsObjVTX9 = s.manager;
        s.startUp->dropboxJsonPathVTX9 = contentPath;
        s.startUp->guideJsonPathVTX9 = guidePath;
        return s;
    }

    // Takes the error log as the sign that the task ended with an exception. `part` is the piece a
    // test looks for as well, such as the exception's type or a bit of its message.
    bool Unhandled(const std::string& part) const {
        return LogContains(LogLevel::Error, "Unhandled error in task JsonDropBoxDownloadVTX9 start-up") &&
               LogContains(LogLevel::Error, part);
    }

    // Counts answers, not requests: both documents are fetched through the same endpoint path, so
    // the result runs from 0 to 2 here. The comparison adds 1 for a match and 0 otherwise.
    size_t DownloadsAnswered() const {
        size_t n = 0;
        for (const auto& r : server_->Completed()) {
            n += r.path == "/2/files/download";
        }
        return n;
    }
};

TEST_F(StartUp, RunsTokenAloneThenBothDocumentsTogetherThenHandsOverInOneStep) {
    Serve("content.json", kContent);
    Serve("guide.json", kGuide);
    StartServer();
    // The slow answer stretches the token phase over several frames, so a download sent too early
    // would be seen by the condition below.
    server_->SetFault(Latency("/oauth2/token", milliseconds(100)));
    // Both documents are held back until both requests are in; one sent after the other's answer
    // would never come.
    server_->SetFault(Latency("/*.json", std::chrono::minutes(10)));
    StartUpScene s = Build();

    bool downloadDuringToken = false;
    bool bothInFlightTogether = false;
    bool activeBeforeBothArrived = false;
    // The condition doubles as the observer: it runs again and again while the start-up proceeds,
    // and |= keeps a state that was true for a moment.
    ASSERT_TRUE(t_.RunUntil([&] {
        bool tokenDone = LogContains(LogLevel::Info, "Token: ");
        size_t seen = server_->DownloadsSeen("/content.json") + server_->DownloadsSeen("/guide.json");
        downloadDuringToken |= !tokenDone && seen > 0;
        // With both requests seen and no answer given, the two are in flight together, and lifting
        // the fault lets them finish. Were the second sent only after the first answer, `seen`
        // would stay at 1, the fault would stay in place and the run would not reach the probe.
        if (seen == 2 && !bothInFlightTogether) {
            bothInFlightTogether = DownloadsAnswered() == 0;
            server_->ClearFault("/*.json");
        }
        // Each text is logged when it arrives, so scripts that are active while one of the two
        // lines is missing mean a hand-over that came too early.
        activeBeforeBothArrived |=
            s.scripts->ActiveSelf() && !(LogHas(LogLevel::Info, kContent) && LogHas(LogLevel::Info, kGuide));
        return s.probe->ran;
    }));

    EXPECT_FALSE(downloadDuringToken);
    EXPECT_TRUE(bothInFlightTogether);
    EXPECT_FALSE(activeBeforeBothArrived);
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 1u);
    EXPECT_EQ(server_->DownloadsSeen("/content.json"), 1u);
    EXPECT_EQ(server_->DownloadsSeen("/guide.json"), 1u);

    EXPECT_TRUE(s.scripts->ActiveSelf());
    EXPECT_EQ(MainManagerVTX9::InstanceVTX9.Get(), s.manager);
    EXPECT_EQ(s.manager->HomeManagerVTX9(), s.home);
    EXPECT_TRUE(s.mainScreen->ActiveSelf());
    EXPECT_TRUE(s.bottomMenu->ActiveSelf());
    EXPECT_TRUE(s.probe->contentStored);
    EXPECT_TRUE(s.probe->guideStored);
    // B has an empty list and C a card with nothing but the "new" mark, yet both get a button:
    // categories come from the members of the document, not from how many usable cards they hold.
    EXPECT_THAT(s.CategoryNames(), ElementsAre("A", "B", "C"));
    EXPECT_EQ(s.home->ParsedGuidesModelVTX9()->GuidesVTX9()->size(), 3u);

    // Local copies: the texts exactly, UTF-8 without a byte-order mark.
    EXPECT_EQ(ReadFile(data_.Path() / "content.json"), kContent);
    EXPECT_EQ(ReadFile(data_.Path() / "guide.json"), kGuide);

    std::vector<std::string> lines;
    for (const auto& r : t_.Logs().records) {
        lines.push_back(r.message);
    }
    // Gives the position of a line's first appearance, or lines.size() if it was not logged, so a
    // missing line sorts behind the ones that are there.
    auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("Initializing dropbox..."), at("Token: received"));
    EXPECT_LT(at("Token: received"), at(kContent));
    EXPECT_LT(at("Token: received"), at(kGuide));
    // Shows that the guide's line was really found. Together with the comparisons above, this also
    // proves that the first line and the token line were logged, since each stands before it.
    EXPECT_LT(at(kGuide), static_cast<long>(lines.size()));
    EXPECT_EQ(t_.Logs().Count(LogLevel::Error, ""), 0u);
    EXPECT_EQ(t_.Logs().Count(LogLevel::Warning, ""), 0u);
}

TEST_F(StartUp, ShowsAndActivatesNothingWhileOnlyTheGuideHasArrived) {
    Serve("content.json", kContent);
    Serve("guide.json", kGuide);
    StartServer();
    // The content is held back until the test has seen a few frames with only the guide in.
    server_->SetFault(Latency("/content.json", std::chrono::minutes(10)));
    StartUpScene s = Build();

    constexpr int kFramesToWatch = 5;
    int framesWithOnlyTheGuide = 0;
    bool activatedEarly = false;
    ASSERT_TRUE(t_.RunUntil([&] {
        // The local copy marks the guide's arrival and the log line marks the content's, so the
        // frames counted below lie between the two.
        bool guideIn = std::filesystem::exists(data_.Path() / "guide.json");
        bool contentIn = LogHas(LogLevel::Info, kContent);
        if (guideIn && !contentIn) {
            ++framesWithOnlyTheGuide;
            activatedEarly |= s.scripts->ActiveSelf() || s.mainScreen->ActiveSelf() ||
                              s.categories->ChildCount() > 0 || MainManagerVTX9::InstanceVTX9;
            // Equality makes the release happen once. The count can go on rising while the content
            // is on its way, which is why the check after the run asks for at least 5 frames.
            if (framesWithOnlyTheGuide == kFramesToWatch) {
                server_->ClearFault("/content.json");
            }
        }
        return s.probe->ran;
    }));
    EXPECT_GE(framesWithOnlyTheGuide, kFramesToWatch);
    EXPECT_FALSE(activatedEarly);
    EXPECT_THAT(s.CategoryNames(), ElementsAre("A", "B", "C"));
}

TEST_F(StartUp, AFailedContentDownloadLeavesTheMainScreenHiddenWithBothTextsLoggedAndWritten) {
    Serve("guide.json", kGuide);
    StartServer();
    // The body is plain text. The start-up logs and stores it like a document in spite of the 503,
    // and it fails later, when the catalog is parsed.
    server_->SetFault(Answer("/content.json", 503, "content is down for maintenance"));
    StartUpScene s = Build();

    ASSERT_TRUE(t_.RunUntil([&] { return Unhandled("CatalogFormatError"); }));
    EXPECT_TRUE(Unhandled("the content catalog is not valid JSON"));
    EXPECT_TRUE(LogHas(LogLevel::Info, "content is down for maintenance"));
    EXPECT_TRUE(LogHas(LogLevel::Info, kGuide));
    EXPECT_EQ(ReadFile(data_.Path() / "content.json"), "content is down for maintenance");
    EXPECT_EQ(ReadFile(data_.Path() / "guide.json"), kGuide);

    // Gives the first-frame steps time to run, so the checks below describe a settled scene. The
    // scripts object is active by then because the hand-over comes before the parsing that fails.
    t_.StepFrames(2);
    EXPECT_TRUE(s.scripts->ActiveSelf());
    EXPECT_EQ(MainManagerVTX9::InstanceVTX9.Get(), s.manager);
    EXPECT_FALSE(HomeScreenManagerVTX9Access::Content(*s.home).has_value());
    // The guide arrived intact, but its record is missing as well: the failed catalog ends the
    // hand-over before the guide is stored.
    EXPECT_FALSE(s.home->ParsedGuidesModelVTX9().has_value());
    EXPECT_FALSE(s.mainScreen->ActiveSelf());
    EXPECT_FALSE(s.bottomMenu->ActiveSelf());
    EXPECT_TRUE(s.probe->ran);
    EXPECT_EQ(s.categories->ChildCount(), 0u);
}

TEST_F(StartUp, AGuideThatIsAnErrorDocumentStillShowsTheCatalog) {
    Serve("content.json", kContent);
    StartServer();  // no guide.json: the server answers 409 with a JSON error document
    StartUpScene s = Build();

    ASSERT_TRUE(t_.RunUntil([&] { return s.probe->ran; }));
    EXPECT_TRUE(s.mainScreen->ActiveSelf());
    ASSERT_TRUE(s.home->ParsedGuidesModelVTX9().has_value());
    // Two levels of optional: the error document is valid JSON, so a record exists, but it has no
    // "texts_list", so the list inside the record is empty of a value.
    EXPECT_FALSE(s.home->ParsedGuidesModelVTX9()->GuidesVTX9().has_value());
    EXPECT_THAT(ReadFile(data_.Path() / "guide.json"), HasSubstr("not_found"));
}

TEST_F(StartUp, ARefusedTokenStillSendsTheDownloadsWhichFailWithoutAToken) {
    Serve("content.json", kContent);
    Serve("guide.json", kGuide);
    // The middle credential differs from kAppSecret, so the token endpoint answers with
    // invalid_client.
    StartServer({kAppKey, "another5secret9", kRefreshToken});
    StartUpScene s = Build();

    ASSERT_TRUE(t_.RunUntil([&] { return Unhandled("CatalogFormatError"); }));
    // Both error lines: the request's error, then the JSON error body.
    std::vector<std::string> errors;
    for (const auto& r : t_.Logs().records) {
        if (r.level == LogLevel::Error) {
            errors.push_back(r.message);
        }
    }
    // Two lines come from the token request and at least one from the unhandled error. Stopping
    // here also protects the indexing below.
    ASSERT_GE(errors.size(), 3u);
    EXPECT_FALSE(errors[0].empty());
    EXPECT_THAT(errors[1], HasSubstr("invalid_client"));
    EXPECT_TRUE(LogHas(LogLevel::Info, "Token: none (the response held no access_token)"));
    EXPECT_EQ(HeldToken(), "");

    // The downloads went out and were refused for their empty bearer token.
    EXPECT_EQ(server_->DownloadsSeen("/content.json"), 1u);
    EXPECT_EQ(server_->DownloadsSeen("/guide.json"), 1u);
    for (const auto& r : server_->Completed()) {
        // The completed requests include the one for the token, which has a status of its own, so
        // the check is limited to downloads.
        if (r.path == "/2/files/download") {
            EXPECT_EQ(r.status, 401) << r.argPath;
        }
    }
    EXPECT_THAT(ReadFile(data_.Path() / "content.json"), HasSubstr("invalid_access_token"));
    // The 401 body is valid JSON without the catalog's member, so the message differs from the
    // "not valid JSON" one that a plain-text body leads to.
    EXPECT_TRUE(Unhandled("add the member \"fgly23hy\""));
    t_.StepFrames(1);
    EXPECT_TRUE(s.scripts->ActiveSelf());
    EXPECT_FALSE(s.mainScreen->ActiveSelf());
}

TEST_F(StartUp, AnUnreachableTokenEndpointEndsTheStartUpBeforeAnyDownload) {
    Serve("content.json", kContent);
    StartServer();
    testing_support::RefusingPort refusing;  // held for the run: a freed port may go to another test
    const int closedPort = refusing.Port();
    // Replaces the settings before the scene is built. Only the token address is closed; the
    // content address still leads to the running server, so a download sent by mistake would be
    // counted there.
    Plugins::Scripts::Dropbox::DropboxHelper::Configure({kAppKey, kAppSecret, kRefreshToken,
                                                         "http://127.0.0.1:" + std::to_string(closedPort),
                                                         server_->BaseUrl()});
    StartUpScene s = Build();

    ASSERT_TRUE(t_.RunUntil([&] { return Unhandled("the token response is not JSON"); }));
    std::vector<std::string> errors;
    for (const auto& r : t_.Logs().records) {
        if (r.level == LogLevel::Error) {
            errors.push_back(r.message);
        }
    }
    // Exactly three: the failed request, its empty body and the unhandled error. With a refused
    // token the start-up goes on, but here there is no JSON to read, so it stops before a "Token:
    // " line is logged.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_FALSE(errors[0].empty());
    EXPECT_EQ(errors[1], "");
    EXPECT_FALSE(LogContains(LogLevel::Info, "Token: "));
    t_.StepFrames(3);
    EXPECT_EQ(server_->RequestsSeen("/2/files/download"), 0u);
    EXPECT_FALSE(s.scripts->ActiveSelf());
    EXPECT_FALSE(MainManagerVTX9::InstanceVTX9);
}

TEST_F(StartUp, AContentPathUnderAMissingLocalFolderStopsAtTheLocalCopy) {
    Serve("sub/content.json", kContent);
    Serve("guide.json", kGuide);
    StartServer();
    StartUpScene s = Build("sub/content.json");

    ASSERT_TRUE(t_.RunUntil([&] { return Unhandled("IoError"); }));
    EXPECT_TRUE(Unhandled(data_.Path().string() + "/sub/content.json"));
    // The text is in the log although its copy failed, so logging comes before writing.
    EXPECT_TRUE(LogHas(LogLevel::Info, kContent));
    EXPECT_FALSE(std::filesystem::exists(data_.Path() / "sub"));
    // The guide's download is not cut short by the other one's failure and may finish later, so
    // its copy is waited for. The frames after it would reveal a late hand-over.
    ASSERT_TRUE(t_.RunUntil([&] { return std::filesystem::exists(data_.Path() / "guide.json"); }));
    t_.StepFrames(3);
    EXPECT_FALSE(s.scripts->ActiveSelf());
    EXPECT_FALSE(s.mainScreen->ActiveSelf());
}

TEST_F(StartUp, ASecondMainManagerRemovesItsOwnObjectAndTheFirstStaysRegistered) {
    StartServer();
    engine::Scene& scene = t_.Scene();
    SceneObject& scripts = scene.CreateRoot("Scripts");
    scripts.SetActive(false);
    SceneObject& first = scripts.CreateChild("First");
    SceneObject& second = scripts.CreateChild("Second");
    auto& firstManager = first.AddComponent<MainManagerVTX9>();
    second.AddComponent<MainManagerVTX9>();
    // `second` is about to be destroyed by its own manager, so from here on its fate is followed
    // through a weak reference and not through the C++ reference.
    engine::WeakRef<SceneObject> secondRef(second);

    // Activating the parent wakes both managers, the first child's before the second's. The weak
    // reference is empty right away, while the child count is checked after a frame.
    scripts.SetActive(true);
    EXPECT_EQ(MainManagerVTX9::InstanceVTX9.Get(), &firstManager);
    EXPECT_TRUE(secondRef.IsNone());
    t_.StepFrames(1);
    EXPECT_EQ(scripts.ChildCount(), 1u);
    EXPECT_EQ(MainManagerVTX9::InstanceVTX9.Get(), &firstManager);

    // Once the first is gone the next one to be created registers.
    engine::Destroy(first);
    t_.StepFrames(1);
    EXPECT_FALSE(MainManagerVTX9::InstanceVTX9);
    // This root is active, so its manager registers while it is being added, and no frame is
    // needed before the check.
    auto& third = scene.CreateRoot("Third").AddComponent<MainManagerVTX9>();
    EXPECT_EQ(MainManagerVTX9::InstanceVTX9.Get(), &third);
}

}  // namespace
}  // namespace systemtest
