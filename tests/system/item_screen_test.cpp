// The item screen in its real panel, against the content server: openings, downloads into the data
// folder's Downloads/, the alerts through the desktop host plugin, and what failures leave behind.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/host/host_services.h"
#include "engine/ui/canvas.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/toast_overlay.h"
#include "engine/ui/ui_system.h"
#include "platform/desktop/desktop_host.h"
#include "src/device/native_bridge_proxy.h"
#include "src/scenes/catalog_app.h"
#include "src/scenes/guide_view.h"
#include "src/scenes/item_view.h"
#include "src/scenes/popup_view.h"
#include "src/scenes/ui_helpers.h"
#include "src/screens/card_loader.h"
#include "src/screens/item_screen.h"
#include "tests/support/image_encode.h"
#include "tests/system/pictures_fixture.h"

namespace {

namespace fs = std::filesystem;
using engine::LogLevel;
using testing::ElementsAre;
using testing::IsEmpty;

// Bodies with every byte value, zeros included.
std::string Body(size_t size, uint32_t seed = 7) {
    // The generator is deterministic: the same size and seed give the same bytes in every run, so
    // a test can compare the saved file with the body it served, or a partly written file with a
    // prefix of it.
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The product wraps modulo 2^32, which is defined for unsigned arithmetic. The byte is
        // then taken from bits 16 to 23, because the lowest bits of such a generator repeat after
        // very short cycles.
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// A press and a release at the centre of the control, handled in the next frame's input step.
void Tap(engine::UiSystem& ui, testing_support::TestEngine& t, engine::Component& control) {
    // The corners read next come from the latest layout, so pending changes are laid out first.
    // Otherwise the press could land where the control used to be.
    ui.LayoutNow();
    // Corners 0 and 2 are opposite each other, so their average is the centre. For corners at
    // (100, 40) and (300, 100) the press goes to (200, 70).
    auto corners = control.Owner().GetComponent<engine::UiRect>()->WorldCorners();
    const float x = (corners[0].x + corners[2].x) / 2;
    const float y = (corners[0].y + corners[2].y) / 2;
    ui.PointerDown(x, y);
    ui.PointerUp(x, y);
    t.StepFrames(1);
}

// Records every toast the desktop plugin hands over and shows it in the window's overlay as well.
class RecordingToasts final : public engine::ToastPresenter {
  public:
    // The overlay belongs to the recorder, so a toast recorded in texts is also drawn by the
    // engine and can be checked through overlay.View().
    explicit RecordingToasts(engine::Engine& engine) : overlay(engine) {}
    void ShowToast(const std::string& text, double seconds) override {
        texts.push_back(text);
        overlay.ShowToast(text, seconds);
    }
    std::vector<std::string> texts;
    engine::ToastOverlay overlay;
};

// One user message as the screen handed it over: the toast shows the title alone.
struct Alert {
    // Both fields take part in the comparison, so a test that expects an Alert checks the message
    // as well. The message never reaches the toast and can't be checked through RecordingToasts.
    std::string title;
    std::string message;
    bool operator==(const Alert&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it when a matcher
// fails, so the failure shows both strings instead of raw bytes.
void PrintTo(const Alert& a, std::ostream* os) {
    *os << "{\"" << a.title << "\", \"" << a.message << "\"}";
}

// Owns the data that the tests pass to the screen by address. The screen keeps that pointer in
// currentMainDataVTX9, so an Item has to stay alive and in place for as long as the screen may use
// it.
struct Item {
    explicit Item(std::string source, std::string name = "Stone Tools",
                  std::string description = "Tools made of stone.") {
        data.NameVTX9 = std::move(name);
        data.DescriptionVTX9 = std::move(description);
        data.ImgPathVTX9 = "images/a.png";
        data.SourcePathVTX9 = std::move(source);
        data.InitVTX9();
    }
    MainDataVTX9 data;
};

class ItemScreenTest : public picturestest::PicturesTest {
  protected:
    void SetUp() override {
        PicturesTest::SetUp();
        // Gives each test's item a picture to load, since Item points every picture path here. A
        // test that needs another picture serves the same path again before Start, as the look
        // test does.
        Serve("images/a.png", png_);
    }

    // The server with a token, the desktop host with its calls recorded, and the real panel.
    void Start() {
        StartWithToken();
        // The path is given as a function, so the host asks the engine's file service for it when
        // it needs it and doesn't hold a copy made here.
        host_ = std::make_unique<platform::DesktopHost>(platform::RegisterDesktopHost(
            t_->GetHost().Bridge(), t_->GetLog(), [this] { return t_->GetFiles().PersistentDataPath(); }));
        toasts_ = std::make_unique<RecordingToasts>(t_.Get());
        // The plugin gets a raw pointer while toasts_ keeps the ownership, so the pointer has to
        // be withdrawn before the recorder is destroyed. TearDown does that.
        host_->plugin->SetToastPresenter(toasts_.get());
        // uiOptions_ is read here, so a test that wants another window size has to set it before
        // it calls Start.
        ui_ = std::make_unique<engine::UiSystem>(t_.Get(), uiOptions_);

        engine::SceneObject& canvas = t_.Scene().CreateRoot("Canvas");
        canvas.AddComponent<engine::Canvas>().SetReferenceResolution(ScenesVTX9::kReferenceResolution);
        // The main screen is built before the item view because the item view is given it as the
        // screen that Back returns to. Here it is an empty panel, enough to see whether it is
        // active.
        mainScreen_ = &ScenesVTX9::Panel(canvas, "MainScreen", ScenesVTX9::kBackground).Owner();
        ScenesVTX9::ItemViewVTX9 view = ScenesVTX9::BuildItemViewVTX9(t_.Scene(), canvas, *mainScreen_);
        engine::SceneObject& overlay = ScenesVTX9::BuildOverlayCanvasVTX9(t_.Scene());
        engine::SceneObject& guidePage = ScenesVTX9::BuildGuideViewVTX9(overlay).page;
        popup_ = &ScenesVTX9::BuildInstallationPopupViewVTX9(overlay, view.screen, guidePage).Owner();
        ScenesVTX9::ShowOnClickVTX9(view.howToInstall, *popup_);
        // From here on the fixture holds plain pointers into the scene. The scene owns the
        // objects, and the pointers are null until Start has run.
        screen_ = &view.screen;
        panel_ = &view.panel;
        howTo_ = &view.howToInstall;
        // Each alert is recorded whole, then goes on to the bridge as it would without a recorder.
        screen_->showAlertVTX9 = [this](const std::string& title, const std::string& message) {
            // Replacing the callback takes the alert out of its normal path, so it has to be
            // passed on by hand. Without the call after this one no toast would appear and the
            // bridge would record no activity.
            alerts_.push_back({title, message});
            NativeBridgeProxyVTX9::ShowAlertVTX9(title, message);
        };
        t_.StepFrames(1);
    }

    void TearDown() override {
        // host_ exists only after Start, so a test that ends earlier has nothing to detach. The
        // detaching is needed because toasts_ is declared after host_ and is therefore destroyed
        // first, which would leave the plugin with a dangling pointer.
        if (host_) {
            host_->plugin->SetToastPresenter(nullptr);
        }
        PicturesTest::TearDown();
    }

    engine::Button& DownloadButton() { return *screen_->downloadButtonVTX9; }
    std::string Label() { return screen_->downloadButtonTextVTX9->GetText(); }
    bool Interactable() { return DownloadButton().Interactable(); }

    // The global qualifier is needed because this member hides the free function of the same name.
    // Without it the call would look only at the member, which takes one argument.
    void Tap(engine::Component& control) { ::Tap(*ui_, t_, control); }

    // Downloads of anything but the item's picture, once the picture's own download has ended.
    size_t ModDownloads() {
        // Waiting for the texture makes sure the picture's request is finished before the two
        // counts are compared. The check is an EXPECT because the fatal ASSERT macros can't be
        // used in a function that returns a value.
        EXPECT_TRUE(t_.RunUntil([&] { return screen_->detailedScreenImageVTX9->ImageVTX9()->HasTexture(); }));
        return AllDownloads() - Downloads("images/a.png");
    }

    bool DownloadEnded() {
        // A finished, failed or stopped download all bring the count to zero, so a true result
        // says nothing of success. The callers look at the file, the label and the log for that.
        return t_.RunUntil([&] { return screen_->RunningRoutineCount() == 0; });
    }

    std::string LocalPath(const std::string& fileName) const { return data_ / ("Downloads/" + fileName); }
    fs::path DownloadsFolder() const { return data_.Path() / "Downloads"; }
    // Every regular file under the data folder whose name holds `part`.
    std::vector<std::string> FilesNamed(const std::string& part) const {
        // The match is on the file name alone, while the results are paths relative to the data
        // folder, such as "Downloads/stone.mcaddon". Searching for "stone" therefore also finds
        // staged files, and an empty result means that neither a finished nor a partial file
        // exists.
        std::vector<std::string> out;
        for (const std::string& f : DataFiles()) {
            if (fs::path(f).filename().string().find(part) != std::string::npos) {
                out.push_back(f);
            }
        }
        return out;
    }

    // The alerts are compared as whole strings, so this text has to follow the screen's wording
    // exactly, including the quotes around Share and the lack of a final full stop.
    std::string StartedMessage(const std::string& path) const {
        return "Mod is downloading into the application data folder " + path +
               ". You can share it with the \"Share\" button after it is downloaded";
    }
    // Every error line of the log, one a line, for failure messages.
    std::string ErrorLines() const {
        std::string all;
        for (const auto& r : logs().records) {
            if (r.level == LogLevel::Error) {
                all += r.message + "\n";
            }
        }
        return all;
    }
    // The URL is the one download endpoint that all files share, so the line doesn't tell which
    // mod failed. The space before ".Error" is part of the logged text and is matched as it
    // stands.
    std::string RequestErrorPrefix() const {
        return "VTX9: Request error. URL: " + server_->BaseUrl() + "/2/files/download .Error: ";
    }

    // The server sends this much of a held body, then holds the rest back until its fault is cleared.
    static constexpr size_t kHeldAt = 384 * 1024;
    // The pattern covers the mods and leaves the item's picture under images/ alone, so the
    // picture still loads while a body is held. ClearFault has to be given the same pattern to
    // release the rest.
    static contentserver::Fault HoldAfter(uint64_t bytes) {
        contentserver::Fault fault;
        fault.pattern = "/mods/*";
        fault.holdAfterBytes = bytes;
        return fault;
    }
    // The whole writes' staged files of the mod "stone.mcaddon".
    std::vector<fs::path> Staged() const {
        std::vector<fs::path> files;
        // With an error code the iterator becomes an empty range when the folder doesn't exist,
        // where the other constructor would throw. The folder is absent until a download first
        // stages something.
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(data_.Path() / ".incomplete-downloads", missing)) {
            // A staged name carries suffixes after the mod's name, as in "stone.mcaddon.1", so the
            // search is for a part of the name and not for an equal one.
            if (entry.path().filename().string().find("stone.mcaddon") != std::string::npos) {
                files.push_back(entry.path());
            }
        }
        return files;
    }
    // Runs frames until the one staged file holds `size` bytes.
    bool StagedGrowsTo(uintmax_t size) {
        return t_.RunUntil([&] {
            // The folder is listed again on each check because the staged file appears, grows and
            // vanishes while frames run.
            const std::vector<fs::path> files = Staged();
            std::error_code gone;
            // The count is tested first, so files[0] is read only when it exists. If the file
            // vanishes between the listing and the size query, file_size returns the largest
            // uintmax_t value and not an exception, and the comparison is simply false.
            return files.size() == 1 && fs::file_size(files[0], gone) == size;
        });
    }

    // Mounts a tmpfs over the data folder; the test skips when the machine does not allow it.
    std::unique_ptr<testing_support::TmpfsMount> MountDataFolder(const std::string& options) {
        auto mount = std::make_unique<testing_support::TmpfsMount>(data_.Path());
        // The result goes into mounted_ because the mount object is returned in either case: a
        // caller that finds mounted_ false still needs it to print Problem() as the reason for
        // skipping.
        mounted_ = mount->Mount(options);
        return mount;
    }
    bool mounted_ = false;

    std::unique_ptr<platform::DesktopHost> host_;
    // Declared after host_, so it is destroyed before it. Keep the presenter's reset in TearDown
    // if these members are ever reordered.
    std::unique_ptr<RecordingToasts> toasts_;
    std::vector<Alert> alerts_;
    // Keeps the defaults unless a test changes it before Start, where the UI system is built from
    // it.
    engine::UiSystemOptions uiOptions_;
    std::unique_ptr<engine::UiSystem> ui_;
    ItemScreenVTX9* screen_ = nullptr;
    engine::SceneObject* mainScreen_ = nullptr;
    engine::SceneObject* panel_ = nullptr;
    engine::SceneObject* popup_ = nullptr;
    engine::Button* howTo_ = nullptr;
};

// ---- Opening

struct OpenCase {
    // filePresent sets up the disk before the opening; interactable and label are what the button
    // must show right after it.
    const char* name;
    bool filePresent;
    bool interactable;
    const char* label;
};

// Tables print as their case names.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemScreenOpening : public ItemScreenTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(ItemScreenOpening, ShowsTheItemWithTheButtonSetFromTheFilesPresence) {
    Start();
    Item item("mods/stone.mcaddon", "Stone Tools", "Tools made of stone.");
    if (GetParam().filePresent) {
        fs::create_directories(DownloadsFolder());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the screen looks for it. The folder is made first because a stream can't
        // create it.
        std::ofstream(LocalPath("stone.mcaddon")) << "x";
    }
    Item before("mods/other.mcaddon", "Other", "Another description.");
    screen_->OpenCategoryCardVTX9(&before.data);
    // The picture is put on index 3 with another item's data, so the later checks for index 0 and
    // the new data can pass only if the opening really resets them, and not because they still
    // hold their initial values.
    screen_->detailedScreenImageVTX9->InitVTX9(&before.data, 3);  // another picture was shown before

    screen_->OpenCategoryCardVTX9(&item.data);
    // The checks up to the texture wait run without a frame in between, so the button, the texts
    // and the picture's data must be set within the call itself.
    EXPECT_EQ(screen_->currentMainDataVTX9, &item.data);
    EXPECT_EQ(Interactable(), GetParam().interactable);
    EXPECT_EQ(Label(), GetParam().label);
    EXPECT_TRUE(panel_->ActiveSelf());
    EXPECT_TRUE(screen_->IsShownVTX9());
    EXPECT_EQ(screen_->textAndRatingVTX9.cardTextVTX9->GetText(), "Stone Tools");
    EXPECT_FALSE(screen_->textAndRatingVTX9.ratingImageVTX9->Owner().ActiveSelf());
    EXPECT_EQ(screen_->itemScreenDescriptionVTX9->GetText(), "Tools made of stone.");
    EXPECT_EQ(screen_->detailedScreenImageVTX9->DataModelVTX9(), &item.data);
    EXPECT_EQ(screen_->detailedScreenImageVTX9->IndexVTX9(), 0);
    ASSERT_TRUE(t_.RunUntil([&] { return screen_->detailedScreenImageVTX9->ImageVTX9()->HasTexture(); }));
    EXPECT_THAT(toasts_->texts, IsEmpty());
    EXPECT_FALSE(fs::exists(data_.Path() / ".incomplete-downloads")) << "an opening writes nothing";
}

// The prefix is empty and the last argument names the cases, so a test is listed under its case
// name, such as FileAbsent, and not under an index. GoogleTest requires these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, ItemScreenOpening,
                         testing::Values(OpenCase{"FileAbsent", false, true, "Download"},
                                         OpenCase{"FilePresent", true, false, "Downloaded"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Downloads

TEST_F(ItemScreenTest, AClickDownloadsTheBodyIntoDownloadsAndRelabelsTheButton) {
    const std::string body = Body(300 * 1024);
    Serve("mods/stone.mcaddon", body);
    Start();
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);
    // Opening the item must not create the folder, so its existence at the end of the test can be
    // put down to the download.
    ASSERT_FALSE(fs::exists(DownloadsFolder()));

    Tap(DownloadButton());
    // While the body is on its way the button is already disabled, which keeps a second click from
    // starting the same download again, but the label changes only when the file is in place.
    EXPECT_FALSE(Interactable());
    EXPECT_EQ(Label(), "Download");
    EXPECT_THAT(alerts_,
                ElementsAre(Alert{"Mod download started", StartedMessage(LocalPath("stone.mcaddon"))}));
    EXPECT_THAT(toasts_->texts, ElementsAre("Mod download started"));
    EXPECT_TRUE(LogHas(LogLevel::Info, StartedMessage(LocalPath("stone.mcaddon"))));
    EXPECT_TRUE(LogHas(LogLevel::Info, "toast: Mod download started"));
    EXPECT_EQ(toasts_->overlay.View()->Showing(), "Mod download started") << "the toast is in the window";
    ASSERT_TRUE(DownloadEnded());

    EXPECT_EQ(systemtest::ReadFile(LocalPath("stone.mcaddon")), body);
    EXPECT_TRUE(fs::is_directory(DownloadsFolder()));
    EXPECT_FALSE(Interactable());
    EXPECT_EQ(Label(), "Downloaded");
    EXPECT_TRUE(LogHas(LogLevel::Info, "VTX9: Mod downloaded!"));
    EXPECT_EQ(Downloads("mods/stone.mcaddon"), 1u);
    EXPECT_THAT(FilesNamed("stone"), ElementsAre("Downloads/stone.mcaddon")) << "no incomplete file is left";
    // The single recorded call is the start alert. A download that succeeds is reported by the
    // label and the log, with no second alert.
    EXPECT_EQ(host_->plugin->ActivityCalls().size(), 1u);
    EXPECT_EQ(logs().Count(LogLevel::Error, ""), 0u);
}

// The body reaches the disk as it arrives, not once it is whole: while the server holds the rest back,
// the staged temporary holds what came, and nothing is at the mod's path yet.
TEST_F(ItemScreenTest, TheBodyIsWrittenToTheStagedFileAsItArrives) {
    // The body has to be larger than kHeldAt, or the server would have nothing to hold back. Here
    // 393216 of 1048576 bytes are sent and 655360 wait for the fault to be cleared.
    const std::string body = Body(1024 * 1024);
    Serve("mods/stone.mcaddon", body);
    Start();
    // The fault is set before the tap, since it must be in force when the request reaches the
    // server.
    server_->SetFault(HoldAfter(kHeldAt));
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);

    Tap(DownloadButton());
    ASSERT_TRUE(StagedGrowsTo(kHeldAt))
        << "the staged file never held the " << kHeldAt << " bytes the server sent";
    // Body is repeatable, so the first kHeldAt bytes of the served string are exactly what the
    // staged file must hold. The at() call throws if the file has gone meanwhile, where an index
    // would be undefined behaviour.
    EXPECT_EQ(systemtest::ReadFile(Staged().at(0)), body.substr(0, kHeldAt));
    EXPECT_FALSE(fs::exists(DownloadsFolder())) << "nothing at the mod's path before the whole body";
    EXPECT_EQ(screen_->RunningRoutineCount(), 1u) << "the download still waits for the rest";

    server_->ClearFault("/mods/*");
    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(systemtest::ReadFile(LocalPath("stone.mcaddon")), body);
    EXPECT_THAT(FilesNamed("stone"), ElementsAre("Downloads/stone.mcaddon"));
    EXPECT_EQ(Label(), "Downloaded");
}

// A download that ends with part of its body on the disk (its screen's object deactivated) leaves none
// of it behind, staged or in place.
TEST_F(ItemScreenTest, ADownloadEndedMidBodyLeavesNothingStaged) {
    Serve("mods/stone.mcaddon", Body(1024 * 1024));
    Start();
    server_->SetFault(HoldAfter(kHeldAt));
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);
    Tap(DownloadButton());
    // Waiting for the held bytes guarantees that there is a partial file to remove. Without this
    // the object could be deactivated before anything was written, and the test would pass without
    // proving the cleanup.
    ASSERT_TRUE(StagedGrowsTo(kHeldAt));

    screen_->Owner().SetActive(false);
    // The removal is polled over frames, so the test doesn't require it to happen inside SetActive
    // itself.
    EXPECT_TRUE(t_.RunUntil([&] { return Staged().empty(); })) << "the staged part is removed";
    EXPECT_THAT(FilesNamed("stone"), IsEmpty());
    EXPECT_FALSE(fs::exists(DownloadsFolder()));
    EXPECT_FALSE(LogContains(LogLevel::Info, "VTX9: Mod downloaded!"));
}

TEST_F(ItemScreenTest, AFileCreatedBeforeTheClickIsReportedWithoutARequest) {
    Serve("mods/stone.mcaddon", "body");
    Start();
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);
    // The file is made after the opening, so the button still offers a download. This shows that
    // the click looks at the disk again and doesn't rely on what the opening found.
    fs::create_directories(DownloadsFolder());
    std::ofstream(LocalPath("stone.mcaddon")) << "already here";

    Tap(DownloadButton());
    // The extra frames give a request that was started by mistake time to go out before the
    // downloads are counted.
    t_.StepFrames(2);
    const std::string path = LocalPath("stone.mcaddon");
    EXPECT_THAT(toasts_->texts, ElementsAre("Mod is already loaded"));
    EXPECT_TRUE(LogHas(LogLevel::Info, "VTX9: Already loaded at path " + path));
    EXPECT_EQ(ModDownloads(), 0u);
    EXPECT_FALSE(Interactable());
    // The label keeps the text from the opening even though the file is there. It would read
    // "Downloaded" after another opening, as the opening tests show.
    EXPECT_EQ(Label(), "Download");
    EXPECT_EQ(systemtest::ReadFile(path), "already here");
}

// The already-present alert's message, which the desktop plugin does not show: the facade is handed it.
TEST_F(ItemScreenTest, TheAlreadyPresentAlertCarriesThePathInItsMessage) {
    Start();
    Item item("stone.mcaddon");
    fs::create_directories(DownloadsFolder());
    std::ofstream(LocalPath("stone.mcaddon")) << "x";
    std::vector<std::string> completions;
    // The method is called directly, not through a tap, so that the test can pass its own
    // completion callback. The callback must stay uncalled, because nothing was downloaded, and no
    // routine may be left running.
    screen_->DownloadModButtonVTX9(&item.data, [&] { completions.push_back("done"); });
    EXPECT_THAT(alerts_, ElementsAre(Alert{"Mod is already loaded",
                                           "Mod is located at path " + LocalPath("stone.mcaddon") +
                                               ". You can share it with the \"Share\" button"}));
    EXPECT_THAT(toasts_->texts, ElementsAre("Mod is already loaded")) << "the toast shows the title alone";
    EXPECT_THAT(completions, IsEmpty());
    EXPECT_EQ(screen_->RunningRoutineCount(), 0u);
}

struct FailureCase {
    // The expected error is compared as the whole rest of the log line, whereas what is used just
    // in the text of a failed check.
    const char* name;
    contentserver::Fault fault;
    const char* error;  // the request's whole error text, after the prefix
    const char* what;   // what the server did, for the failure message
};

// Tables print as their case names.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemScreenRequestFailure : public ItemScreenTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ItemScreenRequestFailure, LogsTheErrorAlertsAndLeavesNoFileAndNoFolder) {
    Serve("mods/stone.mcaddon", Body(256 * 1024));
    Start();
    // The fault is in place before the tap, so the very first request for the mod meets it.
    server_->SetFault(GetParam().fault);
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);

    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    const std::string path = LocalPath("stone.mcaddon");
    // A failure gives two alerts in this order, and the second has an empty message. The reason
    // for the failure goes to the log and is not shown to the user.
    EXPECT_THAT(alerts_, ElementsAre(Alert{"Mod download started", StartedMessage(path)},
                                     Alert{"Error downloading file", ""}));
    EXPECT_THAT(toasts_->texts, ElementsAre("Mod download started", "Error downloading file"));
    EXPECT_TRUE(LogHas(LogLevel::Error, RequestErrorPrefix() + GetParam().error))
        << "expected the error of " << GetParam().what << "; errors logged:\n"
        << ErrorLines();
    EXPECT_FALSE(LogContains(LogLevel::Info, "VTX9: Mod downloaded!"));
    // The Downloads folder must not exist either, so it can't be created ahead of a request whose
    // outcome is still open.
    EXPECT_FALSE(fs::exists(DownloadsFolder()));
    EXPECT_THAT(FilesNamed("stone"), IsEmpty());
    EXPECT_FALSE(Interactable());
    EXPECT_EQ(Label(), "Download");

    // After a failure the button stays disabled for as long as the item remains open. A new
    // opening sets it from the file's presence, and since no file exists the button is enabled
    // again.
    screen_->OpenCategoryCardVTX9(&item.data);
    EXPECT_TRUE(Interactable()) << "opening again offers the download once more";
    EXPECT_EQ(Label(), "Download");
}

// Unlike HoldAfter, this ends the transfer for good: the client has been told the full length and
// sees the connection close before it has received it all.
contentserver::Fault CutAfter(uint64_t bytes) {
    contentserver::Fault fault;
    fault.pattern = "/mods/*";
    fault.cutAfterBytes = bytes;
    return fault;
}

// The number in the second case follows from the body served by the test: 256 KiB is 262144 bytes,
// the cut comes after 102400, and 159744 remain. Changing either size means changing this text
// too.
INSTANTIATE_TEST_SUITE_P(, ItemScreenRequestFailure,
                         testing::Values(FailureCase{"MissingOnTheServer",
                                                     systemtest::Answer("/mods/*", 409, "{}"),
                                                     "HTTP/1.1 409 Conflict", "a 409 answer"},
                                         FailureCase{"CutMidBody", CutAfter(100 * 1024),
                                                     "transfer closed with 159744 bytes remaining to read",
                                                     "the body cut after 100 KiB of its 256 KiB"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteFailureCase {
    const char* name;
    // Given to the mount as it stands. The sizes in these options work together with bodySize,
    // which decides whether the write fits.
    const char* mountOptions;  // a tmpfs over the data folder; none when empty
    bool downloadsIsAFile;     // a regular file stands where the Downloads folder goes
    size_t bodySize;
    const char* reason;  // the system's reason, in the logged error
};

// Tables print as their case names.
void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemScreenWriteFailure : public ItemScreenTest, public testing::WithParamInterface<WriteFailureCase> {};

TEST_P(ItemScreenWriteFailure, AlertsAsAFailedRequestDoesAndLeavesNoFile) {
    const WriteFailureCase& c = GetParam();
    Serve("mods/stone.mcaddon", Body(c.bodySize));
    Start();
    std::unique_ptr<testing_support::TmpfsMount> mount;
    // Tests the first character, so an empty option string means that the case runs on the
    // ordinary data folder.
    if (*c.mountOptions) {
        // The mount is made after Start, so the start itself runs on a writable folder and the
        // failing file system covers it only for the download. The mount object is local to the
        // test body and is destroyed before TearDown runs.
        mount = MountDataFolder(c.mountOptions);
        if (!mounted_) {
            GTEST_SKIP() << mount->Problem();
        }
    }
    if (c.downloadsIsAFile) {
        std::ofstream(DownloadsFolder()) << "the user's own file";
    }
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);
    // None of the three obstacles shows at the opening: no mod file is found, so the download is
    // offered, and the failure appears only after the click.
    ASSERT_TRUE(Interactable());

    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    const std::string path = LocalPath("stone.mcaddon");
    EXPECT_THAT(alerts_, ElementsAre(Alert{"Mod download started", StartedMessage(path)},
                                     Alert{"Error downloading file", ""}));
    EXPECT_THAT(toasts_->texts, ElementsAre("Mod download started", "Error downloading file"));
    const std::string prefix = "VTX9: Write error. Path: " + path + " .Error: ";
    size_t lines = 0;
    for (const auto& r : logs().records) {
        // Searching backwards from position 0 can match only at the start of the message, so this
        // is a test for the prefix. Each record that passes all three conditions adds one to the
        // count.
        lines += r.level == LogLevel::Error && r.message.rfind(prefix, 0) == 0 &&
                 r.message.find(c.reason) != std::string::npos;
    }
    EXPECT_EQ(lines, 1u) << "one error line naming the path and \"" << c.reason << "\"; errors logged:\n"
                         << ErrorLines();
    // The write error has to be caught inside the screen's routine. If it escaped, the button's
    // state and the log line could still look right, so the log is checked for it separately.
    EXPECT_FALSE(LogContains(LogLevel::Error, "Unhandled")) << "the screen handles it";
    EXPECT_FALSE(LogContains(LogLevel::Info, "VTX9: Mod downloaded!"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_THAT(FilesNamed("stone"), IsEmpty()) << "no incomplete file either";
    if (c.downloadsIsAFile) {
        // The user's file must survive unchanged: a download may neither replace it nor remove it
        // to make room for the folder.
        EXPECT_EQ(systemtest::ReadFile(DownloadsFolder()), "the user's own file");
    } else {
        EXPECT_FALSE(fs::exists(DownloadsFolder()));
    }
    EXPECT_FALSE(Interactable()) << "as a failed request leaves it";
    EXPECT_EQ(Label(), "Download");

    screen_->OpenCategoryCardVTX9(&item.data);
    EXPECT_TRUE(Interactable()) << "opening again offers the download once more";
    EXPECT_EQ(Label(), "Download");
}

// Each case can fail for one reason alone: 4 KiB would fit in the 64 KiB mount if it were
// writable, 512 KiB can't fit in 128 KiB, and the last case needs no mount. The reasons are the
// system's own texts for EROFS, ENOSPC and ENOTDIR.
INSTANTIATE_TEST_SUITE_P(, ItemScreenWriteFailure,
                         testing::Values(WriteFailureCase{"DataFolderReadOnly", "ro,size=64k,mode=0755",
                                                          false, 4 * 1024, "Read-only file system"},
                                         WriteFailureCase{"BodyDoesNotFit", "size=128k,mode=0755", false,
                                                          512 * 1024, "No space left on device"},
                                         WriteFailureCase{"FileWhereDownloadsGoes", "", true, 4 * 1024,
                                                          "Not a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemScreenTest, AnIncompleteFileLeftBehindIsNoModAndTheNextDownloadClearsIt) {
    const std::string body = Body(64 * 1024);
    Serve("mods/stone.mcaddon", body);
    Start();
    // What an interrupted run leaves: an incomplete file and an engine temporary of it.
    const fs::path incomplete = data_.Path() / ".incomplete-downloads";
    fs::create_directories(incomplete);
    // Both leftovers contain "stone", so the FilesNamed check at the end fails if either of them
    // is still there after the download.
    std::ofstream(incomplete / "stone.mcaddon.1") << "partial";
    std::ofstream(incomplete / "stone.mcaddon.1.tmp-write-0123456789abcdef") << "partial";
    Item item("mods/stone.mcaddon");

    screen_->OpenCategoryCardVTX9(&item.data);
    // Only a file at the mod's final path counts as downloaded, so the partial one in the staging
    // folder leaves the button enabled.
    EXPECT_TRUE(Interactable());
    EXPECT_EQ(Label(), "Download");
    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(systemtest::ReadFile(LocalPath("stone.mcaddon")), body);
    EXPECT_THAT(FilesNamed("stone"), ElementsAre("Downloads/stone.mcaddon"));
}

// ---- Look

// A 4:3 picture: sky over grass, a flat block of colour in each half.
std::string FourByThreePicture() {
    const int w = 400, h = 300;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Four bytes a pixel, row after row from the top. The first grass pixel, x = 0 and y =
            // 150, starts at byte (150 * 400 + 0) * 4 = 240000. The cast makes the index
            // arithmetic run in size_t.
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            const bool sky = y < h / 2;
            // The two colours are 0x60a8e0 above and 0x4a8c2c below. The look test expects exactly
            // these values on the screen, so a change here has to be made there too.
            p[0] = sky ? 0x60 : 0x4a;
            p[1] = sky ? 0xa8 : 0x8c;
            p[2] = sky ? 0xe0 : 0x2c;
            p[3] = 255;
        }
    }
    std::vector<uint8_t> png = testing_support::EncodePng(w, h, rgba);
    return std::string(png.begin(), png.end());
}

struct LookCase {
    const char* name;
    int width;
    int height;
};

void PrintTo(const LookCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemScreenLook : public ItemScreenTest, public testing::WithParamInterface<LookCase> {
  protected:
    // RGB at a screen point (origin bottom-left, as the UI places things).
    uint32_t PixelAt(const std::vector<uint8_t>& rgba, float x, float y) {
        const int px = static_cast<int>(x);
        // The UI counts y upwards while the captured rows run from the top down, so the row is
        // mirrored. At a height of 960, y = 0 reads row 959 and y = 959 reads row 0.
        const int py = GetParam().height - 1 - static_cast<int>(y);
        if (px < 0 || py < 0 || px >= GetParam().width || py >= GetParam().height) {
            // A point outside the capture fails the test but lets it go on with black, and the
            // return keeps the index from reading outside the buffer.
            ADD_FAILURE() << "(" << x << ", " << y << ") is off the screen";
            return 0;
        }
        const uint8_t* p = &rgba[(static_cast<size_t>(py) * GetParam().width + px) * 4];
        // Packs the colour as 0xRRGGBB and drops the alpha byte, so a result can be compared with
        // a constant like 0x60a8e0.
        return p[0] << 16 | p[1] << 8 | p[2];
    }
    engine::Rect ScreenRect(engine::Component& c) {
        auto corners = c.Owner().GetComponent<engine::UiRect>()->WorldCorners();
        // Corner 0 is the bottom left and corner 2 the top right, which gives width and height by
        // subtraction as long as the control is not rotated or mirrored.
        return {corners[0].x, corners[0].y, corners[2].x - corners[0].x, corners[2].y - corners[0].y};
    }
    // Kept where MC_SCREENSHOT_DIR points, for people to look at.
    void Keep(const std::string& name) {
        // Without the variable, or with an empty one, no file is written, so ordinary runs leave
        // no pictures behind.
        if (const char* dir = std::getenv("MC_SCREENSHOT_DIR"); dir && *dir) {
            EXPECT_TRUE(ui_->SaveScreenshot(std::string(dir) + "/" + name + ".png"));
        }
    }
};

TEST_P(ItemScreenLook, PictureOnTopInItsAspectThenTitleThenAScrollingDescription) {
    Serve("images/a.png", FourByThreePicture());
    Serve("mods/stone.mcaddon", Body(32 * 1024));
    // The size is set before Start, which builds the UI system from these options. PixelAt uses
    // the same parameters to find its rows and bounds.
    uiOptions_.width = GetParam().width;
    uiOptions_.height = GetParam().height;
    Start();
    std::string description;
    // Fourteen paragraphs make the text taller than the visible area on both window sizes, which
    // the scroll check further down depends on.
    for (int i = 1; i <= 14; ++i) {
        description += "Paragraph " + std::to_string(i) +
                       ": stone pickaxes, axes and shovels that mine faster than wood and wear out slower. ";
    }
    Item item("mods/stone.mcaddon", "Stone Tools Expansion", description);
    screen_->OpenCategoryCardVTX9(&item.data);
    ASSERT_TRUE(t_.RunUntil([&] { return screen_->detailedScreenImageVTX9->ImageVTX9()->HasTexture(); }));
    t_.StepFrames(2);  // the picture's height follows its texture, then the column lays out again
    ui_->LayoutNow();

    engine::Rect picture = ScreenRect(*screen_->detailedScreenImageVTX9->ImageVTX9());
    engine::Rect title = ScreenRect(*screen_->textAndRatingVTX9.cardTextVTX9);
    engine::Rect text = ScreenRect(*screen_->itemScreenDescriptionVTX9);
    engine::Rect topBar = ScreenRect(*panel_->FindChild("TopBar")->GetComponent<engine::UiRect>());
    engine::Rect button = ScreenRect(DownloadButton());
    // The served picture is 400 by 300, so the ratio must be about 1.333. The tolerance leaves
    // room for rounding in the layout.
    EXPECT_NEAR(picture.width / picture.height, 4.0 / 3.0, 0.02);
    // With y growing upwards, the top edge of a rectangle is y plus height. The picture's top must
    // lie below the bar's lower edge, and by the next check less than 40 units below it.
    EXPECT_LE(picture.y + picture.height, topBar.y) << "the picture starts under the top bar";
    EXPECT_GT(picture.y + picture.height, topBar.y - 40);
    EXPECT_LE(title.y + title.height, picture.y);
    EXPECT_LE(text.y + text.height, title.y);
    EXPECT_GE(button.y, 0);
    EXPECT_GE(button.height, 44) << "a touch target";
    auto* scroll = panel_->FindChild("Scroll")->GetComponent<engine::ScrollView>();
    EXPECT_GT(scroll->Content()->Size().y, scroll->Viewport()->Size().y) << "the long description scrolls";

    std::vector<uint8_t> rgba;
    ASSERT_TRUE(ui_->Capture(rgba));
    const float cx = picture.x + picture.width / 2;
    // Three quarters up the picture is the middle of the sky and one quarter up the middle of the
    // grass. Both points are far from the border between the colours, where scaling would blend
    // them. They also show that the picture isn't upside down.
    EXPECT_EQ(PixelAt(rgba, cx, picture.y + picture.height * 0.75f), 0x60a8e0u) << "sky";
    EXPECT_EQ(PixelAt(rgba, cx, picture.y + picture.height * 0.25f), 0x4a8c2cu) << "grass";
    // The same point, 6 units in from the button's lower left corner, is read again after the
    // download, so the two values differ only by the button's state.
    const uint32_t enabledFill = PixelAt(rgba, button.x + 6, button.y + 6);
    Keep(std::string("item-screen-") + GetParam().name);

    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    // The download ends within a step, so one more frame runs before the capture to let the button
    // be drawn in its new state.
    t_.StepFrames(1);
    ASSERT_TRUE(ui_->Capture(rgba));
    const uint32_t dimmedFill = PixelAt(rgba, button.x + 6, button.y + 6);
    // Compares the green channel alone: shifting right by 8 and masking turns 0x60a8e0 into 0xa8.
    // The shift binds tighter than the mask, so no further brackets are needed.
    EXPECT_LT((dimmedFill >> 8 & 0xff), (enabledFill >> 8 & 0xff))
        << "the not interactable button looks dimmed";
    Keep(std::string("item-screen-downloaded-") + GetParam().name);

    scroll->SetVerticalNormalizedPosition(0);
    t_.StepFrames(1);
    Keep(std::string("item-screen-scrolled-") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(, ItemScreenLook,
                         testing::Values(LookCase{"Phone", 540, 960}, LookCase{"Wide", 1280, 800}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Closing, switching and stopping while a download runs

TEST_F(ItemScreenTest, BackShowsTheMainScreenAndTheRunningDownloadStillArrives) {
    const std::string body = Body(128 * 1024);
    Serve("mods/stone.mcaddon", body);
    Start();
    // The delay keeps the download running over the two taps below, each of which runs a frame.
    // Without it the mod could arrive before Back is pressed.
    server_->SetFault(systemtest::Latency("/mods/*", std::chrono::milliseconds(300)));
    mainScreen_->SetActive(false);  // as the home screen leaves it once the item screen is up
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);

    Tap(DownloadButton());
    // Back is looked up by its place in the panel's tree, so renaming TopBar or Back in the
    // scene's builder breaks this line.
    Tap(*panel_->FindChild("TopBar")->FindChild("Back")->GetComponent<engine::Button>());
    EXPECT_TRUE(mainScreen_->ActiveSelf());
    EXPECT_FALSE(panel_->ActiveSelf());
    EXPECT_FALSE(screen_->IsShownVTX9());
    EXPECT_EQ(screen_->RunningRoutineCount(), 1u) << "Back does not stop the download";

    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(systemtest::ReadFile(LocalPath("stone.mcaddon")), body);
    EXPECT_TRUE(LogHas(LogLevel::Info, "VTX9: Mod downloaded!"));
    // The end of the download brings no toast, even though the user has left the screen. The new
    // label is seen on the next opening.
    EXPECT_THAT(toasts_->texts, ElementsAre("Mod download started"));
    screen_->OpenCategoryCardVTX9(&item.data);
    EXPECT_EQ(Label(), "Downloaded");
}

TEST_F(ItemScreenTest, HowToInstallShowsThePopupAndATapClosesIt) {
    Start();
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);
    Tap(*howTo_);
    EXPECT_TRUE(popup_->ActiveSelf());
    // On the dimmed background, above the popup's panel.
    ui_->PointerDown(20, 940);
    ui_->PointerUp(20, 940);
    t_.StepFrames(1);
    EXPECT_FALSE(popup_->ActiveSelf());
    // The tap has to close the popup alone. If it also reached the item screen below, that might
    // react to it as well.
    EXPECT_TRUE(panel_->ActiveSelf());
}

struct SwitchCase {
    const char* name;
    const char* otherSource;
    // otherInteractable and otherLabel describe the button of the second item, the one on display
    // when the first item's download finishes.
    bool otherInteractable;  // once the first download has ended
    const char* otherLabel;
};

// Tables print as their case names.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemScreenSwitch : public ItemScreenTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(ItemScreenSwitch, ADownloadEndingAfterASwitchTouchesTheButtonOnlyForTheSameLocalPath) {
    Serve("mods/stone.mcaddon", "stone");
    Start();
    // Only the first mod is delayed, which leaves time to open the other item while the download
    // is still running.
    server_->SetFault(systemtest::Latency("/mods/stone.mcaddon", std::chrono::milliseconds(300)));
    Item first("mods/stone.mcaddon");
    Item other(GetParam().otherSource, "Other");
    screen_->OpenCategoryCardVTX9(&first.data);
    Tap(DownloadButton());

    screen_->OpenCategoryCardVTX9(&other.data);
    // Opening the second item enables the button although a download is running, since no file
    // exists yet at either local path. The state is per local path and not one lock for the
    // screen.
    EXPECT_TRUE(Interactable());
    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(systemtest::ReadFile(LocalPath("stone.mcaddon")), "stone");
    // What counts is the local path and not the item: "other/stone.mcaddon" also maps to
    // Downloads/stone.mcaddon, so its button turns to "Downloaded". "mods/iron.mcaddon" has a path
    // of its own and its button must stay as it was.
    EXPECT_EQ(Interactable(), GetParam().otherInteractable);
    EXPECT_EQ(Label(), GetParam().otherLabel);
}

INSTANTIATE_TEST_SUITE_P(, ItemScreenSwitch,
                         testing::Values(SwitchCase{"AnotherFile", "mods/iron.mcaddon", true, "Download"},
                                         SwitchCase{"TheSameFileName", "other/stone.mcaddon", false,
                                                    "Downloaded"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemScreenTest, DeactivatingTheScreensObjectEndsTheDownloadWithoutEffect) {
    Serve("mods/stone.mcaddon", "stone");
    Start();
    server_->SetFault(systemtest::Latency("/mods/*", std::chrono::milliseconds(200)));
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);
    int completions = 0;
    screen_->DownloadModButtonVTX9(&item.data, [&] { ++completions; });
    ASSERT_EQ(screen_->RunningRoutineCount(), 1u);

    screen_->Owner().SetActive(false);
    // Checked without running a frame, so the routine must be gone as soon as the object is
    // deactivated.
    EXPECT_EQ(screen_->RunningRoutineCount(), 0u);
    ASSERT_TRUE(server_->WaitForCompleted(2, std::chrono::seconds(20)));  // the token, then the mod
    // The server still answers the abandoned request. The test waits until the answers have been
    // handed to the engine and then runs frames, so a late answer gets its chance to write a file
    // or call the callback, and must do neither.
    ASSERT_TRUE(ResponsesPosted());
    t_.StepFrames(2);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(fs::exists(DownloadsFolder()));
    EXPECT_FALSE(LogContains(LogLevel::Info, "VTX9: Mod downloaded!"));
    EXPECT_FALSE(LogContains(LogLevel::Error, ""));
}

// ---- File names

TEST_F(ItemScreenTest, ItemsSharingAFileNameShareOneLocalFile) {
    // Only the first item's mod is served. The second can show "Downloaded" solely because a file
    // of that name is already there.
    Serve("mods/a/shared.mcpack", "from a");
    Start();
    Item a("mods/a/shared.mcpack");
    Item b("mods/b/shared.mcpack");
    screen_->OpenCategoryCardVTX9(&a.data);
    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());

    screen_->OpenCategoryCardVTX9(&b.data);
    EXPECT_FALSE(Interactable());
    EXPECT_EQ(Label(), "Downloaded");
    EXPECT_EQ(systemtest::ReadFile(LocalPath("shared.mcpack")), "from a");
}

TEST_F(ItemScreenTest, ASourcePathWithoutAFolderIsTheFileName) {
    Serve("plain.mcworld", "world");
    Start();
    Item item("plain.mcworld");
    // The local path keeps the part after the last slash and drops the folders, so "a/b/c.zip"
    // becomes Downloads/c.zip, and a source without a slash is used whole.
    EXPECT_EQ(ItemScreenVTX9::GetLocalFileDestinationPathVTX9("plain.mcworld"), LocalPath("plain.mcworld"));
    EXPECT_EQ(ItemScreenVTX9::GetLocalFileDestinationPathVTX9("a/b/c.zip"), LocalPath("c.zip"));
    screen_->OpenCategoryCardVTX9(&item.data);
    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(systemtest::ReadFile(LocalPath("plain.mcworld")), "world");
}

TEST_F(ItemScreenTest, AFileDeletedOutsideTheAppIsOfferedAndDownloadedAgain) {
    Serve("mods/stone.mcaddon", "stone");
    Start();
    Item item("mods/stone.mcaddon");
    screen_->OpenCategoryCardVTX9(&item.data);
    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    // Removes the file behind the screen's back. The next opening must find this out from the
    // disk, as remembering the earlier download would leave the button disabled.
    fs::remove(LocalPath("stone.mcaddon"));

    screen_->OpenCategoryCardVTX9(&item.data);
    EXPECT_TRUE(Interactable());
    EXPECT_EQ(Label(), "Download");
    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(systemtest::ReadFile(LocalPath("stone.mcaddon")), "stone");
    // Two requests for the same mod show that the second body really came from the server and
    // wasn't kept from the first download.
    EXPECT_EQ(Downloads("mods/stone.mcaddon"), 2u);
}

TEST_F(ItemScreenTest, AModFileNameOfTheLongestLengthTheSystemAllowsDownloads) {
    // The seven characters of ".mcpack" bring the name to 255. A staged name made by just adding a
    // suffix, as in "stone.mcaddon.1", would exceed the limit, so this checks that staging copes
    // with a name that has no room left.
    const std::string name = std::string(248, 'n') + ".mcpack";  // 255 bytes, NAME_MAX
    Serve("mods/" + name, "long name");
    Start();
    Item item("mods/" + name);
    screen_->OpenCategoryCardVTX9(&item.data);
    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(systemtest::ReadFile(LocalPath(name)), "long name") << ErrorLines();
    EXPECT_EQ(Label(), "Downloaded");
    // Searches for a short run of the letter, so it would also find a staged file whose name had
    // been shortened.
    EXPECT_THAT(FilesNamed("nnnn"), ElementsAre("Downloads/" + name)) << "no incomplete file is left";
}

struct RefusedCase {
    const char* name;
    // A std::string, because two of the sources contain a zero byte, where a C string would end.
    // The logged form has such bytes escaped and can be a plain literal.
    std::string source;
    const char* logged;  // the name as the log line quotes it
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemScreenRefusedName : public ItemScreenTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(ItemScreenRefusedName, IsRefusedBeforeAnyRequestWithTheRequestErrorAlert) {
    Serve("mods/ok.zip", "ok");
    Start();
    Item item(GetParam().source);
    screen_->OpenCategoryCardVTX9(&item.data);
    Tap(DownloadButton());
    ASSERT_TRUE(DownloadEnded());

    // The error is the only toast: a refused name is turned away before the alert that announces a
    // download, unlike a failed request, which shows both.
    EXPECT_THAT(toasts_->texts, ElementsAre("Error downloading file"));
    EXPECT_TRUE(LogHas(LogLevel::Error,
                       RequestErrorPrefix() + "refused file name \"" + std::string(GetParam().logged) + "\""))
        << "log:\n"
        << [&] {
               std::string all;
               for (const auto& r : logs().records) {
                   all += r.message + "\n";
               }
               return all;
           }();
    EXPECT_EQ(ModDownloads(), 0u);
    EXPECT_FALSE(fs::exists(DownloadsFolder()));
    // Not even the staging folder may appear, so the name is checked before anything is written
    // under the data folder.
    EXPECT_FALSE(fs::exists(data_.Path() / ".incomplete-downloads"));
    EXPECT_EQ(Label(), "Download");
}

// The explicit lengths 12 and 3 keep the zero bytes in the strings, which would otherwise be cut
// there. "mods/" leaves an empty name after its slash. A backslash is no separator here, so that
// whole source is the name, and the log quotes it with each backslash doubled.
INSTANTIATE_TEST_SUITE_P(
    , ItemScreenRefusedName,
    testing::Values(RefusedCase{"EmptyPath", "", ""}, RefusedCase{"FolderOnly", "mods/", ""},
                    RefusedCase{"Dot", "mods/.", "."}, RefusedCase{"DotDot", "mods/..", ".."},
                    RefusedCase{"Backslash", "mods\\..\\evil.zip", "mods\\\\..\\\\evil.zip"},
                    RefusedCase{"Nul", std::string("mods/a\0b.zip", 12), "a\\x00b.zip"},
                    RefusedCase{"NulWithControl", std::string("a\n\0", 3), "a\\x0a\\x00"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- In the catalog scene, opened from a card

class CatalogItemScreen : public systemtest::ContentServerTest {
  protected:
    void SetUp() override {
        DetailedScreenVTX9::ImageLoaderVTX9::ForgetPersistentDataPathForTestsVTX9();
        // The samples are copied into the test's own folder, which the server serves, so the
        // source tree is only read and the last test can compare a download with the file it came
        // from.
        fs::copy(fs::path(MC_SOURCE_DIR) / "samples/appfolder", folder_.Path(), fs::copy_options::recursive);
        StartServer();
        host_ = std::make_unique<platform::DesktopHost>(platform::RegisterDesktopHost(
            t_->GetHost().Bridge(), t_->GetLog(), [this] { return t_->GetFiles().PersistentDataPath(); }));
        toasts_ = std::make_unique<RecordingToasts>(t_.Get());
        host_->plugin->SetToastPresenter(toasts_.get());
        // The UI system is there before the app is configured and its scene is loaded, the same
        // order that Start uses in the other fixture.
        ui_ = std::make_unique<engine::UiSystem>(t_.Get(), engine::UiSystemOptions{});
        AppSettings settings = ServerSettings();
        ConfigureCatalogApp(t_.Get(), settings);
        scene_ = &t_->GetScenes().LoadScene(kCatalogSceneNameVTX9);
        mainScreen_ = scene_->Find("Canvas/MainScreen");
        panel_ = scene_->Find("Canvas/ItemScreen");
        screen_ = scene_->Find("ItemScreenScripts")->GetComponent<ItemScreenVTX9>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use these
        // three pointers without checking them.
        ASSERT_TRUE(mainScreen_ && panel_ && screen_);
        // The cards get their data some frames after the scene is loaded. Waiting for one that is
        // visible and has data lets the tests use FirstCard without a null check.
        ASSERT_TRUE(t_.RunUntil([&] { return mainScreen_->ActiveInHierarchy() && FirstCard(); }));
    }
    void TearDown() override {
        host_->plugin->SetToastPresenter(nullptr);
        ContentServerTest::TearDown();
    }

    CardLoaderVTX9* FirstCard() {
        for (CardLoaderVTX9* card : scene_->Find("Canvas")->GetComponentsInChildren<CardLoaderVTX9>()) {
            // Skips cards that have no data yet and cards in a hidden part of the scene, which
            // couldn't be tapped. Returns null when none is left, as happens once the main screen
            // is inactive.
            if (card->MainDataVTX9Ref() && card->Owner().ActiveInHierarchy()) {
                return card;
            }
        }
        return nullptr;
    }
    // May be called only while the main screen is active, because the result of FirstCard is used
    // unchecked.
    void TapFirstCard() { Tap(*ui_, t_, *FirstCard()->cardLoaderButtonVTX9); }
    engine::Button& BackButton() {
        return *panel_->FindChild("TopBar")->FindChild("Back")->GetComponent<engine::Button>();
    }
    void Keep(const std::string& name) {
        if (const char* dir = std::getenv("MC_SCREENSHOT_DIR"); dir && *dir) {
            EXPECT_TRUE(ui_->SaveScreenshot(std::string(dir) + "/" + name + ".png"));
        }
    }

    std::unique_ptr<platform::DesktopHost> host_;
    std::unique_ptr<RecordingToasts> toasts_;
    std::unique_ptr<engine::UiSystem> ui_;
    engine::Scene* scene_ = nullptr;
    engine::SceneObject* mainScreen_ = nullptr;
    engine::SceneObject* panel_ = nullptr;
    ItemScreenVTX9* screen_ = nullptr;
};

TEST_F(CatalogItemScreen, BackWithinTheOpeningsWaitEndsOnTheMainScreen) {
    TapFirstCard();
    // The clock is read after the tap's frame, so the opening itself began slightly earlier than
    // this moment.
    const double opened = t_->UnscaledTimeSinceStart();
    ASSERT_TRUE(panel_->ActiveSelf());
    Tap(*ui_, t_, BackButton());
    // Makes sure that Back came before the opening's wait was over. On a run too slow for that the
    // test stops here, and doesn't pass or fail for another reason.
    ASSERT_LT(t_->UnscaledTimeSinceStart() - opened, 0.2);
    // Runs past the end of the wait, which is when a hide that Back had failed to cancel would
    // switch the main screen off.
    t_.RunFor(0.3);
    EXPECT_TRUE(mainScreen_->ActiveInHierarchy())
        << "the opening's wait ended after Back: the main screen stays";
    EXPECT_FALSE(panel_->ActiveSelf());

    // A later opening that stays open hides the main screen after its wait, as before.
    TapFirstCard();
    t_.RunFor(0.3);
    EXPECT_FALSE(mainScreen_->ActiveSelf());
    EXPECT_TRUE(panel_->ActiveSelf());
}

TEST_F(CatalogItemScreen, EveryFrameOfAnOpeningShowsThePictureAcrossItsRow) {
    // An opening between frames: the picture's first frame once read the sizes of the screen's last
    // layout (here, of its creation) and drew the picture at a fraction of its width.
    screen_->OpenCategoryCardVTX9(FirstCard()->MainDataVTX9Ref());
    engine::RawImage& picture = *screen_->detailedScreenImageVTX9->ImageVTX9();
    // The width is checked after each single frame, because a wrong first frame would be corrected
    // by later layouts and go unnoticed in a check made at the end.
    for (int frame = 0; frame < 3; ++frame) {
        t_.StepFrames(1);
        ASSERT_TRUE(panel_->ActiveSelf());
        // The picture must be as wide as its row to within one unit, which allows for rounding but
        // not for a width left from an older layout.
        EXPECT_NEAR(picture.GetRect().Size().x, picture.GetRect().ParentRect()->Size().x, 1.0f)
            << "frame " << frame << " after the opening";
    }
}

TEST_F(CatalogItemScreen, ACardOpensTheItemAndItsModDownloadsIntoTheDataFolder) {
    // The item is taken before the tap: after the opening's wait the main screen is hidden and
    // FirstCard finds no card any more.
    MainDataVTX9* item = FirstCard()->MainDataVTX9Ref();
    TapFirstCard();
    t_.RunFor(0.3);
    EXPECT_EQ(screen_->currentMainDataVTX9, item);
    EXPECT_EQ(screen_->textAndRatingVTX9.cardTextVTX9->GetText(), *item->NameVTX9);
    ASSERT_TRUE(t_.RunUntil([&] { return screen_->detailedScreenImageVTX9->ImageVTX9()->HasTexture(); }))
        << [&] {
               std::string all;
               for (const auto& r : logs().records) {
                   all += r.message + "\n";
               }
               return all;
           }();
    t_.StepFrames(2);
    Keep("catalog-item-screen");

    Tap(*ui_, t_, *screen_->downloadButtonVTX9);
    ASSERT_TRUE(t_.RunUntil([&] { return screen_->RunningRoutineCount() == 0; }));
    const std::string path = ItemScreenVTX9::GetLocalFileDestinationPathVTX9(*item->SourcePathVTX9);
    // Works out the expected path independently of the screen, from the data folder, "Downloads"
    // and the last part of the source path.
    EXPECT_EQ(path, (data_.Path() / "Downloads" / fs::path(*item->SourcePathVTX9).filename()).string());
    // The file in the served folder is the reference, so the comparison covers the whole way from
    // the server's disk to the data folder.
    EXPECT_EQ(systemtest::ReadFile(path), systemtest::ReadFile(folder_.Path() / *item->SourcePathVTX9));
    EXPECT_THAT(toasts_->texts, ElementsAre("Mod download started"));
    EXPECT_EQ(screen_->downloadButtonTextVTX9->GetText(), "Downloaded");
    t_.StepFrames(1);
    Keep("catalog-item-screen-downloaded");
    EXPECT_EQ(logs().Count(LogLevel::Error, ""), 0u);
}

}  // namespace
