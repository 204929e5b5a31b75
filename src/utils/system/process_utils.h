#pragma once

// Small process helpers: kernel thread id, calendar conversion, random
// UUIDs. Safe on any thread.

#include <cstdint>
#include <ctime>
#include <string>

namespace utils {

// The kernel thread id of the calling thread (gettid).
std::int64_t currentThreadId();

// localtime_r / gmtime_r of `seconds` since the epoch into `out`.
bool toLocalTm(std::int64_t seconds, std::tm& out);
bool toUtcTm(std::int64_t seconds, std::tm& out);

// A random version-4 UUID, 36 lower-case characters in groups 8-4-4-4-12;
// empty when the random generator fails.
std::wstring generateUuid();

}  // namespace utils
