#include "utils/log/log_line.h"

#include <spdlog/logger.h>

#include "utils/log/log_registry.h"
#include "utils/log/log_registry_state.h"
#include "utils/string/string_utils.h"

namespace utils {

bool isLogEnabled(int32_t level) {
    return level >= detail::minimumLogLevel().load(std::memory_order_relaxed);
}

const char* logLevelName(int32_t level) {
    static constexpr const char* kNames[] = {"trace", "debug", "info", "warn", "error", "fatal", "off"};
    return (level >= 0 && level <= 6) ? kNames[level] : "unknown";
}

namespace detail {

int32_t toLoggerLevel(int32_t level) { return (level >= 0 && level <= 6) ? level : kLogInfo; }

std::string composeLogMessage(const char* tag, std::string_view text, bool threadLimitReached,
                              uint32_t occurrence, const char* sourceFile, int32_t sourceLine) {
    static constexpr std::string_view kLimitSuffix = " [thread log limit reached; suppressed in current thread]";
    std::string message;
    message.reserve(text.size() + 96);
    message.append(tag ? tag : "");
    message.append(": ");
    message.append(text);
    if (threadLimitReached) message.append(kLimitSuffix);
    if (occurrence != 0) {
        message.append(" [n=");
        message.append(std::to_string(occurrence));
        message.push_back(']');
    }
    if (sourceFile) {
        std::string_view path(sourceFile);
        const size_t slash = path.find_last_of("/\\");
        const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!name.empty()) {
            message.append(" (@ ");
            message.append(name);
            message.push_back(':');
            message.append(std::to_string(sourceLine));
            message.push_back(')');
        }
    }
    return message;
}

}  // namespace detail

LogLine::LogLine(int32_t level, const char* tag, bool threadLimitReached)
    : level_(level), tag_(tag), enabled_(isLogEnabled(level)), threadLimitReached_(threadLimitReached) {}

LogLine::LogLine(int32_t level, const char* tag, uint32_t occurrence)
    : level_(level), tag_(tag), enabled_(isLogEnabled(level)), occurrence_(occurrence) {}

LogLine::LogLine(int32_t level, const char* tag, const char* sourceFile, int32_t sourceLine,
                 bool threadLimitReached)
    : level_(level),
      tag_(tag),
      enabled_(isLogEnabled(level)),
      threadLimitReached_(threadLimitReached),
      sourceFile_(sourceFile),
      sourceLine_(sourceLine) {}

LogLine::LogLine(int32_t level, const char* tag, const char* sourceFile, int32_t sourceLine, uint32_t occurrence)
    : level_(level),
      tag_(tag),
      enabled_(isLogEnabled(level)),
      occurrence_(occurrence),
      sourceFile_(sourceFile),
      sourceLine_(sourceLine) {}

LogLine::LogLine(LogLine&& other) noexcept
    : level_(other.level_),
      tag_(other.tag_),
      text_(std::move(other.text_)),
      enabled_(other.enabled_),
      threadLimitReached_(other.threadLimitReached_),
      occurrence_(other.occurrence_),
      sourceFile_(other.sourceFile_),
      sourceLine_(other.sourceLine_) {
    other.enabled_ = false;
}

LogLine::~LogLine() {
    if (!enabled_) return;
    try {
        write();
    } catch (...) {
        // A line must never take its statement down; sink errors are
        // reported by spdlog's own handler.
    }
}

LogLine& LogLine::operator<<(const char* value) {
    if (!enabled_) return *this;
    if (value == nullptr) {
        text_.setstate(std::ios_base::badbit);
    } else {
        text_ << value;
    }
    return *this;
}

LogLine& LogLine::operator<<(const wchar_t* value) {
    if (enabled_ && value != nullptr) *this << std::wstring_view(value);
    return *this;
}

LogLine& LogLine::operator<<(const std::wstring& value) { return *this << std::wstring_view(value); }

LogLine& LogLine::operator<<(std::wstring_view value) {
    if (enabled_) text_ << utils::string::wideToUtf8(value);
    return *this;
}

void LogLine::write() {
    const std::shared_ptr<spdlog::logger> logger = detail::loggerForTag(tag_);
    if (!logger) return;
    const std::string message =
        detail::composeLogMessage(tag_, text_.str(), threadLimitReached_, occurrence_, sourceFile_, sourceLine_);
    const auto level = static_cast<spdlog::level::level_enum>(detail::toLoggerLevel(level_));
    logger->log(level, "{}", message);
    if (level_ != kLogTrace) logger->flush();
}

}  // namespace utils
