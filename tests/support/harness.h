// Test harness: an engine on a virtual clock with a log capture, stepped one frame at a time, plus a
// temporary folder and a component that records its lifecycle calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"

namespace testing_support {

class TestEngine {
  public:
    TestEngine();
    ~TestEngine();

    engine::Engine& Get() { return *engine_; }
    engine::Engine* operator->() { return engine_.get(); }
    engine::VirtualClock& Clock() { return clock_; }
    engine::CaptureSink& Logs() { return *capture_; }

    // A live scene named "test" with nothing in it yet.
    engine::Scene& Scene();

    // Runs `n` frames of 1/60 s of virtual time each.
    void StepFrames(int n = 1);
    // Runs frames until `seconds` of virtual time have passed.
    void RunFor(double seconds);
    // Runs frames until `condition` holds, waiting for real I/O between frames; fails the test (returns
    // false) when it does not hold within `realTimeout` of real time.
    bool RunUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(20));

  private:
    engine::VirtualClock clock_;
    std::shared_ptr<engine::CaptureSink> capture_;
    std::unique_ptr<engine::Engine> engine_;
    bool sceneLoaded_ = false;
};

// A folder under the system's temporary directory, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

  private:
    std::filesystem::path path_;
};

// A tmpfs mounted over an existing folder for the life of the object, to make writes fail in a way that
// holds for root: read-only, or tiny so that it fills. Mount() returns false with the system's reason when
// the machine does not allow mounting; tests then skip with that reason.
class TmpfsMount {
  public:
    explicit TmpfsMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    // `options` as for mount -o, such as "ro" or "size=64k".
    bool Mount(const std::string& options);
    const std::string& Problem() const { return problem_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

// Records "<name>.<step>" into a shared journal for each lifecycle call.
class Recorder : public engine::Component {
  public:
    Recorder(std::vector<std::string>& journal, std::string name)
        : journal_(&journal), name_(std::move(name)) {}
    void OnCreate() override { Note("create"); }
    void OnEnable() override { Note("enable"); }
    void OnFirstFrame() override { Note("first"); }
    void OnFrame() override { Note("frame"); }
    void OnDisable() override { Note("disable"); }
    void OnDestroy() override { Note("destroy"); }

  private:
    void Note(const char* step) { journal_->push_back(name_ + "." + step); }
    std::vector<std::string>* journal_;
    std::string name_;
};

}  // namespace testing_support
