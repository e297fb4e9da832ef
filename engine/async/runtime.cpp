#include "engine/async/runtime.h"

#include <stdexcept>
#include <vector>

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

void AsyncRuntime::RunFrameWaits() {
    queue_.Drain();
    // Only what waited before this step: a coroutine that waits again now waits for the next frame.
    WaitList ready;
    ready.Splice(nextFrame_);
    while (WaitNode* node = ready.PopFront()) {
        if (node->handle) {
            node->handle.resume();
        }
        queue_.Drain();
    }

    // Condition waits: snapshot by moving all to a local list, then put back those still waiting.
    WaitList checking;
    checking.Splice(conditions_);
    while (WaitNode* node = checking.PopFront()) {
        auto* cond = static_cast<ConditionNode*>(node);
        if (cond->condition && cond->condition()) {
            cond->handle.resume();
            queue_.Drain();
        } else {
            conditions_.PushBack(*cond);
        }
    }

    // Due timers, in the order they were added; a timer added while firing waits for a later frame.
    std::vector<TimerNode*> due;
    for (WaitNode* n = timers_.head; n; n = n->next) {
        auto* t = static_cast<TimerNode*>(n);
        double now = t->scaled ? scaledNow_ : unscaledNow_;
        if (t->due <= now + 1e-9) {
            due.push_back(t);
        }
    }
    // Fire one at a time; each may destroy others, which unlink themselves. Check membership first.
    for (TimerNode* t : due) {
        bool stillThere = false;
        for (WaitNode* n = timers_.head; n; n = n->next) {
            if (n == t) {
                stillThere = true;
                break;
            }
        }
        if (!stillThere) {
            continue;
        }
        t->Unlink();
        if (t->fire) {
            auto fire = t->fire;  // the callback may destroy the node
            fire();
        } else if (t->handle) {
            t->handle.resume();
        }
        queue_.Drain();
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
