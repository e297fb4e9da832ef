// Clocks: where the frame loop reads the time and how it waits.
//
// The player's loop waits on the real clock between frames; tests use the virtual clock, whose time moves
// only when the test (or its loop's pause) advances it, so every run sees the same frame times. A pause
// can be woken by posted work (WakeSource, the main queue): the real clock returns as soon as work is
// waiting; the virtual clock never returns early, so a test's frames do not depend on when a worker
// thread happens to post.
#pragma once

#include <chrono>

namespace engine {

// What a pause can be woken by.
class WakeSource {
  public:
    // Blocks up to `timeout` of real time, or until work is waiting; true when it is.
    virtual bool WaitForWork(std::chrono::nanoseconds timeout) = 0;

  protected:
    ~WakeSource() = default;
};

class Clock {
  public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    // Time since an arbitrary fixed start.
    virtual Duration Now() const = 0;
    // Lets the given time pass (a real clock sleeps; a virtual clock advances).
    virtual void SleepFor(Duration d) = 0;
    // Lets up to `d` pass, but returns early, with true, once `wake` has work waiting.
    virtual bool SleepForOrUntilWork(Duration d, WakeSource& wake) {
        (void)wake;
        SleepFor(d);
        return false;
    }
    // Whether a loop with nothing to do may rest on this clock until something wakes it. A virtual
    // clock's time would have to jump to a guess, so its loop keeps pacing frames.
    virtual bool CanRest() const { return false; }
};

class RealClock final : public Clock {
  public:
    Duration Now() const override;
    void SleepFor(Duration d) override;
    bool SleepForOrUntilWork(Duration d, WakeSource& wake) override;
    bool CanRest() const override { return true; }
};

class VirtualClock final : public Clock {
  public:
    Duration Now() const override { return now_; }
    void SleepFor(Duration d) override { Advance(d); }
    void Advance(Duration d) {
        if (d > Duration::zero()) {
            now_ += d;
        }
    }

  private:
    Duration now_{};
};

}  // namespace engine
