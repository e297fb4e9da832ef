// The libcurl client and its multi worker. See http_transfer.h for who owns the transfer's fields; the
// libcurl state of a transfer in flight (CurlTransfer) belongs to the worker thread alone.
#include "engine/net/curl_http_client.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/async/main_queue.h"
#include "engine/net/http_transfer.h"

namespace engine {

namespace detail {

// One transfer while it is in the multi handle: worker thread only.
struct CurlTransfer {
    std::shared_ptr<HttpTransfer> transfer;
    // PEM of the authorities TLS peers are verified against, as the client had them at Send; none keeps
    // libcurl's defaults. Shared and never changed.
    std::shared_ptr<const std::string> authorities;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;    // the last "HTTP/..." line, without CR LF
    HeaderList headers;        // of the last response (an interim 100 Continue resets them)
    ByteBuffer body;           // reserved from Content-Length (up to a bound) on the first body bytes
    bool bodyBegun = false;    // the first body bytes came: where the body goes is decided
    BodySink* sink = nullptr;  // the transfer's body sink, for a successful answer's body
    std::string writeFailure;  // set when storing the body failed: a data processing error
    bool sinkFailure = false;  // ... because the body sink refused it
};

// The libcurl multi worker: one thread, fed by commands, woken with curl_multi_wakeup.
struct CurlWorker {
  public:
    explicit CurlWorker(MainQueue& queue);
    // Stops the thread, removes every transfer without posting anything, marks unfinished ones aborted.
    ~CurlWorker();
    CurlWorker(const CurlWorker&) = delete;
    CurlWorker& operator=(const CurlWorker&) = delete;

    // Main thread.
    void Start(std::shared_ptr<HttpTransfer> transfer, std::shared_ptr<const std::string> authorities);
    void Cancel(std::shared_ptr<HttpTransfer> transfer);
    size_t ActiveTransfers() const { return active_.load(std::memory_order_acquire); }

  private:
    struct Command {
        bool start;
        std::shared_ptr<HttpTransfer> transfer;
        std::shared_ptr<const std::string> authorities;  // of a start
    };

    void Run();
    void Begin(Command command);
    void End(const std::shared_ptr<HttpTransfer>& transfer);
    void Complete(CURL* easy, CURLcode code);
    void Release(CurlTransfer& work);
    void Post(const std::shared_ptr<HttpTransfer>& transfer, HttpOutcome outcome);

    MainQueue& queue_;
    CURLM* multi_ = nullptr;

    std::mutex mutex_;
    std::vector<Command> commands_;  // guarded by mutex_
    bool stopping_ = false;          // guarded by mutex_
    std::atomic<size_t> active_{
        0};  // started and not yet ended: counted down before the completion is posted

    // Worker thread only (and the destructor, after the join).
    std::unordered_map<HttpTransfer*, std::unique_ptr<CurlTransfer>> inFlight_;

    std::thread thread_;  // last: started after everything above exists
};

namespace {

// libcurl's receive buffer: large reads keep the per-call overhead of a big download low.
constexpr long kReceiveBufferSize = 512 * 1024;
// The most a body reserves before its bytes arrive, whatever its Content-Length says.
constexpr curl_off_t kMaxUpFrontReservation = 64 << 20;
// How long the worker sleeps in curl_multi_poll when nothing wakes it (libcurl's own timers may
// shorten it): a second while transfers run, an hour with none, so an idle player does not wake.
// Commands wake it at once through curl_multi_wakeup.
constexpr int kBusyPollMs = 1000;
constexpr int kIdlePollMs = 60 * 60 * 1000;

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// A Content-Length is the peer's claim, not bytes: reserve up to a bound from it and let the rest of the
// body grow the buffer as it really arrives (growth moves no bytes, see ByteBuffer).
void ReserveBody(ByteBuffer& body, curl_off_t contentLength) {
    if (contentLength <= 0) {
        return;
    }
    try {
        body.Reserve(static_cast<size_t>(std::min<curl_off_t>(contentLength, kMaxUpFrontReservation)));
    } catch (const std::bad_alloc&) {
        // not even the bound: grow as the bytes come, and fail then if memory runs out
    }
}

// The first body bytes of the answer: a successful answer's body goes to the body sink when there is
// one; everything else into memory, reserved from Content-Length. Runs on the worker.
void BeginBody(CurlTransfer& work) {
    work.bodyBegun = true;
    long status = 0;
    curl_easy_getinfo(work.easy, CURLINFO_RESPONSE_CODE, &status);
    if (work.transfer->bodySink && status < 400) {
        work.sink = work.transfer->bodySink.get();
        work.sink->Open();
        return;
    }
    curl_off_t contentLength = -1;
    if (curl_easy_getinfo(work.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength) == CURLE_OK) {
        ReserveBody(work.body, contentLength);
    }
}

// CURLOPT_WRITEFUNCTION. Runs on the worker; must not throw into libcurl.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& work = *static_cast<CurlTransfer*>(user);
    size_t length = size * count;
    try {
        if (!work.bodyBegun) {
            BeginBody(work);
        }
        if (work.sink) {
            work.sink->Write(data, length);
        } else {
            work.body.Append(data, length);
        }
    } catch (const std::exception& e) {
        if (work.sink) {
            // A sink's refusal is told in its own words (a file write names its file and the reason).
            work.sinkFailure = true;
            work.writeFailure = e.what();
        } else if (dynamic_cast<const std::bad_alloc*>(&e)) {
            work.writeFailure = "Out of memory while storing the response body (" +
                                std::to_string(work.body.size()) + " bytes received)";
        } else {
            work.writeFailure = std::string("Cannot store the response body: ") + e.what();
        }
        return 0;  // any count other than `length` ends the transfer with CURLE_WRITE_ERROR
    }
    return length;
}

// CURLOPT_HEADERFUNCTION: one header line per call, the status line first. Runs on the worker.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& work = *static_cast<CurlTransfer*>(user);
    size_t length = size * count;
    try {
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.substr(0, 5) == "HTTP/") {
            // A new response begins (after an interim 1xx, for example): keep only the final one.
            work.statusLine.assign(line);
            work.headers.clear();
        } else if (line.empty()) {
            // end of this response's headers
        } else if ((line.front() == ' ' || line.front() == '\t') && !work.headers.empty()) {
            // obsolete line folding: continues the previous value
            auto& value = work.headers.back().second;
            value += ' ';
            value += TrimSpace(line);
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            work.headers.emplace_back(std::string(TrimSpace(line.substr(0, colon))),
                                      std::string(TrimSpace(line.substr(colon + 1))));
        }
    } catch (const std::exception& e) {
        work.writeFailure = std::string("Cannot store the response headers: ") + e.what();
        return 0;
    }
    return length;
}

std::once_flag gCurlInitOnce;

// Process-wide libcurl initialisation; called before the first worker thread starts.
void EnsureCurlGlobalInit() {
    std::call_once(gCurlInitOnce, [] {
        CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            throw std::runtime_error(std::string("curl_global_init failed: ") + curl_easy_strerror(code));
        }
        // Never cleaned up: other threads of the process may still use libcurl until it exits.
    });
}

}  // namespace

CurlWorker::CurlWorker(MainQueue& queue) : queue_(queue) {
    EnsureCurlGlobalInit();
    multi_ = curl_multi_init();
    if (!multi_) {
        throw std::runtime_error("curl_multi_init failed: cannot create the HTTP worker");
    }
    thread_ = std::thread([this] { Run(); });
}

CurlWorker::~CurlWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    // The worker has stopped: its transfers and the commands it never saw are ours now (main thread).
    auto abortOnShutdown = [](HttpTransfer& t) {
        if (t.outcome.result == HttpResult::InProgress) {
            t.outcome.result = HttpResult::ConnectionError;
            t.outcome.error = "Request aborted (the HTTP client was shut down)";
        }
    };
    for (auto& [raw, work] : inFlight_) {
        Release(*work);
        abortOnShutdown(*work->transfer);
    }
    inFlight_.clear();
    for (auto& command : commands_) {
        abortOnShutdown(*command.transfer);
    }
    commands_.clear();
    curl_multi_cleanup(multi_);
}

void CurlWorker::Start(std::shared_ptr<HttpTransfer> transfer,
                       std::shared_ptr<const std::string> authorities) {
    active_.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({true, std::move(transfer), std::move(authorities)});
    }
    curl_multi_wakeup(multi_);
}

void CurlWorker::Cancel(std::shared_ptr<HttpTransfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({false, std::move(transfer), nullptr});
    }
    curl_multi_wakeup(multi_);
}

void CurlWorker::Run() {
    pthread_setname_np(pthread_self(), "mc-http");
    std::vector<Command> commands;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            commands.swap(commands_);
        }
        // In the order the main thread gave them: a start followed by its cancel adds, then removes.
        for (auto& command : commands) {
            if (command.start) {
                Begin(std::move(command));
            } else {
                End(command.transfer);
            }
        }
        commands.clear();

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE) {
                Complete(message->easy_handle, message->data.result);
            }
        }
        curl_multi_poll(multi_, nullptr, 0, running > 0 ? kBusyPollMs : kIdlePollMs, nullptr);
    }
}

void CurlWorker::Begin(Command command) {
    auto owned = std::make_unique<CurlTransfer>();
    CurlTransfer& work = *owned;
    work.transfer = std::move(command.transfer);
    work.authorities = std::move(command.authorities);
    HttpTransfer& t = *work.transfer;
    auto fail = [&](const std::string& why) {
        Release(work);
        HttpOutcome outcome;
        outcome.result = HttpResult::ConnectionError;
        outcome.error = why;
        Post(work.transfer, std::move(outcome));
    };

    work.easy = curl_easy_init();
    if (!work.easy) {
        fail("Cannot create the transfer (curl_easy_init failed)");
        return;
    }
    CURL* easy = work.easy;
    // Options: no signals (threads), our buffers, http and https only. TLS verification stays at
    // libcurl's defaults (peer and host verified); nothing here turns it off. No time limits, no retries.
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) {
            code = curl_easy_setopt(easy, option, value);
        }
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PRIVATE, static_cast<void*>(&t));
    set(CURLOPT_ERRORBUFFER, work.errorBuffer);
    set(CURLOPT_URL, t.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    if (work.authorities) {
        // Replaces libcurl's CA file (the client put the system's bundle in it); the CA path still counts.
        curl_blob blob{const_cast<char*>(work.authorities->data()), work.authorities->size(),
                       CURL_BLOB_NOCOPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&work));
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&work));

    if (t.method == "GET" && !t.hasBody) {
        set(CURLOPT_HTTPGET, 1L);
    } else if (t.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (t.method == "POST") {
            set(CURLOPT_POST, 1L);
        } else {
            set(CURLOPT_CUSTOMREQUEST, t.method.c_str());
        }
        if (t.method == "POST" || t.hasBody) {
            // The body lives in the transfer, which the worker holds until the handle is removed.
            static const char kEmpty[] = "";
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
            set(CURLOPT_POSTFIELDS, t.body.empty() ? kEmpty : reinterpret_cast<const char*>(t.body.data()));
        }
    }

    bool contentTypeSet = false;
    for (const auto& [name, value] : t.headers) {
        if (curl_strequal(name.c_str(), "Content-Type")) {
            contentTypeSet = true;
        }
        // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(work.headerList, line.c_str());
        if (!next) {
            fail("Out of memory while preparing the request headers");
            return;
        }
        work.headerList = next;
    }
    if (!contentTypeSet && !t.contentType.empty()) {
        std::string line = "Content-Type: " + t.contentType;
        curl_slist* next = curl_slist_append(work.headerList, line.c_str());
        if (!next) {
            fail("Out of memory while preparing the request headers");
            return;
        }
        work.headerList = next;
    }
    if (work.headerList) {
        set(CURLOPT_HTTPHEADER, work.headerList);
    }
    if (code != CURLE_OK) {
        fail(std::string("Cannot set up the transfer: ") + curl_easy_strerror(code));
        return;
    }
    if (CURLMcode added = curl_multi_add_handle(multi_, easy); added != CURLM_OK) {
        fail(std::string("Cannot start the transfer: ") + curl_multi_strerror(added));
        return;
    }
    inFlight_.emplace(&t, std::move(owned));
}

void CurlWorker::End(const std::shared_ptr<HttpTransfer>& transfer) {
    auto it = inFlight_.find(transfer.get());
    if (it == inFlight_.end()) {
        return;  // finished (or failed to start) before the cancel arrived: its completion is ignored
    }
    // Removing the handle aborts the transfer at once; libcurl posts no completion message for it.
    Release(*it->second);
    inFlight_.erase(it);
    active_.fetch_sub(1, std::memory_order_acq_rel);
}

void CurlWorker::Complete(CURL* easy, CURLcode code) {
    char* priv = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
    auto it = inFlight_.find(reinterpret_cast<HttpTransfer*>(priv));
    if (it == inFlight_.end()) {
        return;
    }
    std::unique_ptr<CurlTransfer> owned = std::move(it->second);
    inFlight_.erase(it);
    CurlTransfer& work = *owned;

    HttpOutcome outcome;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.statusCode);
    if (code == CURLE_OK) {
        if (outcome.statusCode >= 400) {
            outcome.result = HttpResult::ProtocolError;
            outcome.error = work.statusLine.empty() ? "HTTP status " + std::to_string(outcome.statusCode)
                                                    : work.statusLine;
        } else {
            outcome.result = HttpResult::Success;
        }
    } else if (!work.writeFailure.empty()) {
        outcome.result = HttpResult::DataProcessingError;
        outcome.error = work.writeFailure;
        outcome.bodySinkFailure = work.sinkFailure;
    } else {
        outcome.result = (code == CURLE_WRITE_ERROR || code == CURLE_BAD_CONTENT_ENCODING)
                             ? HttpResult::DataProcessingError
                             : HttpResult::ConnectionError;
        outcome.error =
            work.errorBuffer[0] != '\0' ? std::string(work.errorBuffer) : curl_easy_strerror(code);
        outcome.tlsFailure = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
                             code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR ||
                             code == CURLE_SSL_PINNEDPUBKEYNOTMATCH || code == CURLE_SSL_INVALIDCERTSTATUS;
    }
    // The body is delivered for every outcome (a protocol error's body is the server's explanation).
    work.body.ShrinkToFit();  // what a lying length reserved goes back now
    outcome.body = std::move(work.body);
    outcome.headers = std::move(work.headers);
    Release(work);
    Post(work.transfer, std::move(outcome));
}

void CurlWorker::Release(CurlTransfer& work) {
    if (work.easy) {
        curl_multi_remove_handle(multi_, work.easy);  // harmless when it was never added
        curl_easy_cleanup(work.easy);
        work.easy = nullptr;
    }
    if (work.headerList) {
        curl_slist_free_all(work.headerList);
        work.headerList = nullptr;
    }
}

void CurlWorker::Post(const std::shared_ptr<HttpTransfer>& transfer, HttpOutcome outcome) {
    // The job owns the outcome and only a weak pointer to the transfer: a released request is gone and
    // an aborted one has its outcome already, so a late completion changes nothing.
    auto result = std::make_shared<HttpOutcome>(std::move(outcome));
    // Counted down in the same locked step that queues the completion: a count of zero means every
    // completion is queued, and a request that reads as done is no longer counted.
    queue_.Post(
        [weak = std::weak_ptr<HttpTransfer>(transfer), result] {
            std::shared_ptr<HttpTransfer> t = weak.lock();
            if (t && t->outcome.result == HttpResult::InProgress) {
                t->outcome = std::move(*result);
            }
        },
        [this] { active_.fetch_sub(1, std::memory_order_acq_rel); });
}

}  // namespace detail

CurlHttpClient::CurlHttpClient(MainQueue& queue) : worker_(std::make_unique<detail::CurlWorker>(queue)) {}

CurlHttpClient::~CurlHttpClient() = default;

size_t CurlHttpClient::ActiveTransfers() const {
    return worker_->ActiveTransfers();
}

void CurlHttpClient::Start(std::shared_ptr<detail::HttpTransfer> transfer) {
    worker_->Start(std::move(transfer), authorities_);
}

void CurlHttpClient::TrustAuthoritiesFromFile(const std::string& pemFile) {
    auto read = [](const std::string& path, std::string& text) {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return in.good() || in.eof();
    };
    std::string added;
    if (!read(pemFile, added)) {
        throw std::runtime_error("cannot read the certificate authorities file '" + pemFile +
                                 "': " + std::strerror(errno));
    }
    if (added.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        throw std::runtime_error("the certificate authorities file '" + pemFile +
                                 "' holds no PEM certificate (-----BEGIN CERTIFICATE-----)");
    }
    // A CA blob takes the place of libcurl's CA file, so the system's bundle goes in first.
    std::string bundle;
    detail::EnsureCurlGlobalInit();
    if (CURL* easy = curl_easy_init()) {
        char* defaultFile = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &defaultFile) == CURLE_OK && defaultFile != nullptr) {
            read(defaultFile, bundle);
        }
        curl_easy_cleanup(easy);
    }
    bundle += "\n" + added;
    authorities_ = std::make_shared<const std::string>(std::move(bundle));
}

void CurlHttpClient::Cancel(std::shared_ptr<detail::HttpTransfer> transfer) {
    worker_->Cancel(std::move(transfer));
}

std::unique_ptr<HttpClient> MakeCurlHttpClient(MainQueue& queue) {
    return std::make_unique<CurlHttpClient>(queue);
}

}  // namespace engine
