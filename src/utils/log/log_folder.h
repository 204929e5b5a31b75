#pragma once

// Where a program keeps its logs and the facts that open every log.
//
// Log root: $ZRB_LOG_ROOT when set (it must be absolute), else "log" beside
// the executable's folder (oneLevelUp) or inside it. Every function here is
// stateless and may run on any thread.

#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/log/log_init.h"

struct utsname;

namespace spdlog::sinks {
class sink;
}

namespace utils {

// The program's folder under the log root, created. Empty when the name is
// not a safe file name or the folder cannot be made safely (as root every
// directory on the way must be root-owned and not group/other-writable
// unless sticky).
std::filesystem::path getLogBaseFolder(std::string_view folderName, bool oneLevelUp);

namespace detail {

// YYYYMMDDhhmmssmmm_pid in local time.
std::wstring makeLogSessionId();
// The stem of the executable; "process" when unknown.
std::string currentProcessName();
// The target of /proc/self/exe; empty when it cannot be read.
std::filesystem::path currentExecutablePath();

// The key=value block that opens every log (lines joined by '\n', no
// trailing line feed).
std::string buildLogSessionHeader(const log::LogInitOptions& options, const std::string& processName,
                                  const std::filesystem::path& executablePath, const std::wstring& sessionId,
                                  const std::wstring& logFileName, bool fileSinkActive);

// The value of `key` in an os-release stream; empty when absent.
std::string readOsReleaseValue(std::istream& stream, const std::string& key);
// PRETTY_NAME of an os-release stream, else "NAME VERSION", else NAME, else
// the kernel's name from `system` (nullptr: "unknown").
std::string osVersion(std::istream& osRelease, const ::utsname* system);

// "YYYY-MM-DD hh:mm:ss.mmm +hhmm" of the current local time.
std::string formatLogStartTime();

// Extra sinks of the platform; none on Linux.
std::vector<std::shared_ptr<spdlog::sinks::sink>> makePlatformLogSinks(bool platformSinks);

}  // namespace detail
}  // namespace utils
