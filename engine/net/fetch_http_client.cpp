#include "engine/net/fetch_http_client.h"

#include <emscripten/emscripten.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "engine/async/main_queue.h"
#include "engine/net/http_transfer.h"

namespace {

// The page's side: one fetch per id, kept in a map on the module so that an id the client has dropped
// (aborted, or the client destroyed) is never called back. Header lists cross as "name\nvalue\n" pairs.
// clang-format off
// A request with a body sink names the file its body ends at (`sinkDestination`, else empty). A
// successful answer's body then goes to the sink as it arrives, never gathered here: to the page's own
// storage when the page keeps such a file itself (Module.mcKeepBody, given the sink's staged file and
// the destination, answers an object whose write(bytes) stores a piece, or null), else piece by piece
// through the module into the sink.
EM_JS(void, mc_fetch_start, (void* client, int id, const char* method, const char* url, const char* headers,
                             const uint8_t* body, size_t bodySize, int hasBody, const char* sinkDestination), {
    const live = Module.mcFetches || (Module.mcFetches = new Map());
    const controller = new AbortController();
    live.set(id, controller);
    const init = {method: UTF8ToString(method), headers: [], signal: controller.signal, cache: "no-store",
                  credentials: "omit", redirect: "follow"};
    const lines = UTF8ToString(headers).split("\n");
    for (let i = 0; i + 1 < lines.length; i += 2) {
        init.headers.push([lines[i], lines[i + 1]]);
    }
    if (hasBody) {
        init.body = HEAPU8.slice(body, body + bodySize);
    }
    const withString = (text, call) => {
        const size = lengthBytesUTF8(text) + 1;
        const at = _malloc(size);
        stringToUTF8(text, at, size);
        try { call(at); } finally { _free(at); }
    };
    const destination = UTF8ToString(sinkDestination);
    fetch(UTF8ToString(url), init).then(async (response) => {
        // Read piece by piece, so that a body cut short can be told apart from a server never reached.
        const pieces = [];
        let received = 0;
        // The sink refused the body (`why` empty: the module has its reason): the transfer stops here.
        const refused = (why) => {
            if (live.get(id) !== controller) {
                return;
            }
            live.delete(id);
            controller.abort();
            withString(why, (text) => _mc_fetch_sink_failed(client, id, text));
        };
        let keeper = null;
        let toSink = false;
        if (destination !== "" && response.status < 400) {
            const staged = _mc_fetch_open_sink(client, id);
            if (!staged) {
                refused("");
                return;
            }
            toSink = true;
            keeper = Module.mcKeepBody ? Module.mcKeepBody(UTF8ToString(staged), destination) : null;
        }
        try {
            const reader = response.body ? response.body.getReader() : null;
            for (let piece = reader && await reader.read(); piece && !piece.done; piece = await reader.read()) {
                received += piece.value.length;
                if (keeper) {
                    try {
                        await keeper.write(piece.value);
                    } catch (error) {
                        refused(String(error && error.message || error));
                        return;
                    }
                } else if (toSink) {
                    const at = _malloc(piece.value.length);
                    if (!at) {  // a module that cannot grow: a refused body, not a write over address 0
                        refused("out of memory for a piece of the body");
                        return;
                    }
                    HEAPU8.set(piece.value, at);
                    const written = _mc_fetch_sink_write(client, id, at, piece.value.length);
                    _free(at);
                    if (!written) {
                        refused("");
                        return;
                    }
                } else {
                    pieces.push(piece.value);
                }
            }
        } catch (error) {
            if (live.get(id) !== controller) {
                return;
            }
            live.delete(id);
            // As curl says it, when the body's length was announced (and not of an encoded body).
            const length = Number(response.headers.get("content-length"));
            const why = !response.headers.get("content-encoding") && length > received
                ? "transfer closed with " + (length - received) + " bytes remaining to read"
                : "the body was cut short (" + String(error && error.message || error) + ")";
            withString(why, (text) => _mc_fetch_failed(client, id, text, response.status));
            return;
        }
        if (live.get(id) !== controller) {
            return;
        }
        live.delete(id);
        const at = _mc_fetch_body_storage(client, id, toSink ? 0 : received);  // a sink has the body
        let offset = 0;
        for (const piece of pieces) {
            HEAPU8.set(piece, at + offset);
            offset += piece.length;
        }
        let names = "";
        response.headers.forEach((value, name) => { names += name + "\n" + value + "\n"; });
        withString(response.statusText, (text) => withString(names, (list) =>
            _mc_fetch_completed(client, id, response.status, text, list)));
    }).catch((error) => {
        if (live.get(id) !== controller) {
            return;
        }
        live.delete(id);
        withString(String(error && error.message || error), (why) => _mc_fetch_failed(client, id, why, 0));
    });
});

EM_JS(void, mc_fetch_abort, (int id), {
    const live = Module.mcFetches;
    const controller = live && live.get(id);
    if (controller) {
        live.delete(id);
        controller.abort();
    }
});
// clang-format on

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE uint8_t* mc_fetch_body_storage(void* client, int id, size_t size) {
    return static_cast<engine::FetchHttpClient*>(client)->BodyStorage(id, size);
}
EMSCRIPTEN_KEEPALIVE void mc_fetch_completed(void* client, int id, int status, const char* statusText,
                                             const char* headers) {
    static_cast<engine::FetchHttpClient*>(client)->Completed(id, status, statusText, headers);
}
EMSCRIPTEN_KEEPALIVE void mc_fetch_failed(void* client, int id, const char* why, int status) {
    static_cast<engine::FetchHttpClient*>(client)->Failed(id, why, status);
}
EMSCRIPTEN_KEEPALIVE const char* mc_fetch_open_sink(void* client, int id) {
    return static_cast<engine::FetchHttpClient*>(client)->OpenSink(id);
}
EMSCRIPTEN_KEEPALIVE int mc_fetch_sink_write(void* client, int id, const uint8_t* data, size_t size) {
    return static_cast<engine::FetchHttpClient*>(client)->WriteToSink(id, data, size) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void mc_fetch_sink_failed(void* client, int id, const char* why) {
    static_cast<engine::FetchHttpClient*>(client)->SinkFailed(id, why);
}
}

namespace engine {

struct FetchHttpClient::InFlight {
    std::weak_ptr<detail::HttpTransfer> transfer;
    ByteBuffer body;
    std::shared_ptr<BodySink> sink;
    std::string staged;     // the sink's file, once opened
    std::string sinkError;  // why the sink refused the body
};

FetchHttpClient::FetchHttpClient(MainQueue& queue) : queue_(queue) {}

FetchHttpClient::~FetchHttpClient() {
    for (auto& [id, work] : inFlight_) {
        mc_fetch_abort(id);
        if (auto t = work->transfer.lock(); t && t->outcome.result == HttpResult::InProgress) {
            t->outcome.result = HttpResult::ConnectionError;
            t->outcome.error = "Request aborted (the HTTP client was shut down)";
        }
    }
}

void FetchHttpClient::TrustAuthoritiesFromFile(const std::string& pemFile) {
    throw std::runtime_error(
        "a browser trusts only its own certificate authorities; it cannot add those of '" + pemFile + "'");
}

void FetchHttpClient::Start(std::shared_ptr<detail::HttpTransfer> transfer) {
    const int id = nextId_++;
    std::string headers;
    for (const auto& [name, value] : transfer->headers) {
        headers += name + "\n" + value + "\n";
    }
    if (transfer->hasBody && !transfer->contentType.empty()) {
        headers += "Content-Type\n" + transfer->contentType + "\n";
    }
    auto work = std::make_unique<InFlight>();
    work->transfer = transfer;
    work->sink = transfer->bodySink;
    const std::string destination = work->sink ? work->sink->Destination() : std::string();
    inFlight_.emplace(id, std::move(work));
    mc_fetch_start(this, id, transfer->method.c_str(), transfer->url.c_str(), headers.c_str(),
                   transfer->body.data(), transfer->body.size(), transfer->hasBody ? 1 : 0,
                   destination.c_str());
}

const char* FetchHttpClient::OpenSink(int id) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end() || !it->second->sink) {
        return nullptr;
    }
    InFlight& work = *it->second;
    try {
        work.staged = work.sink->Open();
    } catch (const std::exception& e) {
        work.sinkError = e.what();
        return nullptr;
    }
    return work.staged.c_str();
}

bool FetchHttpClient::WriteToSink(int id, const uint8_t* data, size_t size) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end() || !it->second->sink) {
        return false;
    }
    try {
        it->second->sink->Write(data, size);
    } catch (const std::exception& e) {
        it->second->sinkError = e.what();
        return false;
    }
    return true;
}

void FetchHttpClient::SinkFailed(int id, const char* why) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end()) {
        return;
    }
    detail::HttpOutcome outcome;
    outcome.result = HttpResult::DataProcessingError;
    outcome.bodySinkFailure = true;
    // The page's own storage refused it: said as a file write says it.
    outcome.error =
        why && *why ? "cannot write " + it->second->sink->Destination() + ": " + why : it->second->sinkError;
    Finish(id, std::move(outcome));
}

void FetchHttpClient::Cancel(std::shared_ptr<detail::HttpTransfer> transfer) {
    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
        if (it->second->transfer.lock() == transfer) {
            mc_fetch_abort(it->first);
            inFlight_.erase(it);
            return;
        }
    }
}

uint8_t* FetchHttpClient::BodyStorage(int id, size_t size) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end()) {
        return nullptr;
    }
    ByteBuffer& body = it->second->body;
    body.Clear();
    return body.Extend(size);  // the page copies the bytes in
}

void FetchHttpClient::Completed(int id, int status, const char* statusText, const char* headers) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end()) {
        return;
    }
    detail::HttpOutcome outcome;
    outcome.statusCode = status;
    std::string text = statusText;
    if (status >= 400) {
        outcome.result = HttpResult::ProtocolError;
        // As curl's status line: HTTP/1.x has a reason phrase, HTTP/2 and later have none.
        outcome.error = text.empty() ? "HTTP/2 " + std::to_string(status)
                                     : "HTTP/1.1 " + std::to_string(status) + " " + text;
    } else {
        outcome.result = HttpResult::Success;
    }
    std::string list = headers;
    for (size_t at = 0; at < list.size();) {
        size_t nameEnd = list.find('\n', at);
        size_t valueEnd = nameEnd == std::string::npos ? nameEnd : list.find('\n', nameEnd + 1);
        if (valueEnd == std::string::npos) {
            break;
        }
        outcome.headers.emplace_back(list.substr(at, nameEnd - at),
                                     list.substr(nameEnd + 1, valueEnd - nameEnd - 1));
        at = valueEnd + 1;
    }
    outcome.body = std::move(it->second->body);
    Finish(id, std::move(outcome));
}

void FetchHttpClient::Failed(int id, const char* why, int status) {
    detail::HttpOutcome outcome;
    outcome.result = HttpResult::ConnectionError;
    outcome.statusCode = status;
    // With a status the server answered and the body broke off; without, it was never reached.
    outcome.error = status > 0
                        ? std::string(why)
                        : std::string("Couldn't connect to server (the browser's fetch failed: ") + why + ")";
    Finish(id, std::move(outcome));
}

void FetchHttpClient::Finish(int id, detail::HttpOutcome outcome) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end()) {
        return;
    }
    std::weak_ptr<detail::HttpTransfer> weak = it->second->transfer;
    inFlight_.erase(it);
    auto result = std::make_shared<detail::HttpOutcome>(std::move(outcome));
    queue_.Post([weak, result] {
        std::shared_ptr<detail::HttpTransfer> t = weak.lock();
        if (t && t->outcome.result == HttpResult::InProgress) {
            t->outcome = std::move(*result);
        }
    });
}

std::unique_ptr<HttpClient> MakeFetchHttpClient(MainQueue& queue) {
    return std::make_unique<FetchHttpClient>(queue);
}

}  // namespace engine
