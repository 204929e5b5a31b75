#pragma once

// Spare buffers for the file ranges this side reads for the peer. A range
// answer is up to half a megabyte; taking a fresh one for every answer makes
// the allocator hand the pages back to the system after each send and fault
// them in again for the next read. Buffers handed back keep their capacity
// and serve the next reads; at most kMaxSpare are kept.
//
// Threading: take() and give() may run on any thread at once.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace client_core::clipboard {

class ReadBufferPool {
public:
    static constexpr size_t kMaxSpare = 4;

    // An empty buffer, with room left by an earlier read when one is spare.
    std::string take();
    // Keeps `buffer`'s storage for a later take() unless enough are spare.
    void give(std::string buffer);

private:
    std::mutex mutex_;
    std::vector<std::string> spare_;
};

}  // namespace client_core::clipboard
