#pragma once
// Memory for picture pixels. Large blocks lie in System V shared memory
// segments, so that an X server on this machine can read and write the
// pixels in place (a grab copies the screen straight into the picture, a
// paint shows it straight from there); small ones, and any block when no
// segment can be made, come from the heap.
//
// Threading: all functions are thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zodizazuvov::media {

// The shared segment a block of pixels lies in.
struct SharedBlock {
    int shmId = -1;
    std::uint64_t serial = 0;  // never reused, unlike segment ids
    const std::uint8_t* base = nullptr;
    std::size_t bytes = 0;
};

// Blocks from this size on are shared.
inline constexpr std::size_t kSharedPixelBytes = 1u << 20;

void* allocatePixels(std::size_t bytes);
void freePixels(void* block, std::size_t bytes);
// The shared block that holds `address`; false for heap memory.
bool findSharedBlock(const void* address, SharedBlock& block);
// Whether the block of that serial is still allocated.
bool sharedBlockAlive(std::uint64_t serial);

template <typename T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocatePixels(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) { freePixels(block, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PixelAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const PixelAllocator<U>&) const {
        return false;
    }
};

using PixelBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

}  // namespace zodizazuvov::media
