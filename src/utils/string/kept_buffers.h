#pragma once

// Buffers for large received payloads that keep their room from one message
// to the next. A callback that must copy the bytes it is handed (they are
// valid only during the call) copies into a kept buffer instead of a fresh
// allocation: glibc hands a freed buffer of a few hundred KiB back to the
// system, so a fresh one faults in all its pages again and freeing it unmaps
// them, which costs more than the copy itself on every large frame.
//
// Thread-safe: buffers are taken on one thread and given back on another.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace utils::string {

class KeptBuffers {
public:
    // Payloads below this are copied into fresh strings, which the allocator
    // serves from its own free lists.
    static constexpr std::size_t kWorthKeeping = 64 * 1024;
    // Kept at most: as many large messages as wait in a queue at once.
    static constexpr std::size_t kKept = 8;
    // A buffer that grew past this (for a rare message of many MiB) is freed:
    // kept, it would hold that room for good while serving small messages.
    static constexpr std::size_t kMostKeptCapacity = 4 * 1024 * 1024;

    // A copy of `bytes`, in a kept buffer when one is free and the bytes are large.
    std::string copy(std::string_view bytes);
    // Keeps a buffer given back after use (large ones up to kMostKeptCapacity,
    // up to kKept of them).
    void giveBack(std::string buffer);

private:
    std::mutex mutex_;
    std::vector<std::string> free_;
};

}  // namespace utils::string
