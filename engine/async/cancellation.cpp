#include "engine/async/cancellation.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "engine/core/log.h"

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
    state_->thread.Check("CancellationToken::Register");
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
        s->thread.Check("CancellationRegistration::Dispose");
        auto& cbs = s->callbacks;
        if (s->dispatching) {
            // Cancel() walks the list by index: empty the entry, keep the positions.
            for (auto& c : cbs) {
                if (c.id == id_) {
                    c.fn = nullptr;
                }
            }
        } else {
            std::erase_if(cbs, [&](const auto& c) { return c.id == id_; });
        }
    }
    state_.reset();
    id_ = 0;
}

void CancellationSource::Cancel() noexcept {
    // A callback may destroy this source: hold the state for the whole call.
    std::shared_ptr<detail::CancellationState> state = state_;
    state->thread.Check("CancellationSource::Cancel");
    if (state->requested.exchange(true)) {
        return;
    }
    // Registering now runs the callback at once, so the list does not grow while it is walked.
    state->dispatching = true;
    std::vector<std::exception_ptr> errors;
    for (size_t i = 0; i < state->callbacks.size(); ++i) {
        // Taken out first: the callback may dispose its own registration while it runs.
        std::function<void()> fn = std::move(state->callbacks[i].fn);
        state->callbacks[i].fn = nullptr;
        if (!fn) {
            continue;  // disposed by an earlier callback
        }
        try {
            fn();
        } catch (...) {
            errors.push_back(std::current_exception());
        }
    }
    state->callbacks.clear();
    state->dispatching = false;
    for (auto& error : errors) {
        std::string line = "Unhandled error in a cancellation callback: " + DescribeError(error);
        try {
            if (auto* rt = detail::TryCurrentRuntime()) {
                rt->GetLog().Error(line);
                continue;
            }
        } catch (...) {
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace engine
