#include "utils/thread_runtime/weak_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "utils/thread_runtime/thread_runner.h"

namespace {

using namespace std::chrono_literals;
using namespace utils::thread_runtime;

struct Counter : WeakCallbackOwner {
    int calls = 0;
};

// A subscriber whose callbacks read a member, as models and presenters do.
struct Subscriber : WeakCallbackOwner {
    ~Subscriber() {
        invalidateWeakCallbacks();
        state = "destroyed";
    }
    std::string state = "alive";
};

TEST(WeakCallbackTest, QueuedCallbackDiesWithItsOwner) {
    auto runner = createThreadRunner("weak");
    ASSERT_TRUE(runner->start());
    std::promise<void> release;
    auto gate = release.get_future().share();
    runner->postTask([gate] { gate.wait(); });

    auto gone = std::make_unique<Counter>();
    Counter kept;
    runner->postTask(gone->weakCallback([counter = gone.get()] { ++counter->calls; }));
    runner->postTask(kept.weakCallback([&kept] { ++kept.calls; }));
    gone.reset();
    release.set_value();
    EXPECT_TRUE(runner->requestStopAfterDraining(std::chrono::milliseconds::max()));
    runner->join();
    EXPECT_EQ(kept.calls, 1);
}

TEST(WeakCallbackTest, CallbackPassesArguments) {
    Counter owner;
    auto add = owner.weakCallback([&owner](int n, const std::string& s) { owner.calls += n + int(s.size()); });
    add(2, "abc");
    std::function<void(int, const std::string&)> stored = add;
    stored(1, "");
    EXPECT_EQ(owner.calls, 6);
}

TEST(WeakCallbackTest, DestructionOnAnotherThreadWaitsForRunningCall) {
    auto subscriber = std::make_unique<Subscriber>();
    std::latch entered(1);
    std::promise<void> release;
    std::string seen;
    auto callback = subscriber->weakCallback([&, s = subscriber.get()] {
        entered.count_down();
        release.get_future().wait();
        seen = s->state;
    });
    std::thread caller([&] { callback(); });
    entered.wait();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        subscriber.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(20ms);  // give the destroyer a chance to race ahead
    EXPECT_FALSE(destroyed.load());
    release.set_value();
    caller.join();
    destroyer.join();
    EXPECT_EQ(seen, "alive");
    EXPECT_TRUE(destroyed.load());
    callback();  // the owner is gone: nothing runs
}

TEST(WeakCallbackTest, CallbackMayDestroyItsOwner) {
    auto owner = std::make_unique<Counter>();
    bool after = false;
    auto callback = owner->weakCallback([&] {
        owner.reset();
        after = true;
    });
    callback();
    EXPECT_TRUE(after);
    EXPECT_EQ(owner, nullptr);
}

TEST(CallbackGuardTest, InvalidateAndRenew) {
    auto source = makeWeakCallbackSource();
    CallbackGuardPtr first = source->makeGuard();
    CallbackGuardPtr copy = first;
    EXPECT_TRUE(isGuardAlive(first));
    source->invalidate();
    EXPECT_FALSE(isGuardAlive(copy));
    CallbackGuardPtr bornDead = source->makeGuard();
    EXPECT_FALSE(bornDead->isAlive());
    source->renew();
    EXPECT_FALSE(bornDead->isAlive());
    CallbackGuardPtr between = source->makeGuard();
    EXPECT_TRUE(between->isAlive());
    source->renew();
    EXPECT_FALSE(between->isAlive());
    CallbackGuardPtr last = source->makeGuard();
    source.reset();
    EXPECT_FALSE(last->isAlive());
    EXPECT_FALSE(isGuardAlive(nullptr));
}

TEST(CallbackGuardTest, GuardedTaskChecksWhenItRuns) {
    auto source = makeWeakCallbackSource();
    int runs = 0;
    Task task = makeGuardedTask(source->makeGuard(), [&] { ++runs; });
    task();
    source->renew();
    task();
    makeGuardedTask(nullptr, [&] { ++runs; })();
    EXPECT_EQ(runs, 1);
    Task empty = makeGuardedTask(source->makeGuard(), nullptr);
    EXPECT_THROW(empty(), std::bad_function_call);
}

}  // namespace
