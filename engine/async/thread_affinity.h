// The thread a main-thread-only object belongs to.
//
// Cancellation sources, events and scenes record the thread that created them. In debug builds their
// entry points check the caller against it and stop the process with a message naming the rule, since a
// call from a worker races with the main thread's own use and corrupts state far from the cause. Release
// builds skip the check.
#pragma once

#include <thread>

namespace engine::detail {

class ThreadAffinity {
  public:
    // `what` names the call in the message, for example "CancellationSource::Cancel".
    void Check([[maybe_unused]] const char* what) const {
#ifndef NDEBUG
        if (std::this_thread::get_id() != owner_) {
            Fail(what);
        }
#endif
    }

  private:
    [[noreturn]] static void Fail(const char* what);
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace engine::detail
