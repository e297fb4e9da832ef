// Clocks: where the frame loop reads the time and how it waits.
//
// The player uses the real clock and sleeps to pace frames; tests use the virtual clock, whose time moves
// only when the test (or the loop's pacing) advances it, so every run sees the same frame times.
#pragma once

#include <chrono>

namespace engine {

class Clock {
  public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    // Time since an arbitrary fixed start.
    virtual Duration Now() const = 0;
    // Lets the given time pass (a real clock sleeps; a virtual clock advances).
    virtual void SleepFor(Duration d) = 0;
};

class RealClock final : public Clock {
  public:
    Duration Now() const override;
    void SleepFor(Duration d) override;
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
