#pragma once

// Crash reporting: the thin layer every program (orvo, orvo_server,
// orvo_healthd, orvo-cli) calls instead of the crash-report SDK. init checks
// the options, makes the database directory exist (created 0700, walked
// without following links; as root every level must be root-owned and not
// group/other-writable) and proves it writable, checks the handler program,
// then starts the SDK with tags, user and attachments.
//
// Threading: every function may be called from any thread; one process-wide
// mutex serialises them, including the SDK calls they make (flush holds it
// up to its time-out). Log lines use the tag "CrashReport".

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shared::crash_reporting {

struct CrashReportingOptions {
    std::string dsn;
    std::string release;
    std::string environment;
    std::filesystem::path handlerPath;
    std::filesystem::path databasePath;  // must be absolute
    std::vector<std::filesystem::path> attachments;
    std::map<std::string, std::string> tags;
    std::optional<std::string> userId;
    bool debug = false;
};

// Adds a log file and its ten rotated names ("name.1.ext" ... "name.10.ext")
// to the report's attachments.
void addLogAttachments(CrashReportingOptions& options, const std::filesystem::path& logFile);

enum class CrashEventLevel : std::uint32_t { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };

struct CrashEvent {
    std::uint32_t level = static_cast<std::uint32_t>(CrashEventLevel::Info);
    std::string logger;  // "custom" when empty
    std::string message;
    std::map<std::string, std::string> tags;
    std::map<std::string, std::string> extras;
};

enum class InitResult : std::int32_t { Started = 0, AlreadyStarted = 1, Failed = 2 };

InitResult init(const CrashReportingOptions& options);
void close();
bool isInitialized();
void setTag(const std::string& key, const std::string& value);
// An absent or empty id removes the user.
void setUser(const std::optional<std::string>& userId);
// The event id, or nothing when not captured.
std::optional<std::string> capture(const CrashEvent& event);
bool flush(std::uint64_t timeoutMs);

// "crashpad_handler" in the running program's directory (the bare name when
// that is unknown).
std::filesystem::path defaultHandlerPath();
// The crash-report endpoint: the built-in one unless replaced with setDsn.
std::string defaultDsn();
// Replaces the endpoint returned by defaultDsn (an empty text restores the
// built-in one). Call before init.
void setDsn(const std::string& dsn);

// The SDK's level (-1 debug ... 3 fatal) and message: errors and warnings
// become rate-limited lines without the message text.
void sdkLogCallback(std::int32_t sdkLevel, const char* message);

namespace detail {
// Creates and checks the database directory and writes the probe file.
bool prepareDatabaseDirectory(const std::filesystem::path& path);
// An existing regular file.
bool isUsableHandler(const std::filesystem::path& path);
}  // namespace detail

}  // namespace shared::crash_reporting
