#pragma once

// Shared bookkeeping of the fake libva's source files (not for tests).

#include <cstdint>

extern "C" {
// Next object id; configs, surfaces, contexts, buffers and images share one
// sequence so no two objects of a process ever carry the same id.
uint32_t fake_va_next_id();
// Frees the images still alive; part of fake_va_reset().
void fake_va_drop_images();
}
