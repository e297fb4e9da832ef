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
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/async/main_queue.h"
#include "engine/async/wait_list.h"

namespace engine {
class Log;
}

namespace engine::detail {

class TimerHeap;

// A timer entry; lives inside an awaiter or a delayed call and unlinks itself when destroyed.
struct TimerNode : WaitNode {
    TimerNode() = default;
    // Moved only before it is added, like every wait node.
    TimerNode(TimerNode&& other) noexcept
        : WaitNode(std::move(other)), due(other.due), scaled(other.scaled), fire(std::move(other.fire)) {}
    ~TimerNode() { Unlink(); }
    // Takes the timer out of the runtime, wherever it waits; it will not fire.
    void Unlink();

    double due = 0;              // seconds on the chosen time line
    bool scaled = false;         // scaled time (routine waits, delayed calls) or unscaled (delays)
    std::function<void()> fire;  // when set, called instead of resuming `handle`

  private:
    friend class AsyncRuntime;
    friend class TimerHeap;
    uint64_t order_ = 0;  // creation order, the tie-break between equal due times
    TimerHeap* heap_ = nullptr;
    size_t heapIndex_ = 0;
};

// Timers of one time line, earliest (due time, creation order) first. Each node knows its slot, so a
// node that dies or is cancelled leaves in O(log n); the keys sit in the heap itself, so sifting does
// not visit the nodes' frames.
class TimerHeap {
  public:
    TimerHeap() = default;
    TimerHeap(const TimerHeap&) = delete;
    TimerHeap& operator=(const TimerHeap&) = delete;
    ~TimerHeap();

    void Push(TimerNode& node);
    void Remove(TimerNode& node);
    TimerNode* Top() const { return entries_.empty() ? nullptr : entries_.front().node; }
    bool Empty() const { return entries_.empty(); }
    static bool Before(const TimerNode& a, const TimerNode& b) {
        return a.due < b.due || (a.due == b.due && a.order_ < b.order_);
    }

  private:
    struct Entry {
        double due;
        uint64_t order;
        TimerNode* node;
        bool operator<(const Entry& o) const { return due < o.due || (due == o.due && order < o.order); }
    };
    void Place(size_t index, const Entry& entry);
    void SiftUp(size_t index);
    void SiftDown(size_t index);
    std::vector<Entry> entries_;
};

// A condition wait; checked once per frame.
struct ConditionNode : WaitNode {
    ConditionNode() = default;
    ConditionNode(ConditionNode&&) noexcept = default;
    ~ConditionNode() {
        if (gone) {
            *gone = true;  // destroyed from inside its own condition
        }
    }
    std::function<bool()> condition;
    std::exception_ptr error;  // thrown by the condition; the waiter resumes and rethrows it
    bool* gone = nullptr;      // set by the runtime while the condition runs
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

    // Time lines, set by the frame loop at the start of each frame, and between frames before posted jobs
    // run (FrameLoop::TimeJobsAt), so that a timer always counts from when it starts.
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
    // Starts the timer: due `seconds` from now on its time line (`node.scaled`). A negative or NaN wait
    // counts as none (due at the next timer pass); +inf never comes due. A timer added while timers fire
    // waits for a later frame's pass.
    void AddTimer(TimerNode& node, double seconds) {
        node.Unlink();
        node.due = (node.scaled ? scaledNow_ : unscaledNow_) + (seconds > 0 ? seconds : 0.0);
        node.order_ = nextTimerOrder_++;
        newTimers_.PushBack(node);
    }

    // Frame loop: resumes what waited for this frame (not what starts waiting meanwhile), checks the
    // conditions, then fires due timers, each once, in (due time, creation order). Drains the queue after
    // each resumption so awaiters of finished tasks run at once. A condition that throws fails its own
    // wait only; an error from a job or a timer callback is logged and the pass goes on.
    void RunFrameWaits();
    // Something is resumed or checked by the next frame whatever happens: a next-frame wait or a condition.
    bool HasFrameWaits() const { return !nextFrame_.Empty() || !conditions_.Empty(); }
    // The earliest due time (seconds on its time line) of the scaled or unscaled timers; none when empty.
    std::optional<double> NextTimerDue(bool scaled);
    bool HasTimers() const {
        return !newTimers_.Empty() || !scaledTimers_.Empty() || !unscaledTimers_.Empty();
    }
    // Drains the main queue; a job that throws is logged as unhandled and the drain goes on.
    void DrainQueue();

    void RegisterFrame(FrameNode& node);
    void UnregisterFrame(FrameNode& node);
    // Shutdown: destroys every task frame still suspended, newest first.
    void DestroyAllFrames();

  private:
    MainQueue queue_;
    std::shared_ptr<Log> log_;
    void RunDueTimers();
    void AdoptNewTimers();
    void ReportUnhandled(const char* where);

    WaitList nextFrame_;
    WaitList conditions_;
    WaitList newTimers_;  // added since the last timer pass
    TimerHeap scaledTimers_;
    TimerHeap unscaledTimers_;
    uint64_t nextTimerOrder_ = 0;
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
