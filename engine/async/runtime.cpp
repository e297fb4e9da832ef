#include "engine/async/runtime.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/async/task.h"
#include "engine/core/log.h"

namespace engine::detail {

namespace {
// The main thread's binding to its engine: set by the engine's constructor, cleared by its destructor.
thread_local AsyncRuntime* tCurrent = nullptr;
}  // namespace

AsyncRuntime& CurrentRuntime() {
    if (!tCurrent) {
        throw std::logic_error(
            "no engine on this thread: create the engine on the main thread before starting tasks, "
            "routines or requests");
    }
    return *tCurrent;
}

AsyncRuntime* TryCurrentRuntime() {
    return tCurrent;
}

void BindRuntime(AsyncRuntime* runtime) {
    tCurrent = runtime;
}

AsyncRuntime::AsyncRuntime(std::shared_ptr<Log> log) : log_(std::move(log)) {}

AsyncRuntime::~AsyncRuntime() {
    DestroyAllFrames();
    queue_.Clear();
}

void TimerNode::Unlink() {
    WaitNode::Unlink();
    if (heap_) {
        heap_->Remove(*this);
    }
}

TimerHeap::~TimerHeap() {
    for (const Entry& e : entries_) {
        e.node->heap_ = nullptr;
    }
}

void TimerHeap::Place(size_t index, const Entry& entry) {
    entries_[index] = entry;
    entry.node->heapIndex_ = index;
}

void TimerHeap::Push(TimerNode& node) {
    node.heap_ = this;
    entries_.push_back(Entry{node.due, node.order_, &node});
    SiftUp(entries_.size() - 1);
}

void TimerHeap::Remove(TimerNode& node) {
    size_t index = node.heapIndex_;
    node.heap_ = nullptr;
    Entry last = entries_.back();
    entries_.pop_back();
    if (last.node == &node) {
        return;
    }
    Place(index, last);
    SiftUp(index);
    SiftDown(last.node->heapIndex_);
}

// A four-way heap: half the levels of a binary one, so fewer nodes learn a new slot per change.
constexpr size_t kTimerHeapWays = 4;

void TimerHeap::SiftUp(size_t index) {
    Entry entry = entries_[index];
    while (index > 0) {
        size_t parent = (index - 1) / kTimerHeapWays;
        if (!(entry < entries_[parent])) {
            break;
        }
        Place(index, entries_[parent]);
        index = parent;
    }
    Place(index, entry);
}

void TimerHeap::SiftDown(size_t index) {
    Entry entry = entries_[index];
    size_t size = entries_.size();
    for (;;) {
        size_t first = kTimerHeapWays * index + 1;
        if (first >= size) {
            break;
        }
        size_t best = first;
        for (size_t c = first + 1; c < std::min(first + kTimerHeapWays, size); ++c) {
            if (entries_[c] < entries_[best]) {
                best = c;
            }
        }
        if (!(entries_[best] < entry)) {
            break;
        }
        Place(index, entries_[best]);
        index = best;
    }
    Place(index, entry);
}

void AsyncRuntime::ReportUnhandled(const char* where) {
    log_->Error(std::string("Unhandled error in ") + where + ": " + DescribeError(std::current_exception()));
}

void AsyncRuntime::DrainQueue() {
    for (;;) {
        try {
            queue_.Drain();
            return;
        } catch (...) {
            ReportUnhandled("a job of the main queue");  // the job was taken off: drain the rest
        }
    }
}

void AsyncRuntime::RunFrameWaits() {
    DrainQueue();
    // Only what waited before this step: a coroutine that waits again now waits for the next frame.
    WaitList ready;
    ready.Splice(nextFrame_);
    while (WaitNode* node = ready.PopFront()) {
        if (node->handle) {
            node->handle.resume();
        }
        DrainQueue();
    }

    // Condition waits: snapshot by moving all to a local list, then put back those still waiting.
    WaitList checking;
    checking.Splice(conditions_);
    while (WaitNode* node = checking.PopFront()) {
        auto* cond = static_cast<ConditionNode*>(node);
        // The condition may stop its own routine (directly, or by deactivating, disabling or destroying
        // its object), which destroys the node and the function: run a moved-out copy, then look.
        bool gone = false;
        cond->gone = &gone;
        std::function<bool()> condition = std::move(cond->condition);
        bool holds = false;
        std::exception_ptr error;
        try {
            holds = condition && condition();
        } catch (...) {
            error = std::current_exception();
        }
        if (gone) {
            continue;  // the wait ended with its routine
        }
        cond->gone = nullptr;
        cond->condition = std::move(condition);
        if (error || holds) {
            cond->error = std::move(error);
            cond->handle.resume();
            DrainQueue();
        } else {
            conditions_.PushBack(*cond);
        }
    }

    RunDueTimers();
}

void AsyncRuntime::AdoptNewTimers() {
    // The heaps order by (due time, creation order), so adopting early changes no firing order.
    while (WaitNode* n = newTimers_.PopFront()) {
        auto* t = static_cast<TimerNode*>(n);
        (t->scaled ? scaledTimers_ : unscaledTimers_).Push(*t);
    }
}

std::optional<double> AsyncRuntime::NextTimerDue(bool scaled) {
    AdoptNewTimers();
    const TimerNode* top = (scaled ? scaledTimers_ : unscaledTimers_).Top();
    return top ? std::optional<double>(top->due) : std::nullopt;
}

void AsyncRuntime::RunDueTimers() {
    AdoptNewTimers();
    // Timers added from here on wait in `newTimers_` for the next pass. Each step takes the earliest due
    // timer off its heap before it fires; one that dies meanwhile has left its heap already.
    constexpr double kSlack = 1e-9;
    for (;;) {
        TimerNode* s = scaledTimers_.Top();
        if (s && s->due > scaledNow_ + kSlack) {
            s = nullptr;
        }
        TimerNode* u = unscaledTimers_.Top();
        if (u && u->due > unscaledNow_ + kSlack) {
            u = nullptr;
        }
        TimerNode* t = !s ? u : (!u ? s : (TimerHeap::Before(*u, *s) ? u : s));
        if (!t) {
            return;
        }
        t->heap_->Remove(*t);
        if (t->fire) {
            auto fire = std::move(t->fire);  // the callback may destroy the node
            try {
                fire();
            } catch (...) {
                ReportUnhandled("a delayed call");
            }
        } else if (t->handle) {
            t->handle.resume();
        }
        DrainQueue();
    }
}

void AsyncRuntime::RegisterFrame(FrameNode& node) {
    node.prev = nullptr;
    node.next = framesHead_;
    if (framesHead_) {
        framesHead_->prev = &node;
    }
    framesHead_ = &node;
}

void AsyncRuntime::UnregisterFrame(FrameNode& node) {
    if (node.prev) {
        node.prev->next = node.next;
    } else if (framesHead_ == &node) {
        framesHead_ = node.next;
    }
    if (node.next) {
        node.next->prev = node.prev;
    }
    node.prev = node.next = nullptr;
}

void AsyncRuntime::DestroyAllFrames() {
    // Destroying a frame may complete other tasks as cancelled; their resumptions are dropped with the
    // queue, and frames they would have resumed are destroyed here too.
    while (framesHead_) {
        FrameNode* node = framesHead_;
        UnregisterFrame(*node);
        node->frame.destroy();
    }
    queue_.Clear();
}

}  // namespace engine::detail
