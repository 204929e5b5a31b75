#pragma once

// Waiting helpers of the demo's steps: each blocks the calling thread (never
// the GUI thread) until a condition holds or a reply came, with a limit.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace session_demo {

// Polls `condition` every `interval` until it holds or `limit` passes.
inline bool pollFor(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// A business API reply: `send` issues the request with the callback given.
template <typename Record>
std::optional<Record> waitReply(const std::function<void(std::function<void(const Record&)>)>& send,
                                std::chrono::milliseconds limit) {
    auto promise = std::make_shared<std::promise<Record>>();
    std::future<Record> future = promise->get_future();
    send([promise](const Record& record) { promise->set_value(record); });
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace session_demo
