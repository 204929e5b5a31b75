/*
 * Copies bytes into strings and reuses large allocations through a mutex-guarded free list, which
 * giveBack fills up to a fixed count.
 */
#include "utils/string/kept_buffers.h"

namespace utils::string {

std::string KeptBuffers::copy(std::string_view bytes) {
    if (bytes.size() < kWorthKeeping) return std::string(bytes);
    std::string buffer;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    // Copies after the lock is released, so a long text does not hold up other threads.
    buffer.assign(bytes);
    return buffer;
}

void KeptBuffers::giveBack(std::string buffer) {
    if (buffer.capacity() < kWorthKeeping || buffer.capacity() > kMostKeptCapacity) return;
    std::lock_guard lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(buffer));
}

}  // namespace utils::string
