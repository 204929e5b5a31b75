#include "shared/reporting/analytics_client/ztally_timer.h"

#include <chrono>

namespace ztally {

void Timer::SetInterval(std::function<void()> function, std::uint32_t intervalMs) {
    thread_ = std::make_shared<std::thread>([this, function = std::move(function), intervalMs] {
        for (;;) {
            if (intervalMs != 0) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return !running.load(); });
            }
            if (!running.load()) return;
            function();
        }
    });
}

void Timer::Stop() {
    {
        std::lock_guard lock(mutex_);
        running = false;
    }
    wake_.notify_all();
    if (thread_ && thread_->joinable()) {
        try {
            thread_->join();
        } catch (...) {
        }
    }
    thread_.reset();
}

}  // namespace ztally
