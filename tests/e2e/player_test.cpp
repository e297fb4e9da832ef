#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/harness.h"
#include "tools/content-server/content_server.h"

using testing_support::TempDir;

namespace {

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr
};

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs the player with a hard limit on real time, so a hang fails instead of blocking the suite.
RunResult RunPlayer(const std::string& args) {
    std::string cmd = "SDL_VIDEODRIVER=dummy timeout 120 " + Quote(MC_PLAYER_PATH) + " " + args + " 2>&1";
    RunResult r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        return r;
    }
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        r.output.append(buf.data(), n);
    }
    int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

nlohmann::json SampleSettings() {
    std::ifstream in(std::string(MC_SAMPLES_DIR) + "/settings.json");
    return nlohmann::json::parse(in);
}

std::string WriteSettings(const TempDir& dir, const nlohmann::json& settings, mode_t mode) {
    std::string path = dir / "settings.json";
    std::ofstream(path) << settings.dump(2);
    chmod(path.c_str(), mode);
    return path;
}

// Width and height from a PNG's header.
bool PngSize(const std::string& path, uint32_t& w, uint32_t& h) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
        return false;
    }
    auto be = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | head[at + 2] << 8 | head[at + 3];
    };
    w = be(16);
    h = be(20);
    return head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
}

TEST(Player, RefusesSettingsThatOthersCanReadAndSaysHowToFixIt) {
    TempDir dir;
    auto settings = SampleSettings();
    std::string path = WriteSettings(dir, settings, 0644);
    RunResult r = RunPlayer("--headless --settings " + Quote(path) + " --data-dir " + Quote(dir / "data"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("chmod 600"), std::string::npos) << r.output;
    for (const char* secret : {"AppKey", "AppSecret", "RefreshToken"}) {
        EXPECT_EQ(r.output.find(settings[secret].get<std::string>()), std::string::npos)
            << secret << " leaked";
    }
}

TEST(Player, HeadlessRunShowsTheSampleCatalogAndSavesAScreenshot) {
    TempDir dir;
    auto settings = SampleSettings();
    std::string settingsPath = WriteSettings(dir, settings, 0600);
    contentserver::Server server(std::string(MC_SAMPLES_DIR) + "/appfolder",
                                 contentserver::ReadCredentials(settingsPath), contentserver::Options{});
    server.Start();
    settings["ApiBaseUrl"] = server.BaseUrl();
    settings["ContentBaseUrl"] = server.BaseUrl();
    WriteSettings(dir, settings, 0600);

    std::string shot = dir / "shot.png";
    RunResult r = RunPlayer("--headless --size 360x640 --settings " + Quote(settingsPath) + " --data-dir " +
                            Quote(dir / "data") + " --screenshot " + Quote(shot) + " --after 3");
    ASSERT_EQ(r.status, 0) << r.output;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PngSize(shot, w, h));
    EXPECT_EQ(w, 360u);
    EXPECT_EQ(h, 640u);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data/content.json")) << "local copy of the catalog";
    EXPECT_EQ(server.RequestsSeen("/oauth2/token"), 1u);
    for (const char* secret : {"AppKey", "AppSecret", "RefreshToken"}) {
        EXPECT_EQ(r.output.find(settings[secret].get<std::string>()), std::string::npos)
            << secret << " leaked";
    }
}

TEST(Player, RefusesAPlainHttpEndpointOffLoopback) {
    TempDir dir;
    auto settings = SampleSettings();
    settings["ApiBaseUrl"] = "http://example.com";
    std::string path = WriteSettings(dir, settings, 0600);
    RunResult r = RunPlayer("--headless --settings " + Quote(path) + " --data-dir " + Quote(dir / "data"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("ApiBaseUrl"), std::string::npos) << r.output;
}

}  // namespace
