/*
 * Builds the text that identifies a log session: its id, its start time and a block of key=value
 * lines about the process and the system. buildLogSessionHeader gathers the facts and joins them
 * in a fixed order, with the smaller functions supplying single values. Lookups that fail, such as
 * uname, leave a fallback like "unknown" so that the line is still there. The session id is made
 * separately and passed in, and the finished text is returned, not written.
 */
#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>

#include "utils/log/log_folder.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"
#include "utils/system/process_utils.h"

#ifndef ORVO_BINARY_VERSION
// Applies when the build passes no version of its own.
#define ORVO_BINARY_VERSION "0.0.0.0"
#endif

namespace utils::detail {
namespace {

// A time since the epoch, split so that milliseconds is within 0 to 999, also for times before the
// epoch.
struct WallClock {
    int64_t seconds;
    int64_t milliseconds;
};

WallClock readWallClock() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    int64_t seconds = ms / 1000;
    int64_t millis = ms % 1000;
    // Division truncates towards zero, so a time before the epoch leaves a negative remainder. For
    // -1500 ms the split is -1 and -500, which becomes -2 seconds and 500 milliseconds.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    return {seconds, millis};
}

const char* flag(bool value) { return value ? "1" : "0"; }

}  // namespace

// Tries PRETTY_NAME, then NAME with VERSION appended if there is one, then the system name from
// uname, and last "unknown". NAME=Foo with VERSION=12 gives "Foo 12"; a VERSION without a NAME is
// not used. The system pointer may be null.
std::string osVersion(std::istream& osRelease, const utsname* system) {
    std::string value = readOsReleaseValue(osRelease, "PRETTY_NAME");
    if (value.empty()) {
        value = readOsReleaseValue(osRelease, "NAME");
        const std::string version = readOsReleaseValue(osRelease, "VERSION");
        if (!value.empty() && !version.empty()) value += " " + version;
    }
    if (value.empty()) value = system ? system->sysname : "unknown";
    return value;
}

namespace {

std::string libstdcppVersion() {
#if defined(_GLIBCXX_RELEASE) && defined(__GLIBCXX__)
    // Both macros are fixed at compile time, so this tells which headers the program was built
    // with, not which library is loaded.
    return std::to_string(_GLIBCXX_RELEASE) + " (headers " + std::to_string(__GLIBCXX__) + ")";
#else
    return "unknown";
#endif
}

}  // namespace

// The id is 17 digits of local time down to the millisecond, an underscore and the process id. Two
// calls in one process within the same millisecond give the same id.
std::wstring makeLogSessionId() {
    const WallClock now = readWallClock();
    const long pid = static_cast<long>(::getpid());
    std::tm local{};
    wchar_t buffer[64];
    int written = -1;
    if (utils::toLocalTm(now.seconds, local)) {
        // swprintf takes its limit in wide characters, not bytes, and returns a negative value
        // when the text does not fit.
        written = std::swprintf(buffer, 64, L"%04d%02d%02d%02d%02d%02d%03lld_%ld", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                static_cast<long long>(now.milliseconds), pid);
    }
    // Reached when the local time is not available as well as when formatting fails, since written
    // starts at -1. The fallback keeps the 17 digits and the process id.
    if (written <= 0) return L"19700101000000000_" + std::to_wstring(pid);
    return std::wstring(buffer, static_cast<size_t>(written));
}

std::string formatLogStartTime() {
    const WallClock now = readWallClock();
    std::tm local{};
    // The fallback has the same layout as a real time, with milliseconds and a zone offset.
    if (!utils::toLocalTm(now.seconds, local)) return "1970-01-01 00:00:00.000 +0000";
    char buffer[64];
    const int written = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03lld",
                                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                      local.tm_min, local.tm_sec, static_cast<long long>(now.milliseconds));
    if (written <= 0) return "1970-01-01 00:00:00.000 +0000";
    std::string text(buffer, static_cast<size_t>(written));
    // The zone's own offset (tm_gmtoff) is right in summer time too, unlike
    // the difference of two mktime() results, which mixes DST flags.
    const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    // The sign is printed separately, so hours and minutes are taken from the absolute value: -210
    // minutes gives 3 and 30, printed as -0330. The remainder keeps the hours to two digits.
    const int magnitude = std::abs(offsetMinutes) % (100 * 60);
    char offset[16];
    std::snprintf(offset, sizeof(offset), " %c%02d%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text + offset;
}

// Returns the value of the first line whose name equals the key, or an empty string if there is
// none or the stream cannot be read. Each call starts from the beginning, so one stream can serve
// several lookups.
std::string readOsReleaseValue(std::istream& stream, const std::string& key) {
    // A search that ran to the end leaves the stream in a failed state, in which seekg would do
    // nothing. Without this, looking up NAME after a missing PRETTY_NAME would find nothing.
    stream.clear();
    stream.seekg(0);
    std::string line;
    while (std::getline(stream, line)) {
        const size_t equals = line.find('=');
        if (line.empty() || equals == std::string::npos) continue;
        // The whole name before the equals sign has to match, so the key NAME does not pick up a
        // PRETTY_NAME line.
        if (line.compare(0, equals, key) != 0 || equals != key.size()) continue;
        std::string value = line.substr(equals + 1);
        // Removes one matching pair of quotes. The size check leaves a value that is a single
        // quote character as it is, and escapes inside the value are not decoded.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

std::string buildLogSessionHeader(const log::LogInitOptions& options, const std::string& processName,
                                  const std::filesystem::path& executablePath, const std::wstring& sessionId,
                                  const std::wstring& logFileName, bool fileSinkActive) {
    utsname system{};
    const bool haveUname = ::uname(&system) == 0;
    std::ifstream osRelease("/etc/os-release");

    std::error_code error;
    // The overload with an error code does not throw when the working directory cannot be read,
    // for example because it was deleted; the header then reports it as unavailable.
    const std::filesystem::path workingDirectory = std::filesystem::current_path(error);
    const bool workingAvailable = !error;
    const bool workingAbsolute = workingAvailable && workingDirectory.has_root_directory();
    // An empty log directory stands for the working directory, and both log_directory lines below
    // follow from this choice.
    const bool configured = !options.logDirectory.empty();

    // The executable and the log file appear by file name alone; for the directories the header
    // gives flags, not paths.
    const std::string image = executablePath.empty() ? "unknown" : executablePath.filename().string();
    std::string header;
    auto add = [&header](const std::string& line) {
        // The line break goes in front of each line but the first, so the header ends without one.
        if (!header.empty()) header += '\n';
        header += line;
    };
    add("==================== zrb log session start ====================");
    add("start_time=" + formatLogStartTime());
    add("process_name=" + processName);
    add("process_image=" + image);
    add(std::string("process_path_absolute=") + flag(!executablePath.empty() && executablePath.has_root_directory()));
    add("pid=" + std::to_string(::getpid()));
    // A short id keeps its padding here: 0x1f3a is written as two spaces and 1f3a after the equals
    // sign.
    add("thread_id=" + formatThreadIdHex(static_cast<uint64_t>(utils::currentThreadId())));
    add("session_id=" + wideToUtf8OrUnknown(sessionId));
    add(std::string("runtime_level=") + logLevelName(static_cast<int32_t>(options.level)));
    add("build_config=" + buildConfigName());
    add(std::string("binary_version=") + ORVO_BINARY_VERSION);
    // Null is passed when uname failed, so that osVersion does not take a name from the empty
    // structure.
    add("os_version=" + osVersion(osRelease, haveUname ? &system : nullptr));
    add(std::string("os_kernel=") + (haveUname ? system.release : "unknown"));
    add(std::string("os_arch=") + (haveUname ? system.machine : "unknown"));
    add(std::string("os_glibc=") + gnu_get_libc_version());
    add("os_libstdcpp=" + libstdcppVersion());
    add(std::string("log_target=") + (fileSinkActive ? "file" : "stderr"));
    add(std::string("working_directory_available=") + flag(workingAvailable));
    add(std::string("working_directory_absolute=") + flag(workingAbsolute));
    add(std::string("log_directory_source=") + (configured ? "configured" : "working_directory"));
    add(std::string("log_directory_absolute=") +
        flag(configured ? options.logDirectory.has_root_directory() : workingAbsolute));
    add("log_file_name=" + wideToUtf8OrUnknown(std::filesystem::path(logFileName).filename().wstring()));
    add(std::string(63, '='));
    return header;
}

// Adds no sinks on this platform, whatever the argument is.
std::vector<std::shared_ptr<spdlog::sinks::sink>> makePlatformLogSinks(bool) { return {}; }

}  // namespace utils::detail
