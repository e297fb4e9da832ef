#include "engine/io/whole_write.h"

#include <stdexcept>
#include <utility>

#include "engine/io/posix_files.h"

namespace engine {

WholeWrite::WholeWrite(std::string stagingFolder, std::string finalPath,
                       std::shared_ptr<detail::OpenStagedFiles> open)
    : open_(std::move(open)), stagingFolder_(std::move(stagingFolder)), finalPath_(std::move(finalPath)) {}

WholeWrite::~WholeWrite() {
    Close();
}

void WholeWrite::Close() {
    // The staged write's own destructor removes an uncommitted temporary.
    staged_.reset();
    if (open_ && !openPath_.empty()) {
        std::lock_guard lock(open_->mutex);
        open_->paths.erase(openPath_);
        openPath_.clear();
    }
}

std::string WholeWrite::Open() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (ended_ || staged_) {
        throw std::logic_error("the whole write of " + finalPath_ + " is opened once, before it ends");
    }
    try {
        if (open_) {
            // Recorded in the same step that makes it, so that no other sweep sees it unrecorded.
            std::lock_guard lock(open_->mutex);
            staged_ = std::make_unique<detail::StagedWrite>(
                stagingFolder_, finalPath_,
                [this](const std::string& path) { return open_->paths.count(path) > 0; });
            openPath_ = staged_->TemporaryPath();
            open_->paths.insert(openPath_);
        } else {
            staged_ = std::make_unique<detail::StagedWrite>(stagingFolder_, finalPath_);
        }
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
        Close();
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
    ended_ = true;
    try {
        staged_->Commit(token, phase);
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

}  // namespace engine
