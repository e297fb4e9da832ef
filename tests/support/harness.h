// Test harness for the whole engine: an engine on a virtual clock with a log capture, stepped one frame at
// a time (see frame_harness.h for stepping, the temporary folder and the lifecycle recorder).
#pragma once

#include <memory>

#include "engine/app/engine.h"
#include "tests/support/frame_harness.h"

namespace testing_support {

class TestEngine final : public FrameOwner {
  public:
    TestEngine();
    ~TestEngine();

    engine::Engine& Get() { return *engine_; }
    engine::Engine* operator->() { return engine_.get(); }

  private:
    void PacedFrame() override;
    engine::SceneManager& OwnerScenes() override { return engine_->GetScenes(); }
    engine::FrameLoop& OwnerLoop() override { return engine_->GetFrameLoop(); }
    engine::MainQueue& OwnerQueue() override { return engine_->GetQueue(); }

    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace testing_support
