/*
 * Checks the signal both with plain emissions on one thread and with threads that disconnect while
 * a slot is running. Listeners record what they receive, so a test connects them, emits by hand
 * and compares the recorded values. Descriptors are often rebuilt for a lookup or a disconnect,
 * which also tests that matching goes by owner and member. Where a call must be in progress, a
 * latch reports that the slot was entered and a promise holds it there. Threads are joined before
 * the signals and listeners they use go out of scope.
 */
#include "utils/thread_runtime/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Event {
    int value = 0;
};

using EventSignal = utils::Signal<const Event>;

struct Listener {
    std::vector<int> seen;
    const void* lastSender = nullptr;
    void onEvent(const Event& e) { seen.push_back(e.value); }
    // Stores the negated value, so the sign in seen tells which of the two methods was called: 5
    // arrives as -5 here.
    void onEventFrom(const void* sender, const Event& e) {
        lastSender = sender;
        seen.push_back(-e.value);
    }
    // Has the same pointer type as onEvent, so memberType is equal for both and only the
    // comparison of the member pointers can tell them apart.
    void other(const Event&) {}
};

auto slotOf(Listener* l) { return utils::makeSignalSlot<const Event>(l, &Listener::onEvent); }

TEST(SignalTest, ConnectEmitAndDisconnectMatchOwnerAndMember) {
    EventSignal signal;
    Listener a;
    Listener b;
    signal.connect(slotOf(&a));
    signal.connect(utils::makeSignalSlot<const Event>(&b, &Listener::onEventFrom));
    EXPECT_TRUE(signal.isConnected(slotOf(&a)));
    EXPECT_FALSE(signal.isConnected(utils::makeSignalSlot<const Event>(&a, &Listener::other)));
    // b is connected, but through onEventFrom, whose pointer type differs, so matches fails at
    // memberType.
    EXPECT_FALSE(signal.isConnected(slotOf(&b)));

    const Event e{5};
    int sender = 0;
    signal.emit(&sender, e);
    EXPECT_EQ(a.seen, std::vector<int>{5});
    EXPECT_EQ(b.seen, std::vector<int>{-5});
    EXPECT_EQ(b.lastSender, &sender);

    signal.disconnect(utils::makeSignalSlot<const Event>(&a, &Listener::other));  // matches nothing
    signal.disconnect(slotOf(&a));
    EXPECT_FALSE(signal.isConnected(slotOf(&a)));
    signal.emit(&sender, e);
    EXPECT_EQ(a.seen.size(), 1u);
}

TEST(SignalTest, DuplicateConnectionsAreRemovedOneAtATime) {
    EventSignal signal;
    Listener a;
    signal.connect(slotOf(&a));
    signal.connect(slotOf(&a));
    const Event e{1};
    signal.emit(nullptr, e);
    EXPECT_EQ(a.seen.size(), 2u);
    // Drops one of the two equal connections, so the next emission adds a single entry: 2 + 1 = 3.
    signal.disconnect(slotOf(&a));
    signal.emit(nullptr, e);
    EXPECT_EQ(a.seen.size(), 3u);
}

// Slots that change the connection list while an emission runs.
struct Mutator {
    EventSignal* signal = nullptr;
    Listener* late = nullptr;
    Listener* victim = nullptr;
    int calls = 0;
    void disconnectSelf(const Event&) {
        ++calls;
        // In WaitForCalls mode this runs inside a call of the very connection it removes; the
        // guard on this thread's chain lets disconnect return instead of waiting for itself.
        signal->disconnect(utils::makeSignalSlot<const Event>(this, &Mutator::disconnectSelf));
    }
    void connectLateAndDropVictim(const Event&) {
        signal->connect(slotOf(late));
        // The running emission still holds victim in its snapshot, but disconnect has cleared the
        // connected flag, so emit passes over it.
        signal->disconnect(slotOf(victim));
    }
};

TEST(SignalTest, ChangesDuringEmissionFollowTheSnapshotRules) {
    for (auto mode : {utils::SignalDisconnectMode::Immediate, utils::SignalDisconnectMode::WaitForCalls}) {
        EventSignal signal(mode);
        Listener late;
        Listener victim;
        Listener after;
        Mutator m{&signal, &late, &victim};
        signal.connect(utils::makeSignalSlot<const Event>(&m, &Mutator::disconnectSelf));
        signal.connect(utils::makeSignalSlot<const Event>(&m, &Mutator::connectLateAndDropVictim));
        signal.connect(slotOf(&victim));
        signal.connect(slotOf(&after));
        const Event e{3};
        signal.emit(nullptr, e);
        EXPECT_EQ(m.calls, 1);
        EXPECT_TRUE(late.seen.empty());    // connected during the emission
        EXPECT_TRUE(victim.seen.empty());  // removed by an earlier slot
        EXPECT_EQ(after.seen, std::vector<int>{3});
        signal.emit(nullptr, e);
        EXPECT_EQ(m.calls, 1);
        // The second emission connects late once more, but its snapshot holds only the first of
        // these connections, so 3 is recorded once.
        EXPECT_EQ(late.seen, std::vector<int>{3});
    }
}

struct BlockingListener {
    std::latch* entered = nullptr;
    std::shared_future<void> release;
    std::atomic<bool> finished{false};
    void onEvent(const Event&) {
        entered->count_down();
        release.wait();
        // Keeps the call running a little after the release, so that a disconnect returning too
        // early would probably find finished still false.
        std::this_thread::sleep_for(5ms);
        finished = true;
    }
};

TEST(SignalTest, WaitForCallsDisconnectWaitsForCallOnOtherThread) {
    EventSignal signal(utils::SignalDisconnectMode::WaitForCalls);
    std::latch entered(1);
    std::promise<void> release;
    BlockingListener listener{&entered, release.get_future().share()};
    auto slot = utils::makeSignalSlot<const Event>(&listener, &BlockingListener::onEvent);
    signal.connect(slot);
    std::thread emitter([&] {
        const Event e{1};
        signal.emit(nullptr, e);
    });
    // Without this wait, disconnect could run before the slot starts; emit would then skip the
    // slot and finished would stay false.
    entered.wait();
    // A separate thread has to set the promise, because this one blocks in disconnect until the
    // slot has returned.
    std::thread releaser([&] {
        std::this_thread::sleep_for(10ms);
        release.set_value();
    });
    signal.disconnect(slot);
    EXPECT_TRUE(listener.finished.load());
    emitter.join();
    releaser.join();
}

TEST(SignalTest, ImmediateDisconnectDoesNotWait) {
    EventSignal signal(utils::SignalDisconnectMode::Immediate);
    std::latch entered(1);
    std::promise<void> release;
    BlockingListener listener{&entered, release.get_future().share()};
    auto slot = utils::makeSignalSlot<const Event>(&listener, &BlockingListener::onEvent);
    signal.connect(slot);
    std::thread emitter([&] {
        const Event e{1};
        signal.emit(nullptr, e);
    });
    entered.wait();
    signal.disconnect(slot);  // would hang here if it waited
    // The slot cannot have finished yet: it is held by release, which is set only after this
    // check.
    EXPECT_FALSE(listener.finished.load());
    release.set_value();
    emitter.join();
}

TEST(SignalTest, ForwardingReemitsWithSameSender) {
    EventSignal a;
    EventSignal b;
    Listener first;
    Listener second;
    Listener onB;
    a.connect(slotOf(&first));
    a += a;  // into itself: nothing
    EXPECT_FALSE(a.isForwardingTo(a));
    a += b;
    a.connect(utils::makeSignalSlot<const Event>(&second, &Listener::onEventFrom));
    b.connect(utils::makeSignalSlot<const Event>(&onB, &Listener::onEventFrom));
    EXPECT_TRUE(a.isForwardingTo(b));
    EXPECT_FALSE(b.isForwardingTo(a));
    int sender = 0;
    const Event e{7};
    // The slots run in connection order on this thread: first, then the forwarding that emits on b
    // and reaches onB, then second. All have recorded the event when emit returns.
    a.emit(&sender, e);
    EXPECT_EQ(first.seen, std::vector<int>{7});
    EXPECT_EQ(onB.seen, std::vector<int>{-7});
    EXPECT_EQ(onB.lastSender, &sender);
    EXPECT_EQ(second.seen, std::vector<int>{-7});
}

// Only a forwarding connection counts as one: a member slot of an object whose
// first member is the target signal has the target's address as its owner.
TEST(SignalTest, AMemberSlotAtTheTargetsAddressIsNoForwarding) {
    struct Relay {
        EventSignal changed;
        std::vector<int> seen;
        void onEvent(const Event& e) { seen.push_back(e.value); }
    };
    EventSignal source;
    Relay relay;
    // The case is only tested if both addresses are equal, so the test stops here otherwise.
    ASSERT_EQ(static_cast<const void*>(&relay), static_cast<const void*>(&relay.changed));
    source.connect(utils::makeSignalSlot<const Event>(&relay, &Relay::onEvent));
    // The stored owner equals the target's address here, so the descriptor's kind alone makes the
    // answer false.
    EXPECT_FALSE(source.isForwardingTo(relay.changed));
    source += relay.changed;
    EXPECT_TRUE(source.isForwardingTo(relay.changed));
}

// A connection torn down on another thread while an emission runs is skipped;
// the slots after it still get every event.
TEST(SignalTest, ConcurrentDisconnectNeverCostsLaterSlotsAnEvent) {
    constexpr int kVictims = 64;
    for (int round = 0; round < 1000; ++round) {
        EventSignal signal(utils::SignalDisconnectMode::WaitForCalls);
        std::vector<Listener> victims(kVictims);
        Listener last;
        for (auto& v : victims) signal.connect(utils::makeSignalSlot<const Event>(&v, &Listener::other));
        signal.connect(slotOf(&last));
        std::atomic<bool> done{false};
        // Tears connections down while emit walks a snapshot that may still hold them, so enter()
        // can be refused in the middle of an emission; emit must then go on to the next slot and
        // not return.
        std::thread dropper([&] {
            for (auto& v : victims) signal.disconnect(utils::makeSignalSlot<const Event>(&v, &Listener::other));
            done = true;
        });
        const Event e{1};
        size_t emitted = 0;
        // Emits at least once even when the dropper finishes first; each pass must add exactly one
        // entry to last.seen.
        do {
            signal.emit(nullptr, e);
            ++emitted;
        } while (!done);
        // The join precedes the assertion because a failed ASSERT returns from the test, and
        // destroying a joinable thread ends the process.
        dropper.join();
        ASSERT_EQ(last.seen.size(), emitted) << "round " << round;
    }
}

struct Thrower {
    void onEvent(const Event&) { throw std::runtime_error("slot failed"); }
};

TEST(SignalTest, ThrowingSlotLeavesTrackerConsistent) {
    EventSignal signal(utils::SignalDisconnectMode::WaitForCalls);
    Thrower thrower;
    Listener after;
    auto slot = utils::makeSignalSlot<const Event>(&thrower, &Thrower::onEvent);
    signal.connect(slot);
    signal.connect(slotOf(&after));
    const Event e{1};
    // The exception leaves emit at once, so the later slot is not reached. Unwinding destroys the
    // call guard, whose leave() brings the count back to 0.
    EXPECT_THROW(signal.emit(nullptr, e), std::runtime_error);
    EXPECT_TRUE(after.seen.empty());
    signal.disconnect(slot);  // must not wait for a call that already unwound
    signal.emit(nullptr, e);
    EXPECT_EQ(after.seen, std::vector<int>{1});
}

TEST(SignalTest, SignalWithoutEventAndWithSeveralArguments) {
    struct Target {
        int calls = 0;
        std::string text;
        void ping() { ++calls; }
        // Callbacks get each argument as an lvalue reference; n is copied into the parameter,
        // while s stays bound to the emitter's string.
        void pair(int n, std::string& s) {
            calls += n;
            s += "!";
            text = s;
        }
    } target;
    utils::Signal<> ping;
    ping.connect(utils::makeSignalSlot<>(&target, &Target::ping));
    ping.emit(nullptr);
    utils::Signal<int, std::string> pair;
    pair.connect(utils::makeSignalSlot<int, std::string>(&target, &Target::pair));
    int n = 2;
    std::string s = "hi";
    pair.emit(nullptr, n, s);
    // One call of ping adds 1 and pair adds n = 2, which makes 3.
    EXPECT_EQ(target.calls, 3);
    EXPECT_EQ(s, "hi!");  // slots see the emitter's object by reference
}

}  // namespace
