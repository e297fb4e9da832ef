// What a server keeps of the requests it sees: counts taken when a request arrives, the exchange of each
// request in flight, and a record of each answered one, which also goes out as one log line. Thread-safe:
// the worker threads write, the tests read.
//
// OPTIONS requests, a browser's preflights, get their log line but no count and no record.
//
// A log line shows the method, the path and a download's path argument escaped, never a header, so no
// secret or token reaches it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <httplib.h>

#include "content_server.h"

namespace contentserver {

// What the server learns about one request between its arrival and its log line.
struct Exchange {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string argPath;
    bool streamed = false;  // the body goes out through a content provider, which counts what it sent
    std::atomic<std::uint64_t> bytesSent{0};
};

class RequestLog {
  public:
    explicit RequestLog(std::function<void(std::string_view)> log);

    // Before routing: counts the request and opens its exchange.
    void Arrived(const httplib::Request& req);
    // The request's exchange; opened now when Arrived did not see the request.
    std::shared_ptr<Exchange> ExchangeOf(const httplib::Request& req);
    // A download asks for `argPath`: counted, and kept for its record.
    void DownloadNamed(Exchange& exchange, const std::string& argPath);
    // After the response has been written, or has failed to be: closes the exchange, writes the log
    // line and keeps the record.
    void Finished(const httplib::Request& req, const httplib::Response& res);

    std::size_t RequestsSeen(std::string_view requestPath) const;
    std::size_t DownloadsSeen(std::string_view argPath) const;
    std::vector<RequestRecord> Completed() const;
    bool WaitForCompleted(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    std::shared_ptr<Exchange> Close(const httplib::Request& req);
    void Keep(RequestRecord record);

    const std::function<void(std::string_view)> log_;

    // Keyed by the request object, which lives from routing to the log call on one worker thread.
    std::mutex exchangesMutex_;
    std::unordered_map<const httplib::Request*, std::shared_ptr<Exchange>> exchanges_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::size_t, std::less<>> requestsSeen_;
    std::map<std::string, std::size_t, std::less<>> downloadsSeen_;
    std::deque<RequestRecord> completed_;
    std::size_t completedTotal_ = 0;
};

}  // namespace contentserver
