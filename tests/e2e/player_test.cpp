/*
 * Runs the real player binary as a child process against temporary folders and a local content
 * server, then judges it by exit status, merged output and the files it leaves. RunPlayer does the
 * launching for every test; the PlayerRun fixture adds a settings file, a server and a script file
 * that share one temporary folder. The order matters: credentials are read from a written settings
 * file, the server is started with them, and the file is written again with the server's address
 * before the player runs. Across the tests, status 0 stands for success, 2 for a refused command
 * line or settings, 3 for a failed start-up and 4 for a failed script step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/loopback_server.h"
#include "tools/content-server/content_server.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::TempDir;

namespace {

// Outcome of one player run, filled by RunPlayer.
struct RunResult {
    // Stays -1 when the pipe cannot be opened or the shell does not exit normally; no exit status
    // has that value, so no expected status can match it by accident.
    int status = -1;
    std::string output;  // stdout and stderr
};

// Makes a string one shell word. Inside single quotes the shell takes everything literally except
// the quote itself, so that one character closes the quotes, adds an escaped quote and opens them
// again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs the player with a hard limit on real time, so a hang fails instead of blocking the suite; in
// `folder` when one is given (a script's shots land there).
RunResult RunPlayer(const std::string& args, const std::string& environment = "SDL_VIDEODRIVER=dummy",
                    const std::string& folder = "") {
    // `args` goes in as it is, so callers quote their own paths. `environment` stands in front of
    // timeout, which lets it be variable assignments or a whole env command. With a folder, a
    // failing cd keeps the player from starting at all, and the shell's failure becomes the
    // status.
    std::string cmd = (folder.empty() ? "" : "cd " + Quote(folder) + " && ") + environment + " timeout 120 " +
                      Quote(MC_PLAYER_PATH) + " " + args + " 2>&1";
    RunResult r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        return r;
    }
    std::array<char, 4096> buf{};
    size_t n = 0;
    // Reads until the child closes its end, before pclose waits for it; a child with more output
    // than the pipe holds would otherwise block. Appending by count keeps any zero bytes.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        r.output.append(buf.data(), n);
    }
    int raw = pclose(pipe);
    // pclose gives a wait status, not an exit code, so the code has to be unpacked. A run stopped
    // by timeout shows as 124, which no test expects.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Parses the file anew on each call, so a test may change its copy freely. A missing or malformed
// file throws and fails the test.
nlohmann::json SampleSettings() {
    std::ifstream in(std::string(MC_SAMPLES_DIR) + "/settings.json");
    return nlohmann::json::parse(in);
}

// The name is fixed, so a second call for the same folder replaces the first file; tests rely on
// this to put in the server's address once it is known.
std::string WriteSettings(const TempDir& dir, const nlohmann::json& settings, mode_t mode) {
    std::string path = dir / "settings.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode is set and before any player starts.
    std::ofstream(path) << settings.dump(2);
    // Sets the exact mode whatever the umask is, which the test of a file readable by others
    // depends on.
    chmod(path.c_str(), mode);
    return path;
}

// Width and height from a PNG's header.
bool PngSize(const std::string& path, uint32_t& w, uint32_t& h) {
    std::ifstream in(path, std::ios::binary);
    // A PNG begins with 8 signature bytes, then the first chunk's length and type at 4 bytes each,
    // then width at offset 16 and height at 20: 24 bytes in all. A shorter file returns false and
    // leaves `w` and `h` untouched.
    std::array<unsigned char, 24> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
        return false;
    }
    // PNG numbers are big-endian. A width of 360 is stored as 0, 0, 1, 104, which gives 1 * 256 +
    // 104.
    auto be = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | head[at + 2] << 8 | head[at + 3];
    };
    w = be(16);
    h = be(20);
    // Only the three letters of the signature are checked, and the sizes have been set by then
    // even when this returns false.
    return head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
}

TEST(Player, RefusesSettingsThatOthersCanReadAndSaysHowToFixIt) {
    TempDir dir;
    auto settings = SampleSettings();
    // Mode 0644 lets the group and others read the file; apart from that the settings are the
    // unchanged sample.
    std::string path = WriteSettings(dir, settings, 0644);
    RunResult r = RunPlayer("--headless --settings " + Quote(path) + " --data-dir " + Quote(dir / "data"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("chmod 600"), std::string::npos) << r.output;
    // Looks for the values the settings really hold, while the failure label names only the key.
    for (const char* secret : {"AppKey", "AppSecret", "RefreshToken"}) {
        EXPECT_EQ(r.output.find(settings[secret].get<std::string>()), std::string::npos)
            << secret << " leaked";
    }
}

TEST(Player, HeadlessRunShowsTheSampleCatalogAndSavesAScreenshot) {
    TempDir dir;
    auto settings = SampleSettings();
    // This first write exists so that ReadCredentials has a file to read; the addresses in it are
    // still the sample's.
    std::string settingsPath = WriteSettings(dir, settings, 0600);
    contentserver::Server server(std::string(MC_SAMPLES_DIR) + "/appfolder",
                                 contentserver::ReadCredentials(settingsPath), contentserver::Options{});
    server.Start();
    // The address is asked for only after Start, and the settings are then written a second time,
    // since the player reads the file and not this object.
    settings["ApiBaseUrl"] = server.BaseUrl();
    settings["ContentBaseUrl"] = server.BaseUrl();
    WriteSettings(dir, settings, 0600);

    std::string shot = dir / "shot.png";
    RunResult r = RunPlayer("--headless --size 360x640 --settings " + Quote(settingsPath) + " --data-dir " +
                            Quote(dir / "data") + " --screenshot " + Quote(shot) + " --after 3");
    // Stops here on failure, because the picture and the catalog copy mean nothing after a failed
    // run.
    ASSERT_EQ(r.status, 0) << r.output;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PngSize(shot, w, h));
    EXPECT_EQ(w, 360u);
    EXPECT_EQ(h, 640u);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data/content.json")) << "local copy of the catalog";
    // Exactly one token request: the run did reach this server, and one token was enough for all
    // of it.
    EXPECT_EQ(server.RequestsSeen("/oauth2/token"), 1u);
    for (const char* secret : {"AppKey", "AppSecret", "RefreshToken"}) {
        EXPECT_EQ(r.output.find(settings[secret].get<std::string>()), std::string::npos)
            << secret << " leaked";
    }
}

TEST(Player, RefusesAPlainHttpEndpointOffLoopback) {
    TempDir dir;
    auto settings = SampleSettings();
    // Only this address is changed, so the refusal can come from nothing else, and the message has
    // to name the setting at fault.
    settings["ApiBaseUrl"] = "http://example.com";
    std::string path = WriteSettings(dir, settings, 0600);
    RunResult r = RunPlayer("--headless --settings " + Quote(path) + " --data-dir " + Quote(dir / "data"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("ApiBaseUrl"), std::string::npos) << r.output;
}

// A settings file for a content server of the test's own, serving `folder`.
class PlayerRun : public testing::Test {
  protected:
    // Starts the server with the sample's credentials, or others that the player's settings do not match.
    void StartServer(const std::string& folder, bool wrongSecret = false) {
        // Fills settings_ and settingsPath_, which Common, PointAt and ExpectNoSecret use later,
        // so a test calls StartServer before any of them.
        settings_ = SampleSettings();
        settingsPath_ = WriteSettings(dir_, settings_, 0600);
        auto credentials = contentserver::ReadCredentials(settingsPath_);
        // Changes the secret on the server's side only. The settings file keeps the sample's, so
        // the player sends one that the server does not hold.
        if (wrongSecret) {
            credentials.appSecret = "another5secret9";
        }
        contentserver::Options options;
        // An empty log function drops the server's messages.
        options.log = [](std::string_view) {
        };
        server_ = std::make_unique<contentserver::Server>(folder, credentials, options);
        server_->Start();
        PointAt(server_->BaseUrl(), server_->BaseUrl());
    }
    // May be called again after StartServer to redirect one of the two addresses; the last call
    // before the run counts, as each rewrites the whole file.
    void PointAt(const std::string& api, const std::string& content) {
        settings_["ApiBaseUrl"] = api;
        settings_["ContentBaseUrl"] = content;
        WriteSettings(dir_, settings_, 0600);
    }
    // One script file for each test folder: a second call would overwrite the first script.
    std::string Script(const std::string& text) {
        std::string path = dir_ / "steps.txt";
        std::ofstream(path) << text;
        return path;
    }
    // Options shared by the fixture's runs. The data folder lies inside the test's own folder, so
    // downloads can be checked under dir_ / "data".
    std::string Common() const {
        return "--headless --settings " + Quote(settingsPath_) + " --data-dir " + Quote(dir_ / "data");
    }
    void ExpectNoSecret(const RunResult& r) {
        for (const char* secret : {"AppKey", "AppSecret", "RefreshToken"}) {
            EXPECT_EQ(r.output.find(settings_[secret].get<std::string>()), std::string::npos)
                << secret << " leaked";
        }
    }

    // Declared before server_ and therefore destroyed after it, so the server is gone before its
    // test's folder object is.
    TempDir dir_;
    nlohmann::json settings_;
    std::string settingsPath_;
    std::unique_ptr<contentserver::Server> server_;
};

// Each way a start-up fails, with the cause the loading view gives under its title.
enum class Fault { RefusedConnection, WrongSecret, MissingContent, ReadOnlyDataFolder };

// One row of the start-up failure table. `name` also becomes the test's name and the screenshot's
// file name, so it must be unique and made of letters and digits.
struct FailureCase {
    const char* name;
    Fault fault;
    const char* cause;  // "{port}" stands for the closed port
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Each cause is compared twice, as a label on the screen and as the end of a log line, so a
// changed wording in the player has to be changed here too.
const FailureCase kFailures[] = {
    {"RefusedConnection", Fault::RefusedConnection, "the server at 127.0.0.1:{port} could not be reached"},
    {"WrongSecret", Fault::WrongSecret,
     "the storage service refused the app's credentials (HTTP 400 invalid_client)"},
    {"MissingContent", Fault::MissingContent, "content.json: HTTP 409 path/not_found"},
    {"ReadOnlyDataFolder", Fault::ReadOnlyDataFolder,
     "cannot write to the data folder: Read-only file system"},
};

class FailedStartUp : public PlayerRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedStartUp, ShowsTheTitleAndTheCauseAndExitsWith3) {
    const FailureCase& c = GetParam();
    TempDir folder;
    std::string sample = std::string(MC_SAMPLES_DIR) + "/appfolder";
    // A copy, because one of the cases deletes a file from it and the sample folder is shared by
    // the other tests.
    std::filesystem::copy(sample, folder.Path(), std::filesystem::copy_options::recursive);
    // The folder has to exist before the read-only file system can be mounted on it.
    std::filesystem::create_directories(dir_ / "data");
    testing_support::TmpfsMount readOnly(dir_ / "data");
    testing_support::RefusingPort refusing;
    std::string cause = c.cause;
    StartServer(folder.Path(), c.fault == Fault::WrongSecret);
    if (c.fault == Fault::RefusedConnection) {
        // Held for the whole run: a port merely freed may be taken by another test's server.
        const std::string port = std::to_string(refusing.Port());
        cause.replace(cause.find("{port}"), 6, port);
        // Only the API address leads to the closed port; the content address still points at the
        // running server.
        PointAt("http://127.0.0.1:" + port, server_->BaseUrl());
    } else if (c.fault == Fault::MissingContent) {
        // Removed from the copy before the player runs, so the catalog request finds no file.
        std::filesystem::remove(folder.Path() / "content.json");
    } else if (c.fault == Fault::ReadOnlyDataFolder && !readOnly.Mount("ro")) {
        // The mount is tried only for this fault, since the comparison before it fails for the
        // others. Where mounting is not possible, the case is skipped with the reason instead of
        // failing.
        GTEST_SKIP() << readOnly.Problem();
    }

    std::string shot = dir_ / (std::string(c.name) + ".png");
    // The cause goes between double quotes in the script, so no text in the table may contain one.
    // "Home" must be absent, which shows that the failure view did not give way to the catalog.
    std::string script = Script(
        "expect \"The catalog could not be loaded\"\n"
        "expect \"" +
        cause +
        "\"\n"
        "expect-not \"Home\"\n"
        "shot \"" +
        shot + "\"\n");
    RunResult r = RunPlayer(Common() + " --size 360x640 --script " + Quote(script));

    // All steps are meant to pass here, yet the status is 3 and not 0: a failed start-up decides
    // the status even when the script expected it.
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("script line"))) << "every step passed";
    // The line break at the end makes sure that nothing follows the cause in the log line.
    EXPECT_THAT(r.output, HasSubstr("[error] The catalog could not be loaded: " + cause + "\n"));
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(PngSize(shot, w, h));
    // Pictures are kept only when the variable names a folder, which must already exist.
    // Overwriting lets the same folder serve run after run.
    if (const char* keep = std::getenv("MC_KEEP_SCREENSHOTS")) {
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / (std::string(c.name) + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ExpectNoSecret(r);
}

// Names each instance after its row, so a filter or report shows WrongSecret and not an index.
INSTANTIATE_TEST_SUITE_P(Faults, FailedStartUp, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ordered_json keeps the order of the file; the plain json type sorts its keys, and begin() would
// then give the first name by alphabet. The key is copied out before the parsed temporary goes
// away.
std::string FirstSampleCategory() {
    std::ifstream in(std::string(MC_SAMPLES_DIR) + "/appfolder/content.json");
    return nlohmann::ordered_json::parse(in).at("fgly23hy").items().begin().key();
}

TEST_F(PlayerRun, AScriptThatPassesFromTheSplashToTheCatalogExitsWith0) {
    StartServer(std::string(MC_SAMPLES_DIR) + "/appfolder");
    std::string shot = dir_ / "home.png";
    // The category name is taken from the sample catalog itself, so finding it on screen shows
    // that the served content arrived, not just the app's own title.
    std::string script = Script(
        "# from the splash to the catalog\n"
        "expect \"Mod Catalog\"\n"
        "expect \"" +
        FirstSampleCategory() +
        "\"\n"
        "expect-not \"The catalog could not be loaded\"\n"
        "shot \"" +
        shot + "\"\n");
    RunResult r = RunPlayer(Common() + " --script " + Quote(script) + " --log " + Quote(dir_ / "run.log"));
    EXPECT_EQ(r.status, 0) << r.output;
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(PngSize(shot, w, h));
    ExpectNoSecret(r);
}

TEST_F(PlayerRun, FrameStatsWriteARowForEachFrameAndTheSummaryAtExit) {
    StartServer(std::string(MC_SAMPLES_DIR) + "/appfolder");
    const std::string csv = dir_ / "frames.csv";
    std::string script = Script("expect \"Mod Catalog\"\nexpect \"" + FirstSampleCategory() + "\"\n");
    RunResult r = RunPlayer(Common() + " --script " + Quote(script) + " --frame-stats " + Quote(csv));
    ASSERT_EQ(r.status, 0) << r.output;

    std::smatch summary;
    // The groups are the frame count, median, p99, max and the CSV path. The path group ends at
    // the first closing bracket, so the path must not contain one.
    ASSERT_TRUE(std::regex_search(
        r.output, summary,
        std::regex(
            R"(frame-stats: (\d+) frames: median ([0-9.]+), p99 ([0-9.]+), max ([0-9.]+) ms \(([^)]*)\))")))
        << r.output;
    EXPECT_EQ(summary[5].str(), csv);
    std::ifstream in(csv);
    std::string line;
    // Takes the header off first, so that the loop counts data rows only.
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "frame_ms,decodes,uploads,layout_ms,draw_ms");
    size_t rows = 0;
    double slowest = 0;
    size_t drew = 0;
    while (std::getline(in, line)) {
        ++rows;
        double frame = 0, layout = 0, draw = 0;
        unsigned long decodes = 0, uploaded = 0;
        char end = 0;
        // The trailing %c catches anything after the fifth number: "16.7,0,0,0.2,1.5" converts 5
        // fields and passes, while a sixth column or a stray character makes it 6 and fails.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lu,%lu,%lf,%lf%c", &frame, &decodes, &uploaded, &layout,
                              &draw, &end),
                  5)
            << "row " << rows << ": " << line;
        slowest = std::max(slowest, frame);
        // Rows with a draw time of zero are allowed; the test only asks below that at least one
        // frame has drawn.
        drew += draw > 0 ? 1 : 0;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(std::to_string(rows), summary[1].str()) << "one row a frame";
    // A maximum rounded to one decimal is off by up to 0.05, as 8.34 shown as 8.3 is off by 0.04;
    // the rest is room for floating-point error.
    EXPECT_NEAR(std::stod(summary[4].str()), slowest, 0.051) << "the summary's max is the slowest row";
    EXPECT_LE(std::stod(summary[2].str()), std::stod(summary[3].str()));
    EXPECT_GT(drew, 0u) << "the frames that drew say how long the draw took";
}

TEST_F(PlayerRun, TheReadmesScriptOpensTheFirstCardAndDownloadsItsMod) {
    const std::string source = std::string(MC_SAMPLES_DIR) + "/..";
    std::ifstream scriptIn(source + "/samples/first-mod.script");
    std::string script((std::istreambuf_iterator<char>(scriptIn)), std::istreambuf_iterator<char>());
    std::ifstream readmeIn(source + "/README.md");
    std::string readme((std::istreambuf_iterator<char>(readmeIn)), std::istreambuf_iterator<char>());
    // Rebuilds the script as a Markdown code block with four spaces before each line: "a\nb\n"
    // becomes "    a\n    b\n". Blank lines get the spaces too, so the README must have them there
    // as well.
    std::string indented;
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find('\n', at);
        indented += "    " + script.substr(at, end - at + 1);
        at = end == std::string::npos ? script.size() : end + 1;
    }
    EXPECT_THAT(readme, HasSubstr(indented)) << "the README shows samples/first-mod.script as it is";

    StartServer(std::string(MC_SAMPLES_DIR) + "/appfolder");
    // RunPlayer changes into this folder, so it must exist first. The script names its pictures by
    // relative path, and they land here.
    std::filesystem::create_directories(dir_ / "shots");
    RunResult r = RunPlayer(Common() + " --script " + Quote(source + "/samples/first-mod.script"),
                            "SDL_VIDEODRIVER=dummy", dir_ / "shots");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "shots/downloaded.png"));
    std::ifstream sample(std::string(MC_SAMPLES_DIR) + "/appfolder/mods/mobs/friendly-dragons.mcaddon",
                         std::ios::binary);
    std::ifstream downloaded(dir_ / "data/Downloads/friendly-dragons.mcaddon", std::ios::binary);
    // Checked before comparing, because a stream that did not open reads like an empty file.
    ASSERT_TRUE(downloaded.good()) << r.output;
    // With both ends given, std::equal also compares the lengths, so a download that was cut short
    // does not pass.
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(sample), std::istreambuf_iterator<char>(),
                           std::istreambuf_iterator<char>(downloaded), std::istreambuf_iterator<char>()));
}

TEST_F(PlayerRun, AFailedStepExitsWith4AndSaysWhatItLookedForAndSaw) {
    StartServer(std::string(MC_SAMPLES_DIR) + "/appfolder");
    std::string script = Script("expect \"Mod Catalog\"\n\nexpect-not \"Mod Catalog\"\nwait 100\n");
    RunResult r = RunPlayer(Common() + " --script " + Quote(script));
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_THAT(r.output,
                HasSubstr("[error] script line 3: expect-not \"Mod Catalog\": a visible label reads "
                          "\"Mod Catalog\"; saw \"Mod Catalog\", \"Add-ons for your block worlds\""));
}

TEST_F(PlayerRun, ATapOnACardsTitleOpensItsItemWhoseDownloadLandsInDownloads) {
    StartServer(std::string(MC_SAMPLES_DIR) + "/appfolder");
    // The description stands between the two taps, so the run passes only if the card really
    // opened. Waiting for "Downloaded" last means the file is looked for after the download has
    // finished.
    std::string script = Script(
        "expect \"Pocket Pets\"\n"
        "tap \"Pocket Pets\"\n"
        "expect \"Small cats, foxes and parrots that follow you and sit on your shoulder.\"\n"
        "tap \"Download\"\n"
        "expect \"Downloaded\"\n");
    RunResult r = RunPlayer(Common() + " --script " + Quote(script));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "data/Downloads/pocket-pets.mcaddon")) << r.output;
}

// The player's step sends the whole way as one move when its time is shorter than a frame, as a slow
// frame delivers a fast swipe: the home list still follows it.
TEST_F(PlayerRun, ASwipeFasterThanAFrameScrollsTheHomeList) {
    StartServer(std::string(MC_SAMPLES_DIR) + "/appfolder");
    // The pointer goes from y 860 up to 140 at the same x, 720 in all, enough to push the card out
    // of view. The first step proves that the card was there; without it the last one could pass
    // on an empty screen.
    std::string script = Script(
        "expect \"Friendly Dragons\"\n"
        "drag 270 860 270 140 0.001\n"
        "expect-not \"Friendly Dragons\"\n");
    RunResult r = RunPlayer(Common() + " --script " + Quote(script));
    EXPECT_EQ(r.status, 0) << r.output;
}

// The guide page from the bottom menu and from an item's installation popup, through scripted taps,
// against a copy of the sample folder with a guide of its own.
TEST_F(PlayerRun, TheGuideOpensFromTheBottomMenuAndFromThePopupAndBackReturnsWhereItCameFrom) {
    TempDir folder;
    std::filesystem::copy(std::string(MC_SAMPLES_DIR) + "/appfolder", folder.Path(),
                          std::filesystem::copy_options::recursive);
    // Replaces the copied guide and is closed by the end of the statement, before the server
    // starts.
    std::ofstream(folder.Path() / "guide.json", std::ios::trunc)
        << R"({"texts_list": ["Installing", "Open the file.", "", "Start the game."]})";
    StartServer(folder.Path().string());
    std::ifstream in(folder.Path() / "content.json");
    // The first item of the first category in file order. It is copied out, so it outlives the
    // parsed temporary.
    const auto first = nlohmann::ordered_json::parse(in).at("fgly23hy").begin()->at(0);
    const std::string title = first.at("x98alg1_"), description = first.at("r49");
    // These steps run twice, once for each way into the guide. The Downloads path is not in the
    // guide file, so the player has to supply it from its data folder.
    const std::string guide = "expect \"Installing\"\nexpect \"Open the file.\"\nexpect \"" +
                              (dir_ / "data") + "/Downloads/\"\nexpect \"Start the game.\"\n";
    // Each Back is followed by a check that the guide is gone and by a text of the screen it
    // should return to: "Home" after the bottom menu, the item's description after the popup.
    // "Share" missing on the second visit shows that the popup is not left over the guide.
    std::string script = Script("tap \"Guide\"\n" + guide + "shot \"" + (dir_ / "guide.png") +
                                "\"\n"
                                "tap \"Back\"\n"
                                "expect-not \"Installing\"\n"
                                "expect \"Home\"\n"
                                "tap \"" +
                                title +
                                "\"\n"
                                "tap \"How to install\"\n"
                                "expect \"Share\"\n"
                                "shot \"" +
                                (dir_ / "popup.png") +
                                "\"\n"
                                "tap \"Guide\"\n" +
                                guide +
                                "expect-not \"Share\"\n"
                                "tap \"Back\"\n"
                                "expect-not \"Installing\"\n"
                                "expect \"" +
                                description + "\"\n");
    RunResult r = RunPlayer(Common() + " --script " + Quote(script));
    EXPECT_EQ(r.status, 0) << r.output;
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(PngSize(dir_ / "guide.png", w, h));
    EXPECT_TRUE(PngSize(dir_ / "popup.png", w, h));
    if (const char* keep = std::getenv("MC_KEEP_SCREENSHOTS")) {
        for (const char* name : {"guide.png", "popup.png"}) {
            std::filesystem::copy_file(dir_ / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    ExpectNoSecret(r);
}

// How a run ends when the start-up fails or is still running as the shot is taken or a step fails.
struct EndingCase {
    const char* name;
    const char* fault;  // on the content server, as on its command line
    const char* args;   // "{script}" is a script of `script`, "{dir}" the test's folder
    const char* script;
    int status;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

// The first row fails the catalog request, so the shot run ends with 3. In the second the token
// answer is held back far beyond the two seconds before the shot; nothing has failed yet, so it
// ends with 0. In the third the second step contradicts the first and fails, but the failed
// start-up outranks it: 3 and not 4.
const EndingCase kEndings[] = {
    {"ShotOfAFailedStartUp", "/content.json:status=409", "--screenshot {dir}/a.png --after 2", "", 3},
    {"ShotWhileTheStartUpStillRuns", "/oauth2/token:latency=30000", "--screenshot {dir}/a.png --after 2", "",
     0},
    {"FailedStepAfterAFailedStartUp", "/content.json:status=409", "--script {script}",
     "expect \"The catalog could not be loaded\"\nexpect-not \"The catalog could not be loaded\"\n", 3},
};

class RunEnding : public PlayerRun, public testing::WithParamInterface<EndingCase> {};

TEST_P(RunEnding, HasTheStatusThatTellsItApart) {
    const EndingCase& c = GetParam();
    StartServer(std::string(MC_SAMPLES_DIR) + "/appfolder");
    // Set after the server has started and before the player does, so the player's first request
    // already meets the fault.
    server_->SetFault(contentserver::ParseFault(c.fault));
    std::string args = c.args;
    // Replaces the first occurrence only, which is enough because no row uses a placeholder twice.
    // The values go in unquoted, so the temporary path must be free of spaces. The script file is
    // written even for rows that do not use it.
    for (auto [from, to] : {std::pair<std::string, std::string>{"{script}", Script(c.script)},
                            {"{dir}", dir_.Path().string()}}) {
        if (size_t at = args.find(from); at != std::string::npos) {
            args.replace(at, from.size(), to);
        }
    }
    RunResult r = RunPlayer(Common() + " " + args);
    EXPECT_EQ(r.status, c.status) << r.output;
    // Separates the run that ends with 0 during a slow start-up from one that never began it.
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 1u) << "the start-up had begun";
    // Applies only to the row whose script has such a step; the status alone would not show that
    // the failure was still reported.
    if (std::string(c.script).find("expect-not") != std::string::npos) {
        EXPECT_THAT(r.output, HasSubstr("script line 2: expect-not")) << "the failed step is still reported";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunEnding, testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// Command lines refused before the app starts. "{dir}" is a folder of the test's; "{settings}" a good
// settings file in it; "{script}" a script file holding `script`.
struct UsageCase {
    const char* name;
    const char* args;
    const char* script;
    const char* environment;
    int status;
    const char* says;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* kDummy = "SDL_VIDEODRIVER=dummy";

const UsageCase kUsage[] = {
    {"UnknownOption", "--settings {settings} --bogus", "", kDummy, 2, "--bogus"},
    {"NoSettings", "--headless", "", kDummy, 2, "--settings is required"},
    {"NegativeAfter", "--headless --settings {settings} --screenshot {dir}/a.png --after -1", "", kDummy, 2,
     "--after: must be 0 seconds or more, not -1"},
    {"ScreenshotInAMissingFolder", "--headless --settings {settings} --screenshot {dir}/no/a.png", "", kDummy,
     2, "--screenshot {dir}/no/a.png cannot be written: No such file or directory"},
    {"LogInAMissingFolder", "--headless --settings {settings} --log {dir}/no/run.log", "", kDummy, 2,
     "cannot open the log file {dir}/no/run.log: No such file or directory"},
    {"FrameStatsInAMissingFolder", "--headless --settings {settings} --frame-stats {dir}/no/frames.csv", "",
     kDummy, 2, "--frame-stats {dir}/no/frames.csv cannot be written: No such file or directory"},
    {"FrameStatsUnderAFile", "--headless --settings {settings} --frame-stats {settings}/frames.csv", "",
     kDummy, 2, "--frame-stats {dir}/settings.json/frames.csv cannot be written: Not a directory"},
    {"UnknownScriptStep", "--headless --settings {settings} --script {script}", "wait 1\n# fine\nfly away\n",
     kDummy, 2, "script line 3: unknown step \"fly\""},
    {"MissingScript", "--headless --settings {settings} --script {dir}/none.txt", "", kDummy, 2,
     "{dir}/none.txt: cannot be read: No such file or directory"},
    {"ScriptArgumentOfTheWrongKind", "--headless --settings {settings} --script {script}", "tap Download\n",
     kDummy, 2, "script line 1: tap takes a text in double quotes, not Download"},
    {"ScriptShotInAMissingFolder", "--headless --settings {settings} --script {script}",
     "wait 0\nshot {dir}/no/a.png\n", kDummy, 2, "script line 2: shot {dir}/no/a.png cannot be written"},
    {"ScriptAndScreenshotTogether",
     "--headless --settings {settings} --script {script} --screenshot {dir}/a.png", "wait 0\n", kDummy, 2,
     "excludes"},
    {"NoDisplayDummy", "--settings {settings}", "", kDummy, 2,
     "no display found: run with --headless (and --screenshot FILE --after SECONDS) where there is none"},
    // The GL driver behind SDL's offscreen video leaks at exit, outside this project's code.
    {"NoDisplayOffscreen", "--settings {settings}", "",
     "SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0", 2, "no display found: run with --headless"},
    {"NoDisplayAtAll", "--settings {settings}", "",
     "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0", 2,
     "no display found: run with --headless"},
    {"Help", "--help", "", kDummy, 0, "3  with --screenshot or --script: the catalog's start-up failed"},
};

class Usage : public testing::TestWithParam<UsageCase> {};

// Fills arguments, script and expected message alike, so that paths in the message match those
// passed in: "{dir}/no/a.png" gets the same folder in all three.
std::string Filled(std::string text, const TempDir& dir) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{settings}", dir / "settings.json"},
                            {"{script}", dir / "steps.txt"},
                            {"{dir}", dir.Path().string()}}) {
        // Replaces every occurrence and goes on searching behind the inserted text, so a value is
        // never searched again for its own placeholder.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

TEST_P(Usage, IsRefusedBeforeTheAppStartsWithStatusAndReason) {
    const UsageCase& c = GetParam();
    TempDir dir;
    auto settings = SampleSettings();
    // Loopback addresses keep the settings acceptable, which leaves the command line or the
    // missing display as the reason for a refusal.
    settings["ApiBaseUrl"] = settings["ContentBaseUrl"] = "http://127.0.0.1:9";  // never reached
    WriteSettings(dir, settings, 0600);
    // Written for every row, with empty text where the row has no script.
    std::ofstream(dir / "steps.txt") << Filled(c.script, dir);
    RunResult r = RunPlayer(Filled(c.args, dir) + " --data-dir " + Quote(dir / "data"), c.environment);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_THAT(r.output, HasSubstr(Filled(c.says, dir)));
    EXPECT_THAT(r.output, Not(HasSubstr("Player started"))) << "nothing ran";
    // Several rows name this file for their screenshot; a refused run must not leave it behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Usage, testing::ValuesIn(kUsage),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
