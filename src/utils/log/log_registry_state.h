#pragma once

// Private to the logging sources: the registry record shared by the logger
// lookup (log_registry.cpp) and the start and stop of file logging
// (log_init.cpp). Every field but the level is guarded by `lock`.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/fwd.h>

namespace utils::detail {

struct LogRegistry {
    std::mutex lock;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    std::wstring sessionId;
    std::wstring logFileName;
    std::wstring logFilePath;
    bool initialised = false;
    bool shutDown = false;
    bool fileSinkActive = false;
};

// Never destroyed: lines may still be written from other static
// destructors (the shared thread pool stops at exit and logs).
LogRegistry& logRegistry();

// Read without the lock by isLogEnabled.
std::atomic<int32_t>& minimumLogLevel();

// A pattern formatter with the line pattern and the hex thread-id flag.
std::unique_ptr<spdlog::formatter> makeLineFormatter();

}  // namespace utils::detail
