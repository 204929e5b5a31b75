#pragma once

// The analytics client's own logger (never the system's log files). Output 1
// writes "[time] [ZTally] <tag> LEVEL: args..." lines to standard output, 2
// hands the same line to `line_callback`, 3 hands only the joined arguments
// to `text_callback` (never DEBUG); any other output writes nothing.
//
// Threading: Log runs on the calling thread without a lock; the fields are set
// before the client starts its threads and only read afterwards.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace ztally {

inline constexpr std::int32_t kLogDebug = 0;
inline constexpr std::int32_t kLogInfo = 1;
inline constexpr std::int32_t kLogWarning = 2;
inline constexpr std::int32_t kLogError = 3;

class Logger {
public:
    using Callback = std::function<void(std::int32_t level, const std::string& text)>;

    Logger(std::int32_t minLevel, std::int32_t output, std::string tag)
        : output(output), min_level(minLevel), tag(std::move(tag)) {}

    template <typename... Args>
    void Log(std::int32_t level, const Args&... args) const {
        if (level < min_level) return;
        if (output != 1 && output != 2 && output != 3) return;
        std::string text;
        bool first = true;
        ((appendSeparated(text, first, args)), ...);
        write(level, text);
    }

    static const char* LevelName(std::int32_t level);

    std::int32_t output;
    std::int32_t min_level;
    std::string tag;
    Callback line_callback;
    Callback text_callback;

private:
    template <typename T>
    static void appendSeparated(std::string& text, bool& first, const T& value) {
        if (!first) text += ' ';
        first = false;
        append(text, value);
    }
    static void append(std::string& text, const char* value);
    static void append(std::string& text, const std::string& value) { text += value; }
    static void append(std::string& text, std::int32_t value) { text += std::to_string(value); }
    static void append(std::string& text, std::int64_t value) { text += std::to_string(value); }
    static void append(std::string& text, std::uint64_t value) { text += std::to_string(value); }
    static void append(std::string& text, bool value) { text += value ? '1' : '0'; }
    static void append(std::string& text, std::thread::id value);

    void write(std::int32_t level, const std::string& args) const;
};

}  // namespace ztally
