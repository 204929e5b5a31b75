#pragma once

// A thread that calls one function every interval until stopped. The first
// call comes one interval after the start; an interval of 0 means no pause.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ztally {

class Timer {
public:
    Timer() = default;
    ~Timer() { Stop(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetInterval(std::function<void()> function, std::uint32_t intervalMs);
    // Clears the running flag, wakes the sleeping thread and joins it.
    void Stop();
    bool HasThread() const { return thread_ != nullptr; }

    std::atomic<bool> running{true};

private:
    std::shared_ptr<std::thread> thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace ztally
