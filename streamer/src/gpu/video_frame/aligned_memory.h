#pragma once

// Heap memory with a chosen alignment, released by AlignedFree.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace orvo::streamer {

inline void* alignedMalloc(size_t size, size_t alignment) {
  const size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

struct AlignedFreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};

template <typename T>
using AlignedBuffer = std::unique_ptr<T, AlignedFreeDeleter>;

}  // namespace orvo::streamer
