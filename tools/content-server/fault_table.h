// The faults a server applies, and the waits they cause. Thread-safe: a test or the control input
// changes the table while worker threads match requests against it and wait out latencies and rates.
//
// Every wait ends early once Stop() has run, so that stopping the server never waits for a fault. A
// fault's latency also ends when that fault is cleared or replaced, so that a test holds an answer back
// exactly as long as it needs to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content_server.h"

namespace contentserver {

class FaultTable {
  public:
    // Replaces a fault with the same pattern, else appends.
    void Set(Fault fault);
    void Clear(std::string_view pattern);
    void ClearAll();
    std::vector<Fault> All() const;
    // A copy of the first fault whose pattern matches `subject`.
    std::optional<Fault> Match(const std::string& subject) const;

    // Waits `duration`; false when the server is stopping, and whoever waits then gives up.
    bool Pause(std::chrono::nanoseconds duration);
    // Waits out `fault`'s latency, or until it is no longer in the table; false when stopping.
    bool WaitOutLatency(const Fault& fault);
    // Waits until `fault` is no longer in the table (cleared or replaced); false when stopping.
    bool WaitUntilGone(const Fault& fault);
    // Ends every wait, now and later.
    void Stop();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Fault> faults_;
    bool stopping_ = false;
};

}  // namespace contentserver
