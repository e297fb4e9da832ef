// The file service over a runner without threads, as a browser's is: jobs run on the main thread when the
// test lets them, or at once inside Run. The awaiter's rules hold over it: a task completes only from the
// main queue, and a write whose frame went before its job ran is skipped.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/io/file_job_runner.h"
#include "engine/io/file_system.h"
#include "engine/io/main_thread_file_job_runner.h"
#include "tests/support/frame_harness.h"

using engine::FileSystem;
using testing_support::TempDir;
using testing_support::TestFrames;

namespace {

std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs jobs on the main thread: held until RunNext, or at once inside Run.
class MainThreadRunner final : public engine::FileJobRunner {
  public:
    MainThreadRunner(engine::MainQueue& queue, bool runsAtOnce) : queue_(queue), runsAtOnce_(runsAtOnce) {}
    void Run(Job job) override {
        if (runsAtOnce_) {
            job();
        } else {
            jobs_.push_back(std::move(job));
        }
    }
    engine::MainQueue& GetQueue() override { return queue_; }

    size_t Held() const { return jobs_.size(); }
    void RunNext() {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        job();
    }

  private:
    engine::MainQueue& queue_;
    bool runsAtOnce_;
    std::deque<Job> jobs_;
};

struct Rig {
    explicit Rig(bool runsAtOnce = false) {
        auto owned = std::make_unique<MainThreadRunner>(frames->GetQueue(), runsAtOnce);
        runner = owned.get();
        files = &frames->AddService<FileSystem>(std::move(owned));
    }
    TempDir dir;
    std::unique_ptr<TestFrames> frames = std::make_unique<TestFrames>();
    MainThreadRunner* runner;
    FileSystem* files;
};

struct RunnerCase {
    const char* name;
    bool runsAtOnce;
};
void PrintTo(const RunnerCase& c, std::ostream* out) {
    *out << c.name;
}

class FileJobRunnerTest : public testing::TestWithParam<RunnerCase> {};

TEST_P(FileJobRunnerTest, ATaskCompletesOnlyFromTheMainQueueAfterItsJobRan) {
    Rig rig(GetParam().runsAtOnce);
    auto runHeld = [&] {
        while (rig.runner->Held() > 0) {
            rig.runner->RunNext();
        }
    };

    auto write = rig.files->WriteAllTextAsync(rig.dir / "a.json", "{}");
    runHeld();
    EXPECT_EQ(ReadRaw(rig.dir / "a.json"), "{}");
    EXPECT_FALSE(write.IsDone());  // the job posted its completion; nothing resumed the task yet
    rig.frames->GetQueue().Drain();
    EXPECT_TRUE(write.IsSucceeded());

    auto read = rig.files->ReadAllTextAsync(rig.dir / "a.json");
    auto missing = rig.files->ReadAllBytesAsync(rig.dir / "missing.json");
    runHeld();
    EXPECT_FALSE(read.IsDone());
    rig.frames->GetQueue().Drain();
    EXPECT_EQ(read.Result(), "{}");
    ASSERT_TRUE(missing.IsFailed());
    EXPECT_THROW(missing.Result(), engine::IoError);
}

INSTANTIATE_TEST_SUITE_P(Runners, FileJobRunnerTest,
                         testing::Values(RunnerCase{"HeldUntilRun", false}, RunnerCase{"RunInsideRun", true}),
                         [](const testing::TestParamInfo<RunnerCase>& info) { return info.param.name; });

TEST(FileJobRunner, AWriteWhoseFrameWentBeforeItsJobRanIsSkipped) {
    Rig rig;
    auto& object = rig.frames->Scene().CreateRoot("writer");
    auto write = rig.files->WriteAllTextAsync(rig.dir / "w.json", "{}");
    write.OwnedBy(object.AddComponent<engine::Component>().Tasks());
    engine::Destroy(object);
    rig.frames->StepFrames(1);
    EXPECT_TRUE(write.IsCancelled());
    ASSERT_EQ(rig.runner->Held(), 1u);
    rig.runner->RunNext();
    rig.frames->StepFrames(1);
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir.Path()));
}

}  // namespace

namespace {

// The runner a page without threads uses: jobs wait for the main queue's next drain, then run in order,
// each followed by the hook (the page persists its folder there).
TEST(MainThreadFileJobRunner, RunsJobsInOrderFromTheNextDrainWithTheHookAfterEach) {
    TempDir dir;
    TestFrames frames;
    std::vector<std::string> seen;
    auto owned = std::make_unique<engine::MainThreadFileJobRunner>(frames.GetQueue(), [&] {
        seen.push_back("hook:" + std::to_string(std::filesystem::exists(dir / "a.json")) +
                       std::to_string(std::filesystem::exists(dir / "b.json")));
    });
    FileSystem& files = frames.AddService<FileSystem>(std::move(owned));

    auto first = files.WriteAllTextAsync(dir / "a.json", "1");
    auto second = files.WriteAllTextAsync(dir / "b.json", "2");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.json"));  // nothing runs inside the call
    frames.GetQueue().Drain();
    EXPECT_TRUE(first.IsSucceeded());
    EXPECT_TRUE(second.IsSucceeded());
    EXPECT_EQ(seen, (std::vector<std::string>{"hook:10", "hook:11"}));
}

TEST(MainThreadFileJobRunner, JobsLeftWhenTheRunnerGoesAreDroppedUnrun) {
    TempDir dir;
    auto frames = std::make_unique<TestFrames>();
    int hooks = 0;
    auto owned = std::make_unique<engine::MainThreadFileJobRunner>(frames->GetQueue(), [&] { ++hooks; });
    FileSystem& files = frames->AddService<FileSystem>(std::move(owned));
    auto write = files.WriteAllTextAsync(dir / "late.json", "{}");
    frames.reset();  // the engine's end: the runner goes before the queue drains again
    EXPECT_FALSE(std::filesystem::exists(dir / "late.json"));
    EXPECT_EQ(hooks, 0);
    EXPECT_TRUE(write.IsCancelled());
}

}  // namespace
