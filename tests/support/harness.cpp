/*
 * Puts an engine on the driver's virtual clock and captures its log.
 */
#include "tests/support/harness.h"

namespace testing_support {

TestEngine::TestEngine() {
    engine_ = std::make_unique<engine::Engine>(clock_);
    engine_->GetLog().AddSink(capture_);
}

TestEngine::~TestEngine() {
    engine_.reset();
}

}  // namespace testing_support
