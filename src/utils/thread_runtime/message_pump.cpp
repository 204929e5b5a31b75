/*
 * Blocks the owner thread on a condition variable until a message arrives, a timer comes due or
 * the pump is detached. Work and quit messages share one first-in, first-out queue, so a quit
 * takes effect only after the work messages ahead of it. attach() must come before run(), and an
 * ownerThread_ of zero means detached. mutex_ guards all state and is released while the delegate
 * runs, so tasks can post from within a pass.
 */
#include "utils/thread_runtime/message_pump.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "utils/system/process_utils.h"

namespace utils::thread_runtime {
namespace {

enum Message : int { kWork = 0, kQuit = 1 };

class MessagePumpDefault final : public MessagePump {
public:
    bool attach(Delegate* delegate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate_ = delegate;
        ownerThread_ = static_cast<int>(utils::currentThreadId());
        messages_.clear();
        return true;
    }

    // Pending messages are dropped, quits included. A waiting run() sees the zero owner and
    // returns; one inside a pass returns when the pass ends.
    void detach() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ownerThread_ = 0;
            delegate_ = nullptr;
            messages_.clear();
        }
        wakeup_.notify_all();
    }

    void scheduleWork() override {
        bool attached = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            attached = ownerThread_ != 0;
            // Only the last message is compared: a second post after [work] adds nothing, but one
            // after [work, quit] gives [work, quit, work], leaving a wake-up for the next run.
            if (attached && (messages_.empty() || messages_.back() != kWork)) messages_.push_back(kWork);
        }
        if (attached) wakeup_.notify_one();
    }

    bool postQuit(int runId, int& error) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (runId == 0) {
                error = EINVAL;
                return false;
            }
            if (ownerThread_ == 0) {
                error = ENXIO;
                return false;
            }
            if (runId != ownerThread_) {
                error = EINVAL;
                return false;
            }
            messages_.push_back(kQuit);
        }
        wakeup_.notify_one();
        return true;
    }

    void run() override {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lock(mutex_);
        if (ownerThread_ == 0) return;
        // Start with a pass over the delegate's timers: a loop run again
        // after a quit would otherwise sleep through timers that are
        // already queued until some unrelated post wakes it.
        Clock::time_point next = Clock::now();
        for (;;) {
            const auto ready = [this] { return !messages_.empty() || ownerThread_ == 0; };
            if (next == Clock::time_point::max()) {
                wakeup_.wait(lock, ready);
            } else {
                wakeup_.wait_until(lock, next, ready);
            }
            if (ownerThread_ == 0) return;
            if (!messages_.empty()) {
                const int message = messages_.front();
                // Removed before the pass, so a post made during the pass queues a new message.
                messages_.pop_front();
                if (message == kQuit) return;
            } else if (Clock::now() < next) {
                continue;  // spurious wake-up before the timer
            }
            // Copied under the lock, because detach() may clear delegate_ while the pass runs
            // unlocked.
            Delegate* delegate = delegate_;
            lock.unlock();
            next = delegate->runReadyTasks();
            lock.lock();
            if (ownerThread_ == 0) return;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::deque<int> messages_;
    Delegate* delegate_ = nullptr;
    int ownerThread_ = 0;
};

}  // namespace

std::unique_ptr<MessagePump> createMessagePump() { return std::make_unique<MessagePumpDefault>(); }

}  // namespace utils::thread_runtime
