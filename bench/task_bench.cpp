// Tasks: the cost of awaiting. Each iteration works on 10,000 tasks; the time reported is per task.
//  - AwaitFinishedTasks: one coroutine awaits 10,000 tasks that have already finished (no suspension).
//  - AwaitSuspendedTasks: 10,000 leaf tasks wait for the next frame; 10,000 awaiter tasks each await one
//    of them. One frame resumes the leaves, each completion queues its awaiter's resumption, and the
//    same drain runs them: start, suspend, complete and resume through the main queue, per pair.
//  - FireDueTimers: 10,000 delays fall due in one frame, which fires them all; ...While10000Wait: the
//    same while 10,000 delays made earlier wait far in the future.
//  - FrameWithWaitingTimers: one frame while 10,000 delays wait far in the future (time per frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/app/engine.h"
#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "engine/core/clock.h"

namespace {

constexpr int kTasks = 10000;

engine::Task<int> Leaf(int i) {
    co_await engine::NextFrame{};
    co_return i;
}

engine::Task<int> AwaitOne(engine::Task<int> task) {
    int value = co_await task;
    co_return value + 1;
}

engine::Task<long> AwaitAll(const std::vector<engine::Task<int>>& tasks) {
    long sum = 0;
    for (const auto& task : tasks) {
        sum += co_await task;
    }
    co_return sum;
}

void BM_AwaitFinishedTasks(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    std::vector<engine::Task<int>> finished;
    for (int i = 0; i < kTasks; ++i) {
        finished.push_back(engine::Task<int>::FromResult(i));
    }
    for (auto _ : state) {
        auto all = AwaitAll(finished);
        if (!all.IsDone()) {
            state.SkipWithError("awaiting finished tasks suspended");
            break;
        }
        benchmark::DoNotOptimize(all.Result());
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_AwaitFinishedTasks)->Unit(benchmark::kMicrosecond);

void BM_AwaitSuspendedTasks(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    std::vector<engine::Task<int>> leaves;
    std::vector<engine::Task<int>> awaiters;
    leaves.reserve(kTasks);
    awaiters.reserve(kTasks);
    for (auto _ : state) {
        leaves.clear();
        awaiters.clear();
        for (int i = 0; i < kTasks; ++i) {
            leaves.push_back(Leaf(i));
            awaiters.push_back(AwaitOne(leaves.back()));
        }
        eng.Step();  // resumes every leaf; the drains resume every awaiter in the same frame
        if (!awaiters.back().IsDone() || awaiters.back().Result() != kTasks) {
            state.SkipWithError("awaiters did not complete within the frame");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_AwaitSuspendedTasks)->Unit(benchmark::kMicrosecond);

// `waiting` delays of an hour are made first, then 10,000 that fall due in the next frame.
void FireDueTimers(benchmark::State& state, int waiting) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    std::vector<engine::Task<void>> later;
    for (int i = 0; i < waiting; ++i) {
        later.push_back(engine::Delay(std::chrono::hours(1)));
    }
    std::vector<engine::Task<void>> delays;
    delays.reserve(kTasks);
    for (auto _ : state) {
        delays.clear();
        for (int i = 0; i < kTasks; ++i) {
            delays.push_back(engine::Delay(std::chrono::milliseconds(0)));
        }
        eng.Step();
        if (!delays.back().IsSucceeded() || (!later.empty() && later.front().IsDone())) {
            state.SkipWithError("the due delays did not fire within the frame, or a later one did");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
void BM_FireDueTimers(benchmark::State& state) {
    FireDueTimers(state, 0);
}
BENCHMARK(BM_FireDueTimers)->Unit(benchmark::kMicrosecond);
void BM_FireDueTimersWhile10000Wait(benchmark::State& state) {
    FireDueTimers(state, kTasks);
}
BENCHMARK(BM_FireDueTimersWhile10000Wait)->Unit(benchmark::kMicrosecond);

void BM_FrameWithWaitingTimers(benchmark::State& state) {
    engine::VirtualClock clock;
    engine::Engine eng(clock);
    std::vector<engine::Task<void>> delays;
    for (int i = 0; i < kTasks; ++i) {
        delays.push_back(engine::Delay(std::chrono::hours(1)));
    }
    eng.Step();
    for (auto _ : state) {
        eng.Step();
    }
    if (delays.front().IsDone()) {
        state.SkipWithError("a delay of an hour fired");
    }
}
BENCHMARK(BM_FrameWithWaitingTimers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
