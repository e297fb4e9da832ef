// The web edition in headless Chromium at a phone's size, served with the sample app folder by the
// content server: it reaches the home screen with the first category's cards and their pictures (by its
// console and by the screenshot's pixels), follows the phone when it turns, keeps its picture cache over
// a reload, works as well from another origin than the API's, and ends a start-up whose credentials are
// refused on the loading view's failure, its cause in the console; runs a script named in its address
// (the demo tour) and ends one that fails on its failure line. With a phone's fingers: a tap opens an
// item, a drag, a fling and a tap that stops it move the list, the browser's back closes screens, and a
// downloaded mod reaches the browser's downloads whole (or, cut, not at all).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/image_encode.h"
#include "tests/support/loopback_server.h"
#include "tests/support/page_driver.h"
#include "tests/support/temp_dir.h"
#include "tools/content-server/content_server.h"

using testing::Contains;
using testing::HasSubstr;
using testing_support::PageResult;
using testing_support::PageRun;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = MC_SAMPLES_DIR;
// The page announces that it rests (no frame, no timer asked for): the screen has settled.
constexpr const char* kSettled = "Module.mcResting === true";

nlohmann::json SampleSettings() {
    std::ifstream in(kSamples / "settings.json");
    return nlohmann::json::parse(in);
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first category's first item's picture, as the app folder names it.
std::string FirstPicture() {
    std::ifstream in(kSamples / "appfolder" / "content.json");
    const auto catalog = nlohmann::ordered_json::parse(in);
    return catalog.at("fgly23hy").begin().value().at(0).at("r5h7l79mhj").get<std::string>();
}

// A copy of the built site with its own settings.json, served with the sample folder.
class WebEdition : public testing::Test {
  protected:
    // With `otherOrigin`, the page comes from a second server (another port: another origin), and only
    // the API from the first.
    void Serve(const std::string& appSecret, bool otherOrigin = false) {
        ASSERT_TRUE(fs::exists(fs::path(MC_WEB_SITE) / "mod-catalog.wasm"))
            << MC_WEB_SITE << " holds no web edition: run scripts/web.sh first";
        fs::copy(MC_WEB_SITE, site_.Path(), fs::copy_options::recursive);
        const nlohmann::json settings = SampleSettings();
        contentserver::Options options;
        options.log = [](std::string_view) {
        };
        const contentserver::Credentials credentials{settings.at("AppKey"), settings.at("AppSecret"),
                                                     settings.at("RefreshToken")};
        contentserver::Options siteOptions = options;
        siteOptions.siteFolder = site_.Path();
        server_ = std::make_unique<contentserver::Server>(appFolder_, credentials,
                                                          otherOrigin ? options : siteOptions);
        server_->Start();
        if (otherOrigin) {
            site_server_ = std::make_unique<contentserver::Server>(empty_.Path(), credentials, siteOptions);
            site_server_->Start();
        }
        nlohmann::json page = settings;
        page["AppSecret"] = appSecret;
        page["ApiBaseUrl"] = page["ContentBaseUrl"] = server_->BaseUrl();
        std::ofstream(site_ / "settings.json") << page.dump(2);
    }

    // `query` follows the page's address, such as "?script=NAME".
    PageResult Open(PageRun run, const std::string& query = "") {
        run.url = (site_server_ ? site_server_ : server_)->BaseUrl() + "/" + query;
        run.waitUntil = kSettled;
        return testing_support::DrivePage(run, out_ / "console.jsonl");
    }

    fs::path appFolder_ = kSamples / "appfolder";  // what the API serves; a test may point it elsewhere
    TempDir site_;
    TempDir empty_;
    TempDir out_;
    std::unique_ptr<contentserver::Server> server_;
    std::unique_ptr<contentserver::Server> site_server_;
};

// The mean colour of a rectangle of a picture (x, y, width, height in its pixels).
std::array<double, 3> MeanColour(const testing_support::RgbaPicture& p, int x0, int y0, int w, int h) {
    std::array<double, 3> sum{};
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const auto px = p.At(x, y);
            for (int c = 0; c < 3; ++c) {
                sum[c] += px[c];
            }
        }
    }
    for (double& s : sum) {
        s /= static_cast<double>(w) * h;
    }
    return sum;
}

// Pixels of a hue, not grey, in a rectangle (x, y, width, height in the picture's pixels): drawn in
// colour, not in a text's ink nor the screen's dark green.
int HuedPixels(const testing_support::RgbaPicture& p, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const auto px = p.At(x, y);
            n += std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > 80;
        }
    }
    return n;
}

// The first card's picture is drawn in `area` of the screenshot (x, y, width, height in device pixels):
// its mean colour is that of the middle of the picture itself.
void ExpectFirstPictureIn(const fs::path& screenshot, std::array<int, 4> area) {
    const testing_support::RgbaPicture shot = testing_support::ReadPng(screenshot);
    const testing_support::RgbaPicture picture =
        testing_support::ReadPng(kSamples / "appfolder" / FirstPicture());
    const auto drawn = MeanColour(shot, area[0], area[1], area[2], area[3]);
    const auto own =
        MeanColour(picture, picture.width / 8, picture.height / 4, picture.width * 3 / 4, picture.height / 2);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(drawn[c], own[c], 24)
            << "channel " << c << " of the first card's picture in " << screenshot;
    }
}

TEST_F(WebEdition, ReachesTheHomeScreenWithTheFirstCardsPictureAndKeepsItsCacheOverAReload) {
    Serve(SampleSettings().at("AppSecret"));
    PageRun run;
    run.waitFor = "Token: received";
    run.reloadWaitFor = "Token: received";
    run.screenshot = out_ / "home.png";
    run.rotatedScreenshot = out_ / "turned.png";
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();

    const std::vector<std::string> info = result.Console("info");
    EXPECT_THAT(info, Contains(HasSubstr("Player started: 360x800 (720x1600 pixels)")));
    EXPECT_THAT(info, Contains(HasSubstr("Initializing dropbox...")));
    // The desktop player logs no error for the sample folder; neither does the page, nor the browser.
    EXPECT_THAT(result.Console("error"), testing::IsEmpty()) << result.Transcript();
    EXPECT_THAT(result.OfKind("pageerror"), testing::IsEmpty()) << result.Transcript();
    // Its home screen is all Latin: the main fonts the page ships draw it, and no fallback is fetched.
    EXPECT_THAT(info, testing::Not(Contains(HasSubstr("fetching the font")))) << result.Transcript();

    // The first card's picture, drawn where the card shows it at 720x1600 device pixels (the layout is
    // 720 units wide, one unit a pixel here); turned, the frame is 1600x720 and the card in its middle.
    const testing_support::RgbaPicture shot = testing_support::ReadPng(out_ / "home.png");
    EXPECT_EQ(shot.width, 720);
    EXPECT_EQ(shot.height, 1600);
    ExpectFirstPictureIn(out_ / "home.png", {80, 300, 560, 220});
    const testing_support::RgbaPicture turned = testing_support::ReadPng(out_ / "turned.png");
    EXPECT_EQ(turned.width, 1600);
    EXPECT_EQ(turned.height, 720);
    ExpectFirstPictureIn(out_ / "turned.png", {660, 160, 280, 110});

    // The reload found the picture in the page's storage: it was downloaded once, the documents twice.
    EXPECT_EQ(server_->DownloadsSeen("/" + FirstPicture()), 1u);
    EXPECT_EQ(server_->DownloadsSeen("/content.json"), 2u);
}

TEST_F(WebEdition, FromAnotherOriginThanTheApisThePageWorksAsWell) {
    Serve(SampleSettings().at("AppSecret"), /*otherOrigin=*/true);
    PageRun run;
    run.waitFor = "Token: received";
    run.screenshot = out_ / "home.png";
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("error"), testing::IsEmpty()) << result.Transcript();
    ExpectFirstPictureIn(out_ / "home.png", {80, 300, 560, 220});
}

// The page's own refusals and a server that is gone end on the loading view too, each with the words
// the desktop gives the same cause.
TEST_F(WebEdition, MissingSettingsAndAServerThatIsGoneEndOnTheLoadingViewWithTheirCause) {
    Serve(SampleSettings().at("AppSecret"));
    const std::string settings = ReadText(site_ / "settings.json");
    fs::remove(site_ / "settings.json");
    PageRun run;
    run.waitFor = "The catalog could not be loaded: ";
    PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("error"),
                Contains(HasSubstr("The catalog could not be loaded: settings.json: HTTP 404")));
    EXPECT_EQ(server_->RequestsSeen("/oauth2/token"), 0u);

    testing_support::RefusingPort refusing;  // held: a freed port may go to another test's server
    const int closedPort = refusing.Port();
    nlohmann::json page = nlohmann::json::parse(settings);
    page["ApiBaseUrl"] = "http://127.0.0.1:" + std::to_string(closedPort);
    std::ofstream(site_ / "settings.json") << page.dump(2);
    result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("error"),
                Contains(HasSubstr("The catalog could not be loaded: the server at 127.0.0.1:" +
                                   std::to_string(closedPort) + " could not be reached")));
}

TEST_F(WebEdition, AWrongSecretEndsOnTheLoadingViewsFailureWithItsCauseInTheConsole) {
    Serve("not-the-secret");
    PageRun run;
    run.waitFor = "The catalog could not be loaded: ";
    run.screenshot = out_ / "failed.png";
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("error"),
                Contains(HasSubstr("The catalog could not be loaded: the storage service refused the app's "
                                   "credentials (HTTP 400 invalid_client)")));

    // The view's "Try again" button (the accent colour) is on screen only after a failure.
    const testing_support::RgbaPicture shot = testing_support::ReadPng(out_ / "failed.png");
    int accent = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const auto p = shot.At(x, y);
            accent += std::abs(p[0] - 0x7c) < 12 && std::abs(p[1] - 0xc4) < 12 && std::abs(p[2] - 0x4e) < 12;
        }
    }
    EXPECT_GT(accent, 20000) << "no Try again button on the failure view";
}

// A page's script ends on one console line: this one matches it, not the start line nor the shots'.
constexpr const char* kScriptEnd = "\\] script( line \\d+)?: ";

// The same tour as the desktop's, in the page at a phone's size: it passes, and every shot it names is
// handed over as a picture of the whole screen in device pixels.
TEST_F(WebEdition, TheTourRunsInThePageAndHandsOverEveryShotItTakes) {
    Serve(SampleSettings().at("AppSecret"));
    fs::copy_file(kSamples / "tour.script", site_ / "tour.script");
    PageRun run;
    run.waitFor = kScriptEnd;
    run.shots = out_ / "tour";
    run.timeout = std::chrono::seconds(180);
    const PageResult result = Open(run, "?script=tour.script");
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("info"), Contains(testing::EndsWith("] script: passed")))
        << result.Transcript();
    EXPECT_THAT(result.Console("error"), testing::IsEmpty()) << result.Transcript();

    std::vector<std::string> named;
    std::ifstream tour(kSamples / "tour.script");
    for (std::string line; std::getline(tour, line);) {
        if (line.rfind("shot ", 0) == 0) {
            named.push_back(line.substr(5));
        }
    }
    ASSERT_FALSE(named.empty());
    std::vector<std::string> handed;
    for (const auto& record : result.OfKind("shot")) {
        handed.push_back(record.text);
    }
    EXPECT_EQ(handed, named) << result.Transcript();
    for (const std::string& name : named) {
        const testing_support::RgbaPicture shot = testing_support::ReadPng(out_.Path() / "tour" / name);
        EXPECT_EQ(shot.width, 720) << name;
        EXPECT_EQ(shot.height, 1600) << name;
    }
    // The Japanese item's title ends in a colour emoji: the row under its picture, else white on dark
    // green, holds pixels of a hue (none when the emoji's bitmap does not load).
    ASSERT_THAT(named, Contains("12-item-cjk-emoji.png"));
    const testing_support::RgbaPicture item =
        testing_support::ReadPng(out_.Path() / "tour" / "12-item-cjk-emoji.png");
    EXPECT_GT(HuedPixels(item, 0, 510, item.width, 65), 200) << "no colour emoji in the title \"龍の村 🐉\"";
    // The item screen's download went through the page's HTTP client.
    EXPECT_EQ(server_->DownloadsSeen("/mods/maps/parkour-tower.mcworld"), 1u);
    // The Japanese title and its emoji fetched the two fallbacks they need, each once, and no other
    // (the Arabic title is in the main face).
    std::vector<std::string> fetched;
    for (const std::string& line : result.Console("info")) {
        if (size_t at = line.find("fetching the font "); at != std::string::npos) {
            fetched.push_back(line.substr(at));
        }
    }
    EXPECT_THAT(fetched, testing::UnorderedElementsAre(HasSubstr("/fonts/NotoSansCJK-Regular.ttc "),
                                                       HasSubstr("/fonts/NotoColorEmoji.ttf ")))
        << result.Transcript();
}

struct ScriptEnd {
    const char* name;
    const char* query;
    const char* script;  // served as `file`, when there is one
    const char* file;
    const char* line;  // the end line, after its time and level
};

void PrintTo(const ScriptEnd& c, std::ostream* os) {
    *os << c.name;
}

const ScriptEnd kScriptEnds[] = {
    {"AFailingExpect", "?script=fails.script", "expect \"Mobs\"\nexpect \"No such label\"\n", "fails.script",
     "script line 2: expect \"No such label\": no visible label read \"No such label\" within 10 s; saw "},
    {"AScriptThatIsNotOne", "?script=bad.script", "wait 1\njump 3\n", "bad.script",
     "script line 2: unknown step \"jump\"; the steps are wait, tap, drag, key, expect, expect-not and shot"},
    {"AShotInAFolder", "?script=shots.script", "shot ../home.png\n", "shots.script",
     "script line 1: shot: in a browser a shot is named by a plain file name (no folder, no control "
     "character)"},
    {"ANameWithAFolder", "?script=..%2Fsettings.json", nullptr, nullptr,
     "script: the script \"../settings.json\" is refused: ?script= names a plain file beside the page"},
    {"AMissingScript", "?script=missing.script", nullptr, nullptr, "script: missing.script: HTTP 404"},
};

class WebScriptEnd : public WebEdition, public testing::WithParamInterface<ScriptEnd> {};

TEST_P(WebScriptEnd, EndsOnItsFailureLineInTheConsole) {
    Serve(SampleSettings().at("AppSecret"));
    if (GetParam().file) {
        std::ofstream(site_ / GetParam().file) << GetParam().script;
    }
    PageRun run;
    run.waitFor = kScriptEnd;
    const PageResult result = Open(run, GetParam().query);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("error"), Contains(HasSubstr(std::string("[error] ") + GetParam().line)))
        << result.Transcript();
    EXPECT_THAT(result.Console("info"), testing::Not(Contains(HasSubstr("script: passed"))));
}

INSTANTIATE_TEST_SUITE_P(Scripts, WebScriptEnd, testing::ValuesIn(kScriptEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults as the browser meets them. The API's server gone before the start, the page from another
// origin: the loading view says the server could not be reached, as on the desktop.
TEST_F(WebEdition, AnApiServerStoppedBeforeTheStartIsNamedByTheLoadingViewOfAPageFromAnotherOrigin) {
    Serve(SampleSettings().at("AppSecret"), /*otherOrigin=*/true);
    server_->Stop();
    // In place of the stopped server's port, which another test's server may take meanwhile.
    testing_support::RefusingPort refusing;
    const std::string api = refusing.Url("");
    nlohmann::json page = nlohmann::json::parse(std::ifstream(site_ / "settings.json"));
    page["ApiBaseUrl"] = api;
    std::ofstream(site_ / "settings.json", std::ios::trunc) << page.dump(2);
    PageRun run;
    run.waitFor = "The catalog could not be loaded: ";
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("error"),
                Contains(HasSubstr("The catalog could not be loaded: the server at " +
                                   api.substr(api.find("//") + 2) + " could not be reached")));
}

// A picture that is no picture: the decoder says so in the desktop's words, and the catalog goes on.
TEST_F(WebEdition, APictureThatIsNoPictureIsLoggedAsTheDesktopLogsItAndTheHomeScreenSettles) {
    TempDir folder;
    fs::copy(kSamples / "appfolder", folder.Path(), fs::copy_options::recursive);
    std::ofstream(folder / FirstPicture(), std::ios::binary | std::ios::trunc)
        << "<html>not a picture</html>";
    appFolder_ = folder.Path();
    Serve(SampleSettings().at("AppSecret"));
    PageRun run;
    run.waitFor = "Token: received";
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("warn"), Contains(HasSubstr("cannot decode a picture into ")));
    EXPECT_EQ(server_->DownloadsSeen("/" + FirstPicture()), 1u);
    EXPECT_THAT(result.OfKind("pageerror"), testing::IsEmpty()) << result.Transcript();
}

// A phone-sized picture, wider than the screen, is decoded by the browser and scaled down to the
// screen's width: drawn the right way round, with its own colours, as the desktop draws it (also when an
// EXIF block would have the browser turn it). Its left half is red, its right half blue, so that a
// mirrored or turned picture or swapped channels show; one that fails shows no picture at all.
struct WidePicture {
    const char* name;
    int width;
    int height;
    bool jpeg;
    bool exifTurned;  // an EXIF block says "turn a quarter clockwise", which the desktop's decoders ignore
};

void PrintTo(const WidePicture& p, std::ostream* os) {
    *os << p.name;
}

// The picture's bytes with an EXIF orientation of 6: a JPEG's APP1 segment after its start, or a PNG's
// eXIf chunk after its header chunk.
std::vector<uint8_t> WithExifQuarterTurn(std::vector<uint8_t> bytes, bool jpeg) {
    const std::vector<uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                       3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
    std::vector<uint8_t> block;
    if (jpeg) {
        const size_t length = 2 + 6 + tiff.size();
        block = {
            0xff, 0xe1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 'E', 'x', 'i', 'f',
            0,    0};
        block.insert(block.end(), tiff.begin(), tiff.end());
        bytes.insert(bytes.begin() + 2, block.begin(), block.end());
    } else {
        block = {0, 0, 0, static_cast<uint8_t>(tiff.size()), 'e', 'X', 'I', 'f'};
        block.insert(block.end(), tiff.begin(), tiff.end());
        const uint32_t crc = testing_support::Crc32(block.data() + 4, block.size() - 4);
        for (int shift = 24; shift >= 0; shift -= 8) {
            block.push_back(static_cast<uint8_t>(crc >> shift));
        }
        bytes.insert(bytes.begin() + 33, block.begin(), block.end());  // the signature and IHDR: 8 + 25
    }
    return bytes;
}

class WideCardPicture : public WebEdition, public testing::WithParamInterface<WidePicture> {};

const WidePicture kWidePictures[] = {{"Png2400x1080", 2400, 1080, false, false},
                                     {"Jpeg1920x1080", 1920, 1080, true, false},
                                     {"PngWithExifTurn", 2400, 1080, false, true},
                                     {"JpegWithExifTurn", 1920, 1080, true, true}};

TEST_P(WideCardPicture, IsDrawnTheRightWayRoundWithItsOwnColours) {
    const WidePicture& wide = GetParam();
    constexpr std::array<uint8_t, 3> kLeft = {220, 40, 40};
    constexpr std::array<uint8_t, 3> kRight = {40, 90, 220};
    std::vector<uint8_t> rgba(static_cast<size_t>(wide.width) * wide.height * 4);
    for (int y = 0; y < wide.height; ++y) {
        for (int x = 0; x < wide.width; ++x) {
            const auto& colour = x < wide.width / 2 ? kLeft : kRight;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * wide.width + x) * 4];
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = 255;
        }
    }
    std::vector<uint8_t> bytes = wide.jpeg ? testing_support::EncodeJpeg(wide.width, wide.height, rgba)
                                           : testing_support::EncodePng(wide.width, wide.height, rgba);
    if (wide.exifTurned) {
        bytes = WithExifQuarterTurn(std::move(bytes), wide.jpeg);
    }
    TempDir folder;
    fs::copy(kSamples / "appfolder", folder.Path(), fs::copy_options::recursive);
    std::ofstream(folder / FirstPicture(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    appFolder_ = folder.Path();
    Serve(SampleSettings().at("AppSecret"));
    PageRun run;
    run.waitFor = "Token: received";
    run.screenshot = out_ / "home.png";
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_THAT(result.Console("warn"), testing::Not(Contains(HasSubstr("cannot decode a picture"))))
        << result.Transcript();

    // The first card's picture area at 720x1600 device pixels (as the home screen's test finds it): a
    // strip of each half, away from the middle.
    const testing_support::RgbaPicture shot = testing_support::ReadPng(out_ / "home.png");
    const auto left = MeanColour(shot, 100, 360, 140, 100);
    const auto right = MeanColour(shot, 480, 360, 140, 100);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(left[c], kLeft[c], 12) << "channel " << c << " of the picture's left half";
        EXPECT_NEAR(right[c], kRight[c], 12) << "channel " << c << " of the picture's right half";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, WideCardPicture, testing::ValuesIn(kWidePictures),
                         [](const testing::TestParamInfo<WidePicture>& info) { return info.param.name; });

// A phone's fingers, its Back and its downloads. Points are CSS pixels of the 360x800 page: the first
// card at (180, 200), the item screen's download button at (255, 780) and its Back at (50, 26).
constexpr const char* kScreensOpen = "Module.mcResting === true && Module.mcHistory.entries === ";

std::string Settled(int screens) {
    return kScreensOpen + std::to_string(screens);
}

// How far the home screen's list moved up between two screenshots, in device pixels: the shift of
// `after`'s rows that best matches `before`'s inside the list's viewport, or none when nothing matches
// (it moved further than the viewport shows).
std::optional<int> ListShift(const fs::path& before, const fs::path& after) {
    const testing_support::RgbaPicture a = testing_support::ReadPng(before);
    const testing_support::RgbaPicture b = testing_support::ReadPng(after);
    constexpr int kTop = 230, kBottom = 1460, kMinOverlap = 200;
    std::optional<int> best;
    double bestError = 8;  // mean difference per channel of a match; pictures are drawn exactly
    for (int shift = 0; shift <= kBottom - kTop - kMinOverlap; ++shift) {
        double error = 0;
        int samples = 0;
        for (int y = kTop; y + shift < kBottom; y += 3) {
            for (int x = 60; x < 660; x += 12) {
                const auto p = a.At(x, y + shift);
                const auto q = b.At(x, y);
                for (int c = 0; c < 3; ++c) {
                    error += std::abs(p[c] - q[c]);
                }
                samples += 3;
            }
        }
        if (error / samples < bestError) {
            bestError = error / samples;
            best = shift;
        }
    }
    return best;
}

TEST_F(WebEdition, ATapOpensAnItemAndTheBrowsersBackClosesItOnHomeItLeavesThePage) {
    Serve(SampleSettings().at("AppSecret"));
    PageRun run;
    run.waitFor = "Token: received";
    run.actions = nlohmann::json::array({
                                            {{"value", "history.length"}, {"name", "home"}},
                                            {{"tap", {180, 200}}},
                                            {{"waitUntil", Settled(1)}},
                                            {{"value", "history.length"}, {"name", "item"}},
                                            {{"shot", out_ / "item.png"}},
                                            {{"back", true}},
                                            {{"waitUntil", Settled(0)}},
                                            {{"value", "location.href"}, {"name", "closed by back"}},
                                            // Closed by its own button, the screen takes its entry along.
                                            {{"tap", {180, 200}}},
                                            {{"waitUntil", Settled(1)}},
                                            {{"tap", {50, 26}}},
                                            {{"waitUntil", Settled(0)}},
                                            {{"back", true}},
                                            {{"waitUntil", "location.href === 'about:blank'"}},
                                        })
                      .dump();
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_EQ(std::stoi(result.Value("item")), std::stoi(result.Value("home")) + 1) << result.Transcript();
    EXPECT_EQ(result.Value("closed by back"), nlohmann::json(server_->BaseUrl() + "/").dump());
    // The item screen: its picture is the first card's.
    ExpectFirstPictureIn(out_ / "item.png", {80, 160, 560, 200});
    EXPECT_THAT(result.OfKind("pageerror"), testing::IsEmpty()) << result.Transcript();
}

TEST_F(WebEdition, ADragMovesTheListAFlingCarriesItOnATapStopsIt) {
    Serve(SampleSettings().at("AppSecret"));
    PageRun run;
    run.waitFor = "Token: received";
    const auto shot = [this](const char* name) {
        return nlohmann::json{{"shot", out_ / name}};
    };
    run.actions = nlohmann::json::array({
                                            shot("top.png"),
                                            // Held still before it is lifted: no fling.
                                            {{"drag", {180, 600, 180, 500}}, {"ms", 400}, {"hold", 300}},
                                            {{"waitUntil", Settled(0)}},
                                            shot("dragged.png"),
                                            {{"drag", {180, 600, 180, 500}}, {"ms", 60}},
                                            {{"tap", {180, 500}}},
                                            {{"waitUntil", Settled(0)}},
                                            shot("stopped.png"),
                                            {{"drag", {180, 600, 180, 500}}, {"ms", 60}},
                                            {{"waitUntil", Settled(0)}},
                                            shot("flung.png"),
                                        })
                      .dump();
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();

    // 100 CSS pixels are 200 device pixels.
    const std::optional<int> dragged = ListShift(out_ / "top.png", out_ / "dragged.png");
    ASSERT_TRUE(dragged.has_value());
    EXPECT_NEAR(*dragged, 200, 6);
    // The tap stopped the fling soon after it began (and opened nothing: no screen is open).
    const std::optional<int> stopped = ListShift(out_ / "dragged.png", out_ / "stopped.png");
    ASSERT_TRUE(stopped.has_value()) << "the list flew on after the tap";
    EXPECT_GE(*stopped, 200);
    // The same fling left alone carries the list well past its drag.
    const std::optional<int> flung = ListShift(out_ / "stopped.png", out_ / "flung.png");
    EXPECT_TRUE(!flung || *flung > *stopped + 200) << "the fling moved the list " << *flung;
}

// Every file of the page's origin-private file system, as "folder/name", sorted.
constexpr const char* kOpfsNames = R"((async () => {
  const names = [];
  const walk = async (folder, at) => {
    for await (const [name, handle] of folder.entries()) {
      if (handle.kind === "directory") {
        await walk(handle, at + name + "/");
      } else {
        names.push(at + name);
      }
    }
  };
  await walk(await navigator.storage.getDirectory(), "");
  return names.sort();
})())";

// The mod ends in the browser's downloads with the served bytes; the data folder keeps a mark of it, so
// that the item screen says it is there after a reload.
TEST_F(WebEdition, ADownloadedModIsHandedToTheBrowserWithItsBytesAndIsThereAfterAReload) {
    Serve(SampleSettings().at("AppSecret"));
    const fs::path mod = kSamples / "appfolder" / "mods" / "mobs" / "friendly-dragons.mcaddon";
    PageRun run;
    run.waitFor = "Token: received";
    run.downloads = out_ / "downloads";
    run.actions = nlohmann::json::array({
                                            {{"tap", {180, 200}}},
                                            {{"waitUntil", Settled(1)}},
                                            {{"tap", {255, 780}}},
                                            {{"downloaded", mod.filename().string()}},
                                            // Written to the disk as it came, not through the module.
                                            {{"value", "Module.mcDownloads.streamed"}, {"name", "streamed"}},
                                            {{"value", kOpfsNames}, {"name", "disk"}},
                                            // Reloaded on the item screen: the page starts on home again.
                                            {{"reload", true}},
                                            {{"waitUntil", Settled(0)}},
                                            {{"tap", {180, 200}}},
                                            {{"waitUntil", Settled(1)}},
                                            {{"shot", out_ / "again.png"}},
                                            // Again: the item screen's button says so and does nothing.
                                            {{"tap", {255, 780}}},
                                            {{"waitUntil", Settled(1)}},
                                            {{"back", true}},
                                            {{"waitUntil", Settled(0)}},
                                        })
                      .dump();
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_EQ(ReadText(fs::path(out_ / "downloads") / mod.filename()), ReadText(mod));
    EXPECT_EQ(server_->DownloadsSeen("/mods/mobs/friendly-dragons.mcaddon"), 1u);
    EXPECT_EQ(result.Value("streamed"), "1");
    EXPECT_EQ(result.Value("disk"), "[\"Downloads/" + mod.filename().string() + "\"]")
        << "the mod under its name on the disk, nothing left staged";
    EXPECT_THAT(result.Console("info"), Contains(HasSubstr("VTX9: Mod downloaded!")));
    EXPECT_THAT(result.Console("error"), testing::IsEmpty()) << result.Transcript();

    // After the reload the download button is the pale "Downloaded" one, not the accent "Download".
    const testing_support::RgbaPicture shot = testing_support::ReadPng(out_ / "again.png");
    const auto button = MeanColour(shot, 330, 1500, 340, 60);
    EXPECT_LT(button[1], 0xa0) << "the download button is still offered after the reload";
}

// A page that does not keep the body itself (no way to move a file on its disk) has each piece go
// through the module into the file service's write; the mod still reaches the browser whole.
TEST_F(WebEdition, WithoutThePageKeepingTheBodyItGoesThroughTheModuleInPiecesAndStillArrivesWhole) {
    Serve(SampleSettings().at("AppSecret"));
    const fs::path mod = kSamples / "appfolder" / "mods" / "mobs" / "friendly-dragons.mcaddon";
    PageRun run;
    run.waitFor = "Token: received";
    run.downloads = out_ / "downloads";
    run.actions =
        nlohmann::json::array({
                                  {{"value", "(Module.mcKeepBody = null) === null"}, {"name", "off"}},
                                  {{"tap", {180, 200}}},
                                  {{"waitUntil", Settled(1)}},
                                  {{"tap", {255, 780}}},
                                  {{"downloaded", mod.filename().string()}},
                                  {{"value", "Module.mcDownloads.streamed"}, {"name", "streamed"}},
                                  {{"value", kOpfsNames}, {"name", "disk"}},
                              })
            .dump();
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    EXPECT_EQ(result.Value("off"), "true");
    EXPECT_EQ(ReadText(fs::path(out_ / "downloads") / mod.filename()), ReadText(mod));
    EXPECT_EQ(result.Value("streamed"), "0");
    EXPECT_EQ(result.Value("disk"), "[\"Downloads/" + mod.filename().string() + "\"]");
    EXPECT_THAT(result.Console("info"), Contains(HasSubstr("VTX9: Mod downloaded!")));
    EXPECT_THAT(result.Console("error"), testing::IsEmpty()) << result.Transcript();
}

TEST_F(WebEdition, AModCutMidBodyLeavesNoFileAndSaysSoAsTheDesktopDoes) {
    Serve(SampleSettings().at("AppSecret"));
    server_->SetFault(contentserver::ParseFault("/mods/*:cut=1000"));
    PageRun run;
    run.waitFor = "Token: received";
    run.downloads = out_ / "downloads";
    run.actions = nlohmann::json::array(
                      {
                          {{"tap", {180, 200}}},
                          {{"waitUntil", Settled(1)}},
                          {{"tap", {255, 780}}},
                          {{"waitFor", "toast: Error downloading file"}},
                          {{"value", "FS.analyzePath('/data/Downloads/friendly-dragons.mcaddon').exists"},
                           {"name", "file"}},
                          // What reached the disk is dropped with the download.
                          {{"waitUntil", "Module.mcDownloads.dropped === 1"}},
                          {{"value", kOpfsNames}, {"name", "disk"}},
                      })
                      .dump();
    const PageResult result = Open(run);
    ASSERT_EQ(result.exitStatus, testing_support::kPageMatched) << result.Transcript();
    // In curl's words, counted from what reached the page: the browser may hand over none of a small body
    // that broke off, so the missing bytes lie between those the server never sent and the whole.
    const size_t whole = fs::file_size(appFolder_ / "mods/mobs/friendly-dragons.mcaddon");
    const std::string line =
        "VTX9: Request error. URL: " + server_->BaseUrl() + "/2/files/download .Error: transfer closed with ";
    std::optional<size_t> missing;
    for (const std::string& text : result.Console("error")) {
        if (const size_t at = text.find(line);
            at != std::string::npos && text.ends_with(" bytes remaining to read")) {
            missing = std::stoul(text.substr(at + line.size()));
        }
    }
    ASSERT_TRUE(missing) << result.Transcript();
    EXPECT_GE(*missing, whole - 1000);
    EXPECT_LE(*missing, whole);
    EXPECT_EQ(result.Value("file"), "false");
    EXPECT_EQ(result.Value("disk"), "[]");
    EXPECT_FALSE(fs::exists(fs::path(out_ / "downloads") / "friendly-dragons.mcaddon"));
}

}  // namespace
