/*
 * Runs the loading label as one routine that polls once per frame. It ends in one of two ways: the
 * main screen is active and the view hides itself, or a cause of failure is known and
 * ShowFailureVTX9 switches to the error display. After a failure only the button leads on.
 */
#include "src/scenes/loading_view.h"

#include "engine/app/engine.h"
#include "engine/core/frame_loop.h"
#include "src/scenes/catalog_app.h"
#include "src/startup/json_drop_box_download.h"

namespace {
// Seconds per step of the dots; the label changes only then, so an idle screen is not redrawn.
constexpr double kDotSeconds = 0.4;
}  // namespace

void LoadingViewVTX9::OnFirstFrame() {
    if (engine::Button* button = tryAgainButtonVTX9.Get()) {
        button->Clicked().AddListener(*this, &LoadingViewVTX9::TryAgainVTX9);
    }
    StartRoutine(AnimateVTX9());
}

void LoadingViewVTX9::TryAgainVTX9() {
    ReloadCatalogSceneVTX9(engine::Engine::Current(), reloadedSceneNameVTX9);
}

engine::Routine LoadingViewVTX9::AnimateVTX9() {
    // A refusal ends the routine before the first step, so the dots never appear.
    if (refusalVTX9) {
        ShowFailureVTX9(*refusalVTX9);
        co_return;
    }
    int dots = 0;
    double sinceStep = 0;
    for (;;) {
        if (shownInsteadVTX9 && shownInsteadVTX9->ActiveInHierarchy()) {
            Owner().SetActive(false);  // stops this routine at its next wait
            co_return;
        }
        if (JsonDropBoxDownloadVTX9* startUp = startUpVTX9.Get()) {
            if (const auto& failure = startUp->StartUpFailureVTX9()) {
                ShowFailureVTX9(*failure);
                co_return;
            }
        }
        // Zero marks a new step. The counter is reset to exactly 0 below, not reduced, so this
        // comparison holds; the dots run 0, 1, 2, 3 and start over.
        if (sinceStep == 0) {
            if (engine::Text* label = labelVTX9.Get()) {
                label->SetText(textVTX9 + std::string(static_cast<size_t>(dots), '.'));
            }
            dots = (dots + 1) % 4;
        }
        co_await engine::NextFrame();
        sinceStep += GetFrameLoop().FrameTime();
        if (sinceStep >= kDotSeconds) {
            sinceStep = 0;
        }
    }
}

void LoadingViewVTX9::ShowFailureVTX9(const std::string& cause) {
    if (engine::Text* label = labelVTX9.Get()) {
        label->SetText(kFailedTitleVTX9);
        label->SetColor(failedTitleColourVTX9);
    }
    if (engine::Text* line = causeLabelVTX9.Get()) {
        line->SetText(cause);
        line->Owner().SetActive(true);
    }
    if (engine::Button* button = tryAgainButtonVTX9.Get()) {
        button->Owner().SetActive(true);
    }
}
