#pragma once

// Per-day limits of usage reports. One ReportingConfig per side (0 the GUI
// client, any other value the server) holds the limits of events and page
// views, loaded from <root>/config/sensor/client/sensor_config.ini, and counts
// accepted reports in one INI file per day (<side>/<side>_reported_YYYYMMDD.ini).
// A day is a calendar day at UTC+8 whatever the machine's time zone, so
// counts start again at 16:00 UTC. <root> is the parent of the program's
// directory unless a test sets an override.
//
// Limits ("General" events, "AppViewLimit" pages):
//   event: absent or 2147483647 = free and not counted; N >= 1 = at most N a
//          day; 0 or negative = never.
//   page:  absent = never; -1 = free but counted; N >= 1 = at most N a day;
//          0 or other negatives = never.
//
// Threading: each object has one mutex; checks and setters may run on any
// thread. The root override and the clock are plain process-wide values: set
// them while no check runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace utils {
class IniSettingsFile;
}

namespace shared::reporting {

using LimitMap = std::map<std::string, std::int32_t>;

class ReportingConfig {
public:
    explicit ReportingConfig(std::int32_t side);
    ~ReportingConfig();
    ReportingConfig(const ReportingConfig&) = delete;
    ReportingConfig& operator=(const ReportingConfig&) = delete;

    // Replace the limits when the text is a valid limit object; the client
    // side also writes them to the limits file.
    void setEventLimits(std::string_view json);
    void setPageViewLimits(std::string_view json);
    // True when a report of that name may be made now; with `count` an
    // accepted report is counted in the day's file.
    bool checkEventLimit(std::string_view name, bool count);
    bool checkPageViewLimit(std::string_view name, bool count);
    // Forgets everything loaded and loads the limits file again.
    void reload();

    std::int32_t side() const { return side_; }
    LimitMap eventLimits() const;
    LimitMap pageViewLimits() const;

private:
    void ensureDirectory();
    void loadConfigFile();
    void readLimitSection(const std::string& section, LimitMap& limits);
    void selectDayFile();
    void persistLimits(const std::string& section, const LimitMap& current, const LimitMap& next);
    void setLimits(std::string_view json, const char* section, LimitMap& target);

    const std::int32_t side_;
    mutable std::mutex mutex_;
    LimitMap eventLimits_;
    LimitMap pageViewLimits_;
    std::filesystem::path directory_;
    std::string dayFileName_;
    std::unique_ptr<utils::IniSettingsFile> configFile_;
    std::unique_ptr<utils::IniSettingsFile> dayFile_;
};

// The process-wide configuration of side 0 (side 0) or side 1 (any other
// value); both are created together on the first call.
std::unique_ptr<ReportingConfig>& reportingConfigFor(int side);

void setEventLimits(std::unique_ptr<ReportingConfig>& config, std::string_view json);
void setPageViewLimits(std::unique_ptr<ReportingConfig>& config, std::string_view json);
bool checkEventLimit(std::unique_ptr<ReportingConfig>& config, std::string_view name, bool count);
bool checkPageViewLimit(std::unique_ptr<ReportingConfig>& config, std::string_view name, bool count);

// A JSON object of name -> limit: integers keep their low 32 bits, strings
// must hold a whole int32 decimal (leading blanks and a sign allowed); other
// members are skipped with a warning. No value when the text is not an object.
std::optional<LimitMap> parseLimitJson(std::string_view json);

// <root>/config/sensor; no value when the program's directory is unknown.
std::optional<std::filesystem::path> resolveReportingConfigDirectory();
// Removes count files of days before today (regular files with one link,
// names matched exactly) from <directory>/client and <directory>/server; the
// walk to the directory follows no symbolic link.
void removeOldReportedFilesInDirectory(const std::filesystem::path& directory);
void removeOldReportedFiles(const std::filesystem::path& root);
void cleanupReportedFiles();

// "YYYYMMDD" of the calendar date at UTC+8.
std::string reportingDayKey(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point reportingNow();

namespace testing {
void setReportingConfigRoot(const std::filesystem::path& root);
void clearReportingConfigRoot();
void reloadReportingConfigs();
void setReportingClock(std::function<std::chrono::system_clock::time_point()> clock);
void clearReportingClock();
}  // namespace testing

}  // namespace shared::reporting
