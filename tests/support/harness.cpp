#include "tests/support/harness.h"

#include "engine/io/thread_pool_file_job_runner.h"
#include "engine/net/curl_http_client.h"

namespace testing_support {

TestEngine::TestEngine() {
    engine_ = std::make_unique<engine::Engine>(clock_);
    engine_->SetHttpClientFactory(engine::MakeCurlHttpClient);
    engine_->SetFileJobRunnerFactory(engine::MakeThreadPoolFileJobRunner);
    engine_->GetLog().AddSink(capture_);
}

TestEngine::~TestEngine() {
    engine_.reset();
}

// The virtual clock never rests and nothing wakes its pause: the frame, then the pause to the next one.
void TestEngine::PacedFrame() {
    engine_->Step();
    clock_.Advance(engine_->NextFrameDue().at - clock_.Now());
}

}  // namespace testing_support
