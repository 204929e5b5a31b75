// Post-to-run latency: one task posted and the poster waiting until it has
// run, so each iteration is the hand-over to a sleeping worker and back.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "utils/thread_runtime/thread_pool.h"
#include "utils/thread_runtime/thread_runner.h"

namespace {

// The acquire load pairs with the release store in the posted task, so whatever the task wrote
// before setting the flag is visible once this returns.
void waitFor(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire)) std::this_thread::yield();
}

void BM_ThreadRunnerPostToRun(benchmark::State& state) {
    auto runner = utils::thread_runtime::createThreadRunner("bench");
    runner->start();
    for (auto _ : state) {
        // The task refers to this flag on the stack, so the iteration must not end before waitFor
        // has seen it set.
        std::atomic<bool> ran{false};
        runner->postTask([&ran] { ran.store(true, std::memory_order_release); });
        waitFor(ran);
    }
    runner->requestStop();
    runner->join();
}
// Real time is measured because the work runs on another thread, which the poster's CPU time would
// not include.
BENCHMARK(BM_ThreadRunnerPostToRun)->UseRealTime();

void BM_ThreadPoolPostToRun(benchmark::State& state) {
    utils::ThreadPool pool;
    for (auto _ : state) {
        std::atomic<bool> ran{false};
        pool.post([&ran] { ran.store(true, std::memory_order_release); });
        waitFor(ran);
    }
}
BENCHMARK(BM_ThreadPoolPostToRun)->UseRealTime();

void BM_ThreadRunnerThroughput(benchmark::State& state) {
    auto runner = utils::thread_runtime::createThreadRunner("bench");
    runner->start();
    // Queued tasks refer to this counter, so the wait for the backlog must finish before the
    // function returns.
    std::atomic<int64_t> done{0};
    int64_t posted = 0;
    for (auto _ : state) {
        runner->postTask([&done] { done.fetch_add(1, std::memory_order_relaxed); });
        ++posted;
    }
    while (done.load() < posted) std::this_thread::yield();
    state.SetItemsProcessed(posted);
    runner->requestStop();
    runner->join();
}
BENCHMARK(BM_ThreadRunnerThroughput)->UseRealTime();

}  // namespace
