// The whole catalog scene against the content server, on the offscreen UI system, with a catalog of one
// item (a picture and a mod file) and a guide, driven by taps through the pointer input.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/scene.h"
#include "engine/host/host_services.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "platform/desktop/desktop_host.h"
#include "platform/desktop/desktop_push_client.h"
#include "src/scenes/catalog_app.h"
#include "tests/system/pictures_fixture.h"

namespace systemtest {

// Four entries, the third an empty text; available to tests that compare the guide on screen with
// what was served.
inline constexpr const char* kScreensGuideJson =
    R"({"texts_list": ["Installing", "Open the file.", "", "Start the game."]})";

// Each test starts with the catalog scene loaded and the first card in the list. Tests act through
// Tap and OpenTheItem and look through Find, Shown and Text.
class CatalogScreensTest : public picturestest::PicturesTest {
  protected:
    void SetUp() override {
        PicturesTest::SetUp();
        // The two paths in the item must match the files served below, or its picture and mod file
        // would not be found.
        Serve("content.json", R"({"fgly23hy": {"Maps": [{"x98alg1_": "Sky Islands", "r49": "Floating isles.",
            "r5h7l79mhj": "images/sky.png", "7rg89xwj7": "mods/maps/sky-islands.mcworld"}]}})");
        Serve("guide.json", kScreensGuideJson);
        Serve("images/sky.png", png_);
        Serve("mods/maps/sky-islands.mcworld", std::string(4096, 'm'));
        // Has to come before ServerSettings(), which reads the address of the running server.
        StartServer();

        host_ = std::make_unique<platform::DesktopHost>(platform::RegisterDesktopHost(
            t_->GetHost().Bridge(), t_->GetLog(), [this] { return t_->GetFiles().PersistentDataPath(); }));
        t_->GetHost().SetPushClient(std::make_unique<platform::DesktopPushClient>());
        ui_ = std::make_unique<engine::UiSystem>(t_.Get(), engine::UiSystemOptions{});
        AppSettings settings = ServerSettings();
        ConfigureCatalogApp(t_.Get(), settings);
        scene_ = &t_->GetScenes().LoadScene(kCatalogSceneNameVTX9);
        // Cards appear only after the scene has run for some frames. A failure here is fatal in
        // SetUp, so the test body is skipped.
        ASSERT_TRUE(
            t_.RunUntil([&] { return Find("Canvas/MainScreen/CardList/Content")->ChildCount() > 0; }));
        t_.StepFrames(2);
    }

    engine::SceneObject* Find(const std::string& path) const {
        engine::SceneObject* o = scene_->Find(path);
        EXPECT_NE(o, nullptr) << path;
        return o;
    }
    // A screen whose parent is switched off counts as not shown, even if it is active itself.
    bool Shown(const std::string& path) const { return Find(path)->ActiveInHierarchy(); }
    std::string Text(const std::string& path) const {
        return Find(path)->GetComponent<engine::Text>()->GetText();
    }

    // A press and a release at the centre of the object, handled in the next frame's input step.
    void Tap(const std::string& path) {
        // Brings the layout up to date first, so that the corners belong to the current state of
        // the scene.
        ui_->LayoutNow();
        auto corners = Find(path)->GetComponent<engine::UiRect>()->WorldCorners();
        // Corners 0 and 2 are opposite ones, so their mean is the centre: x from 100 to 300 gives
        // 200.
        TapAt((corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2);
    }
    void TapAt(float x, float y) {
        ui_->PointerDown(x, y);
        ui_->PointerUp(x, y);
        t_.StepFrames(1);
    }

    void OpenTheItem() {
        Tap("Canvas/MainScreen/CardList/Content/Card");
        // Waits for both halves of the switch, so that later taps cannot meet the main screen.
        ASSERT_TRUE(t_.RunUntil([&] { return Shown("Canvas/ItemScreen") && !Shown("Canvas/MainScreen"); }));
    }

    // The UI system was built on the engine, so it goes before the base class takes its things
    // down.
    void TearDown() override {
        ui_.reset();
        PicturesTest::TearDown();
    }

    std::unique_ptr<platform::DesktopHost> host_;
    std::unique_ptr<engine::UiSystem> ui_;
    // Not owned: the scene belongs to the engine's scenes.
    engine::Scene* scene_ = nullptr;
};

}  // namespace systemtest
