// The demo tour as a test: the player replays samples/tour.script against the sample app folder, and
// every step must show what its expect lines name. The pictures then show what labels alone cannot:
// the selected category's colours, the item's picture, the toast, and the popup dimming what is behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content_server.h"
#include "engine/gfx/texture.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    int Brightness() const { return r + g + b; }
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class Shot {
  public:
    explicit Shot(const fs::path& path) : texture_(std::make_unique<engine::Texture>()) {
        const std::string bytes = ReadAll(path);
        ok_ = engine::DecodeImage(*texture_,
                                  std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    bool Ok() const { return ok_; }
    // Window points, origin top left, as the script's.
    Rgb At(int x, int y) const {
        const uint8_t* p = &texture_->Pixels()[(static_cast<size_t>(y) * texture_->Width() + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // How many distinct colours a horizontal run of pixels holds: a picture has many, a plain panel one.
    size_t ColoursAlong(int y, int x0, int x1) const {
        std::vector<int> seen;
        for (int x = x0; x < x1; ++x) {
            const Rgb c = At(x, y);
            const int key = c.r << 16 | c.g << 8 | c.b;
            if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
                seen.push_back(key);
            }
        }
        return seen.size();
    }

  private:
    std::unique_ptr<engine::Texture> texture_;
    bool ok_ = false;
};

TEST(DemoTour, EveryStepShowsWhatItExpectsAndThePicturesAgree) {
    testing_support::TempDir dir;
    nlohmann::json settings = nlohmann::json::parse(ReadAll(fs::path(MC_SAMPLES_DIR) / "settings.json"));
    contentserver::Options options;
    options.log = [](std::string_view) {
    };
    contentserver::Server server(fs::path(MC_SAMPLES_DIR) / "appfolder",
                                 {settings["AppKey"], settings["AppSecret"], settings["RefreshToken"]},
                                 options);
    server.Start();
    settings["ApiBaseUrl"] = server.BaseUrl();
    settings["ContentBaseUrl"] = server.BaseUrl();
    const fs::path settingsPath = dir.Path() / "settings.json";
    std::ofstream(settingsPath) << settings.dump(2);
    chmod(settingsPath.c_str(), 0600);
    const fs::path shots = dir.Path() / "tour";
    fs::create_directories(shots);

    // The shots land in the working folder, as they do for scripts/demo.sh --tour.
    const std::string command = "cd '" + shots.string() + "' && SDL_VIDEODRIVER=dummy timeout 180 '" +
                                MC_PLAYER_PATH + "' --headless --settings '" + settingsPath.string() +
                                "' --data-dir '" + (dir / "data") + "' --log '" + (dir / "player.log") +
                                "' --script '" + MC_SAMPLES_DIR + "/tour.script' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 4096> buffer{};
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        output.append(buffer.data(), n);
    }
    const int raw = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << output.substr(0, 4000);

    // The download went through.
    EXPECT_EQ(ReadAll(dir.Path() / "data/Downloads/parkour-tower.mcworld"),
              ReadAll(fs::path(MC_SAMPLES_DIR) / "appfolder/mods/maps/parkour-tower.mcworld"));
    EXPECT_NE(ReadAll(dir.Path() / "player.log").find("VTX9: Mod downloaded!"), std::string::npos);

    const Shot home(shots / "01-home.png");
    const Shot maps(shots / "02-maps.png");
    const Shot item(shots / "04-item.png");
    const Shot started(shots / "05-download-started.png");
    const Shot downloaded(shots / "06-downloaded.png");
    const Shot popup(shots / "07-popup.png");
    for (const Shot* shot : {&home, &maps, &item, &started, &downloaded, &popup}) {
        ASSERT_TRUE(shot->Ok());
    }

    // The category bar: the selected button wears the selected main colour, the others the unselected one
    // their template carries; after the switch the two have traded.
    const Rgb selected{183, 223, 78};
    const Rgb unselected{61, 79, 17};
    const int barY = 90;  // inside the buttons, above their labels
    EXPECT_EQ(home.At(30, barY), selected);
    EXPECT_EQ(home.At(150, barY), unselected);
    EXPECT_EQ(maps.At(30, barY), unselected);
    EXPECT_EQ(maps.At(150, barY), selected);

    // The item's picture spans the top of its screen, in many colours, not a plain panel.
    EXPECT_GT(item.ColoursAlong(200, 40, 500), 8u);

    // The toast stands over the lower part of the screen, above the buttons, while the download starts.
    size_t changed = 0;
    for (int y = 840; y < 870; y += 4) {
        for (int x = 60; x < 480; x += 4) {
            changed += started.At(x, y) == item.At(x, y) ? 0 : 1;
        }
    }
    EXPECT_GT(changed, 400u) << "no toast over the item screen";

    // The popup dims the item screen behind it: the Back bar at the top is darker than without it.
    EXPECT_LT(popup.At(270, 20).Brightness() + 30, downloaded.At(270, 20).Brightness());
}

}  // namespace
