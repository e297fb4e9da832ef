#include "engine/io/whole_write.h"

#include <stdexcept>
#include <utility>

#include "engine/io/posix_files.h"

namespace engine {

WholeWrite::WholeWrite(std::string stagingFolder, std::string finalPath)
    : stagingFolder_(std::move(stagingFolder)), finalPath_(std::move(finalPath)) {}

// The staged write's own destructor removes an uncommitted temporary.
WholeWrite::~WholeWrite() = default;

std::string WholeWrite::Open() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (ended_ || staged_) {
        throw std::logic_error("the whole write of " + finalPath_ + " is opened once, before it ends");
    }
    try {
        staged_ = std::make_unique<detail::StagedWrite>(stagingFolder_, finalPath_);
    } catch (...) {
        failure_ = std::current_exception();
        ended_ = true;
        throw;
    }
    return staged_->TemporaryPath();
}

void WholeWrite::Write(const void* data, size_t size) {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (!staged_) {
        throw std::logic_error("the whole write of " + finalPath_ + " is written to before it is opened");
    }
    try {
        staged_->Append(data, size);
    } catch (...) {
        // The space goes back now, not when the owner lets go.
        staged_.reset();
        failure_ = std::current_exception();
        ended_ = true;
        throw;
    }
}

void WholeWrite::Commit(const CancellationToken* token, detail::JobPhase* phase) {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (!staged_) {
        Open();
    }
    // Whatever the commit ends with, nothing stays staged.
    std::unique_ptr<detail::StagedWrite> staged = std::move(staged_);
    ended_ = true;
    staged->Commit(token, phase);
}

}  // namespace engine
