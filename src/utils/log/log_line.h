#pragma once

// Log statements. Every statement is one utils::LogLine: made at the
// statement with a level, an area tag and the source location, filled
// through <<, and written in one piece to the tag's logger when it goes out
// of scope. Use the macros at the bottom rather than LogLine directly:
//
//   ORVO_LOG_WARN(kTag) << "thread_task result=rejected runner=" << name;
//   ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "hot_path result=failed";
//   ORVO_LOG_LIMITED(utils::kLogInfo, kTag, 3) << "first few only";
//
// Message convention: an event word, then key=value fields.
//
// Threading: a line belongs to the thread that made it. The counters of the
// limited and counted forms are thread-local and belong to one statement.
// isLogEnabled reads an atomic and takes no lock.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace utils {

// spdlog's numbering; programs log at info, warn and error.
inline constexpr int32_t kLogTrace = 0;
inline constexpr int32_t kLogDebug = 1;
inline constexpr int32_t kLogInfo = 2;
inline constexpr int32_t kLogWarn = 3;
inline constexpr int32_t kLogError = 4;
inline constexpr int32_t kLogFatal = 5;
inline constexpr int32_t kLogOff = 6;

// True when `level` is at or above the current minimum level.
bool isLogEnabled(int32_t level);

// "trace" ... "off"; "unknown" for any other number.
const char* logLevelName(int32_t level);

namespace detail {
// 0..6 map to themselves, every other value to info (2).
int32_t toLoggerLevel(int32_t level);
}  // namespace detail

class LogLine {
public:
    LogLine(int32_t level, const char* tag, bool threadLimitReached);
    LogLine(int32_t level, const char* tag, uint32_t occurrence);
    LogLine(int32_t level, const char* tag, const char* sourceFile, int32_t sourceLine, bool threadLimitReached);
    LogLine(int32_t level, const char* tag, const char* sourceFile, int32_t sourceLine, uint32_t occurrence);
    ~LogLine();

    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    // The moved-from line writes nothing.
    LogLine(LogLine&& other) noexcept;
    LogLine& operator=(LogLine&&) = delete;

    template <typename T>
    LogLine& operator<<(const T& value) {
        if (enabled_) text_ << value;
        return *this;
    }
    // A null C string fails the stream, so the rest of the message is lost.
    LogLine& operator<<(const char* value);
    LogLine& operator<<(char* value) { return *this << static_cast<const char*>(value); }
    // Wide text is appended as UTF-8; text that cannot be converted adds nothing.
    LogLine& operator<<(const wchar_t* value);
    LogLine& operator<<(wchar_t* value) { return *this << static_cast<const wchar_t*>(value); }
    LogLine& operator<<(const std::wstring& value);
    LogLine& operator<<(std::wstring_view value);

private:
    void write();

    int32_t level_;
    const char* tag_;
    std::ostringstream text_;
    bool enabled_;
    bool threadLimitReached_ = false;
    uint32_t occurrence_ = 0;
    const char* sourceFile_ = nullptr;
    int32_t sourceLine_ = 0;
};

namespace detail {

// The message text of a line without the prefix (exposed for tests):
// tag ": " message [" [thread log limit reached; ...]"] [" [n=K]"] [" (@ file:line)"]
std::string composeLogMessage(const char* tag, std::string_view text, bool threadLimitReached,
                              uint32_t occurrence, const char* sourceFile, int32_t sourceLine);

// Decides one occurrence of a counted statement: bumps the counter and
// returns the occurrence number to print, or 0 when this one stays silent.
inline uint32_t nextCountedOccurrence(uint32_t& counter, uint32_t interval) {
    const uint32_t n = ++counter;
    return (n == 1 || (interval != 0 && n % interval == 0)) ? n : 0;
}

// What one occurrence of a limited statement does: stays silent once the
// thread wrote `limit` lines (or the level is off), else writes a line, the
// last one saying so.
inline constexpr uint32_t kSilentLimitedLine = 0;
inline constexpr uint32_t kLimitedLine = 1;
inline constexpr uint32_t kLastLimitedLine = 2;
inline uint32_t nextLimitedLine(uint32_t& counter, int32_t level, uint32_t limit) {
    if (!isLogEnabled(level) || counter >= limit) return kSilentLimitedLine;
    return ++counter == limit ? kLastLimitedLine : kLimitedLine;
}

}  // namespace detail
}  // namespace utils

// Each form is a switch with one case, not an if: the statement it starts
// may stand alone under the caller's own if, whose else stays the caller's
// (`if (failed) ORVO_LOG_WARN(kTag) << "x"; else ...`), with no ambiguous
// else for a compiler to warn of.

// Plain statement: arguments are evaluated only when the level is enabled.
#define ORVO_LOG(level, tag)                                  \
    switch (static_cast<int>(::utils::isLogEnabled(level)))   \
    case 1:                                                   \
        ::utils::LogLine((level), (tag), __FILE__, __LINE__, false)

#define ORVO_LOG_INFO(tag) ORVO_LOG(::utils::kLogInfo, tag)
#define ORVO_LOG_WARN(tag) ORVO_LOG(::utils::kLogWarn, tag)
#define ORVO_LOG_ERROR(tag) ORVO_LOG(::utils::kLogError, tag)

// At most `limit` lines per thread; the last one carries a suffix saying so.
// Each expansion owns its counter (a distinct lambda holds it).
#define ORVO_LOG_LIMITED(level, tag, limit)                                                             \
    switch (const uint32_t orvoLogLimited_ = ::utils::detail::nextLimitedLine(                          \
                []() -> uint32_t& {                                                                     \
                    static thread_local uint32_t counter = 0;                                           \
                    return counter;                                                                     \
                }(),                                                                                    \
                (level), static_cast<uint32_t>(limit));                                                 \
            orvoLogLimited_)                                                                            \
    case ::utils::detail::kLimitedLine:                                                                 \
    case ::utils::detail::kLastLimitedLine:                                                             \
        ::utils::LogLine((level), (tag), __FILE__, __LINE__, orvoLogLimited_ == ::utils::detail::kLastLimitedLine)

// Counted: written on the 1st and every `interval`-th occurrence per thread,
// with " [n=count]". Occurrences at a disabled level are not counted.
#define ORVO_LOG_EVERY(level, tag, interval)                                                            \
    switch (const uint32_t orvoLogOccurrence_ =                                                         \
                ::utils::isLogEnabled(level) ? ::utils::detail::nextCountedOccurrence(                  \
                                                   []() -> uint32_t& {                                  \
                                                       static thread_local uint32_t counter = 0;        \
                                                       return counter;                                  \
                                                   }(),                                                 \
                                                   static_cast<uint32_t>(interval))                     \
                                             : 0;                                                       \
            static_cast<int>(orvoLogOccurrence_ != 0))                                                  \
    case 1:                                                                                             \
        ::utils::LogLine((level), (tag), __FILE__, __LINE__, orvoLogOccurrence_)
