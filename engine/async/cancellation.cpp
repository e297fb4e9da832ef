#include "engine/async/cancellation.h"

#include <algorithm>

namespace engine {

void CancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) {
        throw OperationCancelled();
    }
}

CancellationRegistration CancellationToken::Register(std::function<void()> callback) const {
    CancellationRegistration reg;
    if (!state_) {
        return reg;
    }
    if (state_->requested.load()) {
        callback();
        return reg;
    }
    reg.state_ = state_;
    reg.id_ = state_->nextId++;
    state_->callbacks.push_back({reg.id_, std::move(callback)});
    return reg;
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        Dispose();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void CancellationRegistration::Dispose() {
    if (auto s = state_.lock()) {
        auto& cbs = s->callbacks;
        cbs.erase(std::remove_if(cbs.begin(), cbs.end(), [&](const auto& c) { return c.id == id_; }),
                  cbs.end());
    }
    state_.reset();
    id_ = 0;
}

void CancellationSource::Cancel() {
    if (state_->requested.exchange(true)) {
        return;
    }
    // A callback may dispose other registrations; run from a snapshot and skip those removed meanwhile.
    auto pending = state_->callbacks;
    for (auto& cb : pending) {
        auto& live = state_->callbacks;
        bool stillRegistered =
            std::any_of(live.begin(), live.end(), [&](const auto& c) { return c.id == cb.id; });
        if (stillRegistered) {
            cb.fn();
        }
    }
    state_->callbacks.clear();
}

}  // namespace engine
