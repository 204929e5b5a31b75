#pragma once

// Due times of delayed work and deadlines. The steady clock counts nanoseconds in 64 bits,
// so a delay of more than about 292 years does not fit: plain addition would
// wrap into the past and make the work due at once. These helpers saturate
// instead, at the clock's last time point, which never comes due.
//
// Pure functions; any thread.

#include <chrono>
#include <cstdint>
#include <limits>

namespace utils::thread_runtime::detail {

// `now` plus a non-negative `delay` (milliseconds, seconds ...), or
// TimePoint::max() when the sum does not fit.
template <typename TimePoint, typename Rep, typename Period>
TimePoint dueAfter(TimePoint now, std::chrono::duration<Rep, Period> delay) {
    using Delay = std::chrono::duration<Rep, Period>;
    const auto room = std::chrono::duration_cast<Delay>(TimePoint::max() - now);
    if (delay >= room) return TimePoint::max();
    return now + std::chrono::duration_cast<typename TimePoint::duration>(delay);
}

// The same on plain nanosecond counts: `nowNs` plus a non-negative `delayMs`
// in milliseconds, or the largest count when the sum does not fit.
inline std::int64_t dueAfterNs(std::int64_t nowNs, std::int64_t delayMs) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kNsPerMs = 1'000'000;
    if (delayMs > (kMax - nowNs) / kNsPerMs) return kMax;
    return nowNs + delayMs * kNsPerMs;
}

}  // namespace utils::thread_runtime::detail
