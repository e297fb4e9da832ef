// A large download from a loopback cpp-httplib server into memory through HttpRequest, with the engine's
// frames stepped on the main thread (virtual clock; between frames the loop waits on the main queue).
//
//   http_download_bench [--url=URL] [--size-mb=N] [benchmark flags]
//       Without --url it serves the body itself, in this process, on 127.0.0.1.
//   http_download_bench --serve [--size-mb=N]
//       Only serves: prints "URL <url> BYTES <n>" on one line, then serves until SIGINT / SIGTERM.
//       bench/scripts/http_vs_curl.sh uses this to time curl and the engine against one server.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/clock.h"
#include "engine/net/curl_http_client.h"
#include "engine/net/http_request.h"
#include "tests/support/loopback_server.h"

namespace {

size_t gSize = size_t(256) << 20;
std::string gUrl;

// Serves `size` bytes of a fixed pattern at /blob from one shared buffer (no copy per request).
std::unique_ptr<testing_support::LoopbackServer> MakeServer(size_t size) {
    auto body = std::make_shared<std::vector<char>>(size);
    for (size_t i = 0; i < size; ++i) {
        (*body)[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    auto server = std::make_unique<testing_support::LoopbackServer>();
    server->Routes().Get("/blob", [body](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     size_t n = std::min<size_t>(length, 4u << 20);
                                     return sink.write(body->data() + offset, n);
                                 });
    });
    server->Start();
    return server;
}

void BM_HttpDownloadIntoMemory(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    eng.SetHttpClientFactory(engine::MakeCurlHttpClient);
    size_t received = 0;
    for (auto _ : state) {
        auto request = engine::HttpRequest::Get(gUrl);
        request->Send();
        while (!request->IsDone()) {
            eng.GetQueue().WaitForWork(std::chrono::milliseconds(5));
            eng.Step();
        }
        if (request->Result() != engine::HttpResult::Success) {
            state.SkipWithError(("download failed: " + request->Error()).c_str());
            break;
        }
        received = request->Bytes().size();
        benchmark::DoNotOptimize(request->Bytes().data());
    }
    if (received != gSize) {
        state.SkipWithError(
            ("received " + std::to_string(received) + " bytes, expected " + std::to_string(gSize)).c_str());
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * received));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(received) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HttpDownloadIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int Serve() {
    // Block the stop signals before the server's threads start, then wait for one of them here.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto server = MakeServer(gSize);
    std::printf("URL %s BYTES %zu\n", server->Url("/blob").c_str(), gSize);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    server->Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    bool serve = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve") == 0) {
            serve = true;
        } else if (std::strncmp(argv[i], "--url=", 6) == 0) {
            gUrl = argv[i] + 6;
        } else if (std::strncmp(argv[i], "--size-mb=", 10) == 0) {
            gSize = std::strtoull(argv[i] + 10, nullptr, 10) << 20;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (serve) {
        return Serve();
    }
    std::unique_ptr<testing_support::LoopbackServer> server;
    if (gUrl.empty()) {
        server = MakeServer(gSize);
        gUrl = server->Url("/blob");
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::AddCustomContext("url", gUrl);
    benchmark::AddCustomContext("bytes", std::to_string(gSize));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
