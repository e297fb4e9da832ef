/*
 * Keeps an ordered list of faults and lets worker threads sleep on it. One mutex guards the list
 * and the stop flag, and one condition variable serves all waits, so each change wakes every
 * waiter to test its own condition again.
 */
#include "fault_table.h"

#include <fnmatch.h>

#include <algorithm>

namespace contentserver {

// Replacing in place keeps the fault's rank, which matters because Match takes the first hit.
void FaultTable::Set(Fault fault) {
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& existing) {
            return existing.pattern == fault.pattern;
        });
        if (it != faults_.end()) {
            *it = std::move(fault);
        } else {
            faults_.push_back(std::move(fault));
        }
    }
    changed_.notify_all();
}

void FaultTable::Clear(std::string_view pattern) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(faults_, [&](const Fault& fault) { return fault.pattern == pattern; });
    }
    changed_.notify_all();
}

void FaultTable::ClearAll() {
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
    }
    changed_.notify_all();
}

std::vector<Fault> FaultTable::All() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::optional<Fault> FaultTable::Match(const std::string& subject) const {
    std::lock_guard lock(mutex_);
    for (const Fault& fault : faults_) {
        // With no flags, '*' also matches '/'.
        if (::fnmatch(fault.pattern.c_str(), subject.c_str(), 0) == 0) {
            return fault;
        }
    }
    return std::nullopt;
}

bool FaultTable::Pause(std::chrono::nanoseconds duration) {
    std::unique_lock lock(mutex_);
    // Only stopping ends this wait early; a table change wakes it, but it sleeps on for the
    // remaining time.
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

bool FaultTable::WaitOutLatency(const Fault& fault) {
    std::unique_lock lock(mutex_);
    // Faults are compared by value, so setting an identical one again does not end the wait.
    changed_.wait_for(lock, fault.latency, [&] {
        return stopping_ || std::find(faults_.begin(), faults_.end(), fault) == faults_.end();
    });
    return !stopping_;
}

bool FaultTable::WaitUntilGone(const Fault& fault) {
    std::unique_lock lock(mutex_);
    changed_.wait(
        lock, [&] { return stopping_ || std::find(faults_.begin(), faults_.end(), fault) == faults_.end(); });
    return !stopping_;
}

void FaultTable::Stop() {
    {
        // Set under the mutex, so a thread about to sleep cannot miss it.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

}  // namespace contentserver
