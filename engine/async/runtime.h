// The asynchronous runtime of one engine: where suspended coroutines wait and how they come back.
//
// It lives inside the engine and is bound to the main thread while the engine exists, so a coroutine can
// find its queue and scheduler without being handed them. It keeps:
//  - the main queue, from which every task awaiter is resumed (never inside the call that completed it);
//  - the next-frame list, the condition waits and the timers, run by the frame loop;
//  - a registry of live task frames, destroyed at shutdown so that nothing suspended outlives the engine.
// Main thread only, except `GetQueue().Post`.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "engine/async/main_queue.h"
#include "engine/async/wait_list.h"

namespace engine {
class Log;
}

namespace engine::detail {

// A timer entry; lives inside an awaiter or a delayed call and unlinks itself when destroyed.
struct TimerNode : WaitNode {
    double due = 0;              // seconds on the chosen time line
    bool scaled = false;         // scaled time (routine waits, delayed calls) or unscaled (delays)
    std::function<void()> fire;  // when set, called instead of resuming `handle`
};

// A condition wait; checked once per frame.
struct ConditionNode : WaitNode {
    std::function<bool()> condition;
};

struct FrameNode {
    FrameNode* prev = nullptr;
    FrameNode* next = nullptr;
    std::coroutine_handle<> frame;
};

class AsyncRuntime {
  public:
    explicit AsyncRuntime(std::shared_ptr<Log> log);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    MainQueue& GetQueue() { return queue_; }
    Log& GetLog() { return *log_; }
    std::weak_ptr<Log> LogHandle() const { return log_; }

    // Time lines, set by the frame loop at the start of each frame.
    double ScaledNow() const { return scaledNow_; }
    double UnscaledNow() const { return unscaledNow_; }
    void SetTimes(double scaledNow, double unscaledNow) {
        scaledNow_ = scaledNow;
        unscaledNow_ = unscaledNow;
    }
    uint64_t FrameCount() const { return frameCount_; }
    void SetFrameCount(uint64_t n) { frameCount_ = n; }

    void WaitNextFrame(WaitNode& node) { nextFrame_.PushBack(node); }
    void WaitCondition(ConditionNode& node) { conditions_.PushBack(node); }
    void AddTimer(TimerNode& node) { timers_.PushBack(node); }

    // Frame loop: resumes what waited for this frame (not what starts waiting meanwhile), then due
    // timers. Drains the queue after each resumption so awaiters of finished tasks run at once.
    void RunFrameWaits();
    bool HasTimers() const { return !timers_.Empty(); }

    void RegisterFrame(FrameNode& node);
    void UnregisterFrame(FrameNode& node);
    // Shutdown: destroys every task frame still suspended, newest first.
    void DestroyAllFrames();

  private:
    MainQueue queue_;
    std::shared_ptr<Log> log_;
    WaitList nextFrame_;
    WaitList conditions_;
    WaitList timers_;
    FrameNode* framesHead_ = nullptr;
    double scaledNow_ = 0;
    double unscaledNow_ = 0;
    uint64_t frameCount_ = 0;
};

// The runtime bound to the calling thread. Throws std::logic_error with a hint when there is none.
AsyncRuntime& CurrentRuntime();
AsyncRuntime* TryCurrentRuntime();
// Binds (or with nullptr unbinds) the runtime of the calling thread; done by the engine.
void BindRuntime(AsyncRuntime* runtime);

}  // namespace engine::detail
