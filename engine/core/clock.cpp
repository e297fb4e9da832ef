/*
 * Reads the steady clock, which wall-clock changes cannot move; a zero or negative pause returns
 * at once, without asking the wake source.
 */
#include "engine/core/clock.h"

#include <thread>

namespace engine {

Clock::Duration RealClock::Now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::SleepFor(Duration d) {
    if (d > Duration::zero()) {
        std::this_thread::sleep_for(d);
    }
}

bool RealClock::SleepForOrUntilWork(Duration d, WakeSource& wake) {
    return d > Duration::zero() && wake.WaitForWork(d);
}

}  // namespace engine
