/*
 * Checks how other threads and the main thread work together through MainQueue and cancellation
 * tokens. Jobs may be posted from any thread but run on the one that calls Drain, which returns
 * how many it ran. A token's flag can be polled from a worker, while its callbacks run on Cancel
 * for as long as their registration is held.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "engine/async/cancellation.h"
#include "engine/async/main_queue.h"
#include "engine/core/clock.h"
#include "engine/core/frame_loop.h"

namespace {

TEST(MainQueue, JobsPostedFromManyThreadsAllRunOnTheDrainingThreadInPostOrderPerThread) {
    engine::MainQueue queue;
    constexpr int kThreads = 4;
    constexpr int kJobs = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    auto mainId = std::this_thread::get_id();
    std::atomic<bool> wrongThread{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kJobs; ++i) {
                queue.Post([&, w, i] {
                    if (std::this_thread::get_id() != mainId) {
                        wrongThread = true;
                    }
                    // No lock is needed, since only the draining thread runs this. Each worker has
                    // its own list because order is promised per thread, not between threads.
                    seen[w].push_back(i);
                });
            }
        });
    }
    size_t ran = 0;
    while (ran < size_t(kThreads * kJobs)) {
        queue.WaitForWork(std::chrono::milliseconds(100));
        // One drain may catch only some of the jobs, so the loop counts up to 4 * 2000 = 8000.
        ran += queue.Drain();
    }
    for (auto& t : workers) {
        t.join();
    }
    EXPECT_FALSE(wrongThread);
    for (auto& list : seen) {
        ASSERT_EQ(list.size(), size_t(kJobs));
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
}

TEST(MainQueue, AJobPostedWhileDrainingRunsInTheSameDrain) {
    engine::MainQueue queue;
    int order = 0;
    queue.Post([&] { queue.Post([&] { order = 2; }); });
    EXPECT_EQ(queue.Drain(), 2u);
    EXPECT_EQ(order, 2);
}

TEST(Cancellation, TheFlagIsVisibleFromWorkersAndDisposedRegistrationsNeverRun) {
    engine::CancellationSource cts;
    auto token = cts.Token();
    int calls = 0;
    auto kept = token.Register([&] { ++calls; });
    {
        // This registration ends with the block, before Cancel; had it stayed active, `calls`
        // would reach 101.
        auto dropped = token.Register([&] { calls += 100; });
    }
    std::atomic<bool> sawIt{false};
    std::thread worker([&] {
        while (!token.IsCancellationRequested()) {
            std::this_thread::yield();
        }
        sawIt = true;
    });
    cts.Cancel();
    // The second call must not run the callback again.
    cts.Cancel();
    worker.join();
    EXPECT_TRUE(sawIt);
    EXPECT_EQ(calls, 1);
    int late = 0;
    auto after = token.Register([&] { ++late; });
    EXPECT_EQ(late, 1) << "registering on a cancelled token runs the callback at once";
}

}  // namespace
