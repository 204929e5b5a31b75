/*
 * Creates, caches and resets the loggers that log lines are written through. Everything hangs on
 * one registry guarded by its lock, with the minimum level kept beside it in an atomic. The first
 * request for a tag builds a logger over the shared sinks, adding a stderr sink if there are none,
 * and later requests return the stored one. Level changes go to the atomic first and then to each
 * stored logger.
 */
#include "utils/log/log_registry.h"

#include <cstdio>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "utils/log/log_line.h"
#include "utils/log/log_registry_state.h"
#include "utils/string/string_utils.h"

namespace utils {
namespace detail {
namespace {

// Writes the kernel thread id spdlog recorded for the message as "{:6x}".
class HexThreadIdFormatter final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        fmt::format_to(std::back_inserter(dest), "{:6x}", static_cast<uint64_t>(msg.thread_id));
    }
    // spdlog clones a pattern formatter together with its custom flags, which gives each sink a
    // formatter of its own. This flag has no state, so a new object is a full copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<HexThreadIdFormatter>();
    }
};

// The cast relies on toLoggerLevel returning a value within spdlog's range of 0 to 6.
spdlog::level::level_enum loggerLevelFor(int32_t level) {
    return static_cast<spdlog::level::level_enum>(toLoggerLevel(level));
}

}  // namespace

LogRegistry& logRegistry() {
    static LogRegistry* registry = new LogRegistry();
    return *registry;
}

std::atomic<int32_t>& minimumLogLevel() {
    static std::atomic<int32_t> level{kLogInfo};
    return level;
}

std::unique_ptr<spdlog::formatter> makeLineFormatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // The flag must be added before the pattern is set, because spdlog resolves flags while it
    // compiles the pattern. In the other order %t would be the built-in decimal thread id.
    formatter->add_flag<HexThreadIdFormatter>('t').set_pattern(kLogLinePattern);
    return formatter;
}

std::shared_ptr<spdlog::logger> loggerForTag(const char* tag) {
    const std::string name = tag ? tag : "";
    LogRegistry& registry = logRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // This comes before the lookup, so after shutdown even a tag with a stored logger gets null.
    if (registry.shutDown) return nullptr;
    if (auto found = registry.loggers.find(name); found != registry.loggers.end()) return found->second;

    if (registry.sinks.empty()) {
        try {
            registry.sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        } catch (const std::exception&) {
            // The failure goes straight to stderr, since logging it would need the very sink that
            // could not be made.
            std::fputs("[log] create stderr sink failed: std_exception\n", stderr);
            // Marking logging as shut down makes later calls return null at once, without a new
            // attempt or a repeated message.
            registry.shutDown = true;
            return nullptr;
        } catch (...) {
            std::fputs("[log] create stderr sink failed: unknown exception\n", stderr);
            registry.shutDown = true;
            return nullptr;
        }
    }

    // The logger copies the list of sinks, so a sink added to the registry later does not reach
    // loggers that already exist.
    auto logger = std::make_shared<spdlog::logger>(name, registry.sinks.begin(), registry.sinks.end());
    // Sinks are shared by all loggers; putting the line pattern back on each
    // also undoes the bare pattern the session header leaves behind.
    auto formatter = makeLineFormatter();
    // set_formatter takes ownership, so every sink but the last gets a clone and the last takes
    // the original. With two sinks, index 0 is given the clone and index 1 the moved formatter.
    for (size_t i = 0; i < registry.sinks.size(); ++i) {
        if (i + 1 < registry.sinks.size()) {
            registry.sinks[i]->set_formatter(formatter->clone());
        } else {
            registry.sinks[i]->set_formatter(std::move(formatter));
        }
    }
    logger->set_level(loggerLevelFor(minimumLogLevel().load()));
    registry.loggers.emplace(name, logger);
    return logger;
}

void resetLoggingForTesting() {
    LogRegistry& registry = logRegistry();
    // Declared outside the locked block so that the old sinks and loggers are released after the
    // lock is.
    std::vector<std::shared_ptr<spdlog::sinks::sink>> oldSinks;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> oldLoggers;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        oldSinks.swap(registry.sinks);
        oldLoggers.swap(registry.loggers);
        registry.initialised = false;
        registry.shutDown = false;
        registry.fileSinkActive = false;
        registry.logFileName.clear();
        registry.logFilePath.clear();
        minimumLogLevel().store(kLogInfo);
    }
}

}  // namespace detail

void setLogLevel(int32_t level) {
    // Storing before locking closes a gap: a logger being made at the same time either reads the
    // new level or is already in the map when the loop below runs.
    detail::minimumLogLevel().store(level);
    detail::LogRegistry& registry = detail::logRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto& [tag, logger] : registry.loggers) logger->set_level(detail::loggerLevelFor(level));
}

int32_t getLogLevel() {
    detail::LogRegistry& registry = detail::logRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return detail::minimumLogLevel().load();
}

std::string formatThreadIdHex(uint64_t threadId) { return fmt::format("{:6x}", threadId); }

std::string buildConfigName() { return "Release"; }

std::string wideToUtf8OrUnknown(const std::wstring& text) {
    std::string out;
    if (text.empty() || !utils::string::wideToUtf8(text, out)) return "unknown";
    return out;
}

}  // namespace utils
