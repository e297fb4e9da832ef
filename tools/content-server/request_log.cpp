/*
 * Tracks each HTTP request from arrival to completion, writes one log line for it and keeps counts
 * that can be waited on. Arrived opens an Exchange under the request's address, ExchangeOf hands
 * it out while the request is being handled, and Finished takes it back, logs the line and stores
 * a record. One mutex guards the open exchanges, another the counts and records. CORS preflights
 * are logged but neither counted nor stored.
 */
#include "request_log.h"

#include <cstdio>

#include "json_text.h"

namespace contentserver {
namespace {

// Bounds the memory of a long-running server; older records are dropped, while completedTotal_
// goes on counting them.
constexpr std::size_t kRecordsKept = 4096;

// Escapes what could break a log line or a terminal; the rest is shown as sent.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab becomes \x09. The backslash is escaped too (\x5c), so a path that literally
        // contains "\x09" cannot be mistaken for a tab. Bytes from 0x80 up pass through, which
        // keeps UTF-8 readable.
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            // Four characters such as \x1b and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Gives for example "GET /index.html 200 512 B 3 ms"; a download's path stands before the status,
// quoted as JSON.
std::string LogLine(const RequestRecord& record) {
    std::string line = Printable(record.method) + " " + Printable(record.path);
    if (!record.argPath.empty()) {
        line += " " + JsonText(record.argPath);
    }
    line += " " + std::to_string(record.status) + " " + std::to_string(record.bytes) + " B " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(record.duration).count()) +
            " ms";
    return line;
}

// A browser sends one only when its preflight cache has no answer for the request.
bool IsPreflight(const httplib::Request& req) {
    return req.method == "OPTIONS";
}

std::size_t CountOf(const std::map<std::string, std::size_t, std::less<>>& counts, std::string_view key) {
    // std::less<> lets find take the string_view without building a string, and unlike operator[]
    // it adds no entry for an unknown key.
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

}  // namespace

RequestLog::RequestLog(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

void RequestLog::Arrived(const httplib::Request& req) {
    {
        std::lock_guard lock(exchangesMutex_);
        // Replaces an entry left under the same address, since a later request object may reuse
        // it.
        exchanges_.insert_or_assign(&req, std::make_shared<Exchange>());
    }
    if (IsPreflight(req)) {
        return;
    }
    std::lock_guard lock(mutex_);
    ++requestsSeen_[req.path];
}

std::shared_ptr<Exchange> RequestLog::ExchangeOf(const httplib::Request& req) {
    std::lock_guard lock(exchangesMutex_);
    auto& exchange = exchanges_[&req];
    // Covers a request that did not pass through Arrived; callers can rely on a non-null result.
    if (!exchange) {
        exchange = std::make_shared<Exchange>();
    }
    return exchange;
}

void RequestLog::DownloadNamed(Exchange& exchange, const std::string& argPath) {
    exchange.argPath = argPath;
    std::lock_guard lock(mutex_);
    ++downloadsSeen_[argPath];
}

void RequestLog::Finished(const httplib::Request& req, const httplib::Response& res) {
    const std::shared_ptr<Exchange> exchange = Close(req);
    RequestRecord record;
    record.method = req.method;
    record.path = req.path;
    record.status = res.status;
    // A HEAD answer carries no body, whatever the response object holds. For streamed answers the
    // count is replaced below by the bytes sent.
    record.bytes = req.method == "HEAD" ? 0 : res.body.size();
    if (exchange) {
        record.argPath = exchange->argPath;
        if (exchange->streamed) {
            record.bytes = exchange->bytesSent;
        }
        record.duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - exchange->started);
    }
    // Called with neither mutex held, so a slow log does not block other requests.
    log_(LogLine(record));
    if (!IsPreflight(req)) {
        Keep(std::move(record));
    }
}

std::shared_ptr<Exchange> RequestLog::Close(const httplib::Request& req) {
    std::lock_guard lock(exchangesMutex_);
    const auto it = exchanges_.find(&req);
    if (it == exchanges_.end()) {
        return nullptr;
    }
    // Moved out and erased under one lock. Code that still shares the exchange keeps it alive, but
    // the address is free for the next request.
    std::shared_ptr<Exchange> exchange = std::move(it->second);
    exchanges_.erase(it);
    return exchange;
}

void RequestLog::Keep(RequestRecord record) {
    {
        std::lock_guard lock(mutex_);
        completed_.push_back(std::move(record));
        if (completed_.size() > kRecordsKept) {
            completed_.pop_front();
        }
        ++completedTotal_;
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
}

std::size_t RequestLog::RequestsSeen(std::string_view requestPath) const {
    std::lock_guard lock(mutex_);
    return CountOf(requestsSeen_, requestPath);
}

std::size_t RequestLog::DownloadsSeen(std::string_view argPath) const {
    std::lock_guard lock(mutex_);
    return CountOf(downloadsSeen_, argPath);
}

std::vector<RequestRecord> RequestLog::Completed() const {
    std::lock_guard lock(mutex_);
    return {completed_.begin(), completed_.end()};
}

bool RequestLog::WaitForCompleted(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // `count` is a total since the log was created, not a number of new requests. Returns true at
    // once if it is already reached, and false if the timeout passes first.
    return changed_.wait_for(lock, timeout, [&] { return completedTotal_ >= count; });
}

}  // namespace contentserver
