#pragma once

// Waits of orvo-cli that the environment may shorten, never lengthen: the
// tests reach a give-up or a retry's end without waiting it out.

#include <chrono>

namespace cli {

// `longest`, or the whole number of milliseconds in the environment variable
// `name` when it holds one below it; anything else there keeps `longest`.
std::chrono::milliseconds waitShortenedBy(const char* name, std::chrono::milliseconds longest);

}  // namespace cli
