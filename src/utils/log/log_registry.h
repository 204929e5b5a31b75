#pragma once

// The process-wide logging state behind utils::LogLine: one spdlog logger
// per tag over a shared list of sinks, the line prefix
// "[%H:%M:%S.%e %L %t] " with the kernel thread id in hex, and the minimum
// level. Until a program starts its log file (log_init.h) lines go to
// stderr.
//
// Threading: every function here may be called from any thread. One logging
// lock guards the registry; it is held for a logger lookup and while logging
// starts or stops, never while a line is written to its sinks.

#include <cstdint>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace utils {

// Stores the minimum level and applies it to every existing logger.
void setLogLevel(int32_t level);
int32_t getLogLevel();

// The id as "{:6x}": lower-case hex, right-aligned in six columns.
std::string formatThreadIdHex(uint64_t threadId);
// "Release".
std::string buildConfigName();
// UTF-8 of the text; "unknown" when it is empty or cannot be converted.
std::string wideToUtf8OrUnknown(const std::wstring& text);

namespace detail {

// The logger of `tag` (null counts as ""), made on first use; null when
// logging is shut down or no sink could be made.
std::shared_ptr<spdlog::logger> loggerForTag(const char* tag);

// The line pattern every logger puts on its sinks.
inline constexpr const char* kLogLinePattern = "[%H:%M:%S.%e %L %t] %v";

// Puts logging back to its first state (lines to a fresh stderr sink,
// level info) so that tests in one process do not see each other's set-up.
void resetLoggingForTesting();

}  // namespace detail
}  // namespace utils
