/*
 * Prints which call broke the main-thread rule, then ends the process; stderr is flushed first
 * because abort need not flush open streams.
 */
#include "engine/async/thread_affinity.h"

#include <cstdio>
#include <cstdlib>

namespace engine::detail {

void ThreadAffinity::Fail(const char* what) {
    std::fprintf(stderr,
                 "engine: %s called off the main thread. Cancellation sources, events and scene objects are "
                 "main-thread only: post the call to the main queue (MainQueue::Post) instead.\n",
                 what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace engine::detail
