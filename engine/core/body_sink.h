// Where a response body goes as it arrives, instead of into memory: the seam between the HTTP layer,
// which hands the bytes over, and the file service, whose whole write (FileSystem::StartWholeWrite) takes
// them. It lives here, below both, so that neither names the other.
//
// Threads. One thread at a time uses a sink: the HTTP client's (its worker on the desktop, the page's
// thread on the web) from the first body byte of a successful answer to the end of the transfer; its
// owner touches it again only once the request reads as done and has not been aborted (an aborted
// transfer may still be written to until the client has dropped it, so its owner only lets go of it).
// The request's completion, posted through the main queue, orders the client's writes before the
// owner's next use. Whatever the sink holds, it keeps until its owner commits it or lets it go.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

class BodySink {
  public:
    virtual ~BodySink() = default;

    // The file the body ends at once it is whole.
    virtual const std::string& Destination() const = 0;
    // Makes the file that holds the body until it is whole and returns its path. Called once, before
    // the first Write; a client that keeps the body elsewhere itself (the web edition, in the page's own
    // storage) still opens the sink, and the owner's commit then moves that file into place.
    virtual std::string Open() = 0;
    // Adds bytes at the end. Throws std::exception when they cannot be kept; the transfer then ends.
    virtual void Write(const void* data, size_t size) = 0;
};

}  // namespace engine
