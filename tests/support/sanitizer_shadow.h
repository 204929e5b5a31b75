#pragma once

// ORVO_SANITIZER_SHADOW is defined in builds under the address, thread or
// memory sanitizer, whose shadow memory reserves terabytes of address
// space: a test there cannot cap a process's address space.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVO_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVO_SANITIZER_SHADOW 1
#endif
#endif
