#pragma once

// Starting and stopping file logging for a program. A program calls
// utils::initLog early, with its folder from utils::getLogBaseFolder
// (log_folder.h), and utils::shutdownLog as it ends:
//
//   utils::log::LogInitOptions options;
//   options.logDirectory = utils::getLogBaseFolder("server", true) / "log";
//   utils::initLog(options);
//
// After a successful start every line goes only to the encrypted rotating
// file "log_<session id>.slog" in that folder, which opens with the session
// header; when the file cannot be made, lines go to stderr. Old logs in the
// folder are pruned first (older than 8 days, then oldest beyond 50 MiB).
//
// Threading: all functions take the logging lock and may be called from
// any thread; initLog holds it while it prunes and opens the file.

#include <cstdint>
#include <filesystem>
#include <string>

namespace utils {
namespace log {

struct LogInitOptions {
    // Folder of the log files. Empty means the working directory, which is
    // then never pruned.
    std::filesystem::path logDirectory;
    // Name in the session header; empty means the executable's stem.
    std::string processName;
    uint32_t level = 2;
    uint64_t maxFileSize = 10 * 1024 * 1024;
    uint64_t maxFiles = 10;
    bool platformSinks = false;
};

}  // namespace log

void initLog(const log::LogInitOptions& options);
void shutdownLog();

std::wstring getLogSessionId();
// Empty when no file sink was set up.
std::wstring getLogFileName();
std::wstring getLogFilePath();
bool isLogFileActive();

}  // namespace utils
