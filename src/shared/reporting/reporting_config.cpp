/*
 * Decides whether an event or page view may still be reported today. Limits come from an INI file
 * or from JSON at run time; the day's counts live in a separate INI file per side, whose name
 * carries the date, so a new day starts with new counts. A check picks the day's file, compares
 * the stored count with the limit and, if asked, writes the count back, all under the instance's
 * mutex. The cleanup at the end deletes count files of earlier days and relies on the same day key
 * and naming scheme.
 */
#include "shared/reporting/reporting_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <ctime>

#include <nlohmann/json.hpp>

#include "platform/process_self.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/system/ini_settings_file.h"

namespace shared::reporting {
namespace {

constexpr const char* kTag = "Report.Config";
constexpr std::int32_t kNoLimit = INT32_MAX;
constexpr const char* kEventSection = "General";
constexpr const char* kPageSection = "AppViewLimit";

// When not empty, takes the place of the folder derived from the executable's location.
std::filesystem::path& rootOverride() {
    static std::filesystem::path root;
    return root;
}

// An empty function means the system clock; reportingNow() makes the choice on each call.
std::function<std::chrono::system_clock::time_point()>& clockSlot() {
    static std::function<std::chrono::system_clock::time_point()> clock;
    return clock;
}

const char* sideName(std::int32_t side) { return side == 0 ? "client" : "server"; }

// A whole int32 decimal: leading blanks and one sign, nothing after the digits.
std::optional<std::int32_t> parseLimitText(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    std::string_view rest(text.data() + pos, text.size() - pos);
    // One sign at most: from_chars takes a '-' itself, so none may follow '+'.
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        // Without this "+-5" would pass, since from_chars would read the remaining "-5".
        if (!rest.empty() && rest.front() == '-') return std::nullopt;
    }
    if (rest.empty()) return std::nullopt;
    // Parsed as int64 so that text beyond int32 is refused by the range check: "3000000000" gives
    // nothing. "5 " fails the end check, because from_chars stops at the blank.
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> limitFromJson(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // The low 32 bits, as the limit files of older installations expect.
        const auto bits = value.is_number_unsigned() ? value.get<std::uint64_t>()
                                                     : static_cast<std::uint64_t>(value.get<std::int64_t>());
        // A JSON number is wrapped, unlike text, which is refused when out of range: 4294967297
        // becomes 1 and 4294967295 becomes -1, which for a page view means unlimited.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    }
    if (value.is_string()) return parseLimitText(value.get<std::string>());
    return std::nullopt;
}

}  // namespace

// ---- ReportingConfig -------------------------------------------------------

ReportingConfig::ReportingConfig(std::int32_t side) : side_(side) { loadConfigFile(); }

ReportingConfig::~ReportingConfig() = default;

LimitMap ReportingConfig::eventLimits() const {
    std::lock_guard lock(mutex_);
    return eventLimits_;
}

LimitMap ReportingConfig::pageViewLimits() const {
    std::lock_guard lock(mutex_);
    return pageViewLimits_;
}

// Caches the first folder found. A failed lookup leaves the path empty, so the next call tries
// again.
void ReportingConfig::ensureDirectory() {
    if (!directory_.empty()) return;
    if (auto resolved = resolveReportingConfigDirectory()) directory_ = *resolved;
}

// Takes no lock: reload() already holds the mutex, and the constructor runs before the object is
// shared. An existing configFile_ counts as loaded, which is why reload() resets it first.
void ReportingConfig::loadConfigFile() {
    if (configFile_) return;
    ensureDirectory();
    if (directory_.empty()) return;
    // Both sides read the client's file; only the daily counts are kept per side.
    configFile_ = std::make_unique<utils::IniSettingsFile>(directory_ / "client" / "sensor_config.ini");
    readLimitSection(kEventSection, eventLimits_);
    readLimitSection(kPageSection, pageViewLimits_);
}

void ReportingConfig::readLimitSection(const std::string& section, LimitMap& limits) {
    if (!configFile_) return;
    for (const std::string& key : configFile_->listKeys(section)) {
        // A key without a usable integer gets the limit 0, which blocks that name; leaving the key
        // out would make an event unlimited.
        limits[key] = configFile_->getInt(section, key).value_or(0);
    }
}

// Called with the mutex held before each check, so a process running past midnight moves to the
// new day's file. For the client side on 5 January 2024 the name is
// "client_reported_20240105.ini". With no folder, dayFile_ stays null and the checks refuse.
void ReportingConfig::selectDayFile() {
    ensureDirectory();
    if (directory_.empty()) return;
    std::string name = std::string(sideName(side_)) + "_reported_" + reportingDayKey(reportingNow()) + ".ini";
    if (name == dayFileName_) return;
    dayFileName_ = name;
    dayFile_ = std::make_unique<utils::IniSettingsFile>(directory_ / sideName(side_) / name);
}

// Clears the cached folder and day file as well as the limits, so a changed root takes effect.
// Limits held only in memory are lost.
void ReportingConfig::reload() {
    std::lock_guard lock(mutex_);
    eventLimits_.clear();
    pageViewLimits_.clear();
    configFile_.reset();
    dayFile_.reset();
    directory_.clear();
    dayFileName_.clear();
    loadConfigFile();
}

// Makes the file section match the new map. With current {a:1, b:2} and next {b:3}, "a" is removed
// and "b" becomes 3; without the removal "a" would return at the next load.
void ReportingConfig::persistLimits(const std::string& section, const LimitMap& current, const LimitMap& next) {
    if (!configFile_) return;
    for (const auto& [key, value] : current) {
        if (!next.count(key)) configFile_->removeKey(section, key);
    }
    for (const auto& [key, value] : next) configFile_->setInt(section, key, value);
}

// Replaces the whole map instead of merging. Rejected JSON changes nothing, while "{}" clears the
// section's limits, after which events are unlimited and page views are refused. Parsing happens
// before the lock, so checks don't wait for it.
void ReportingConfig::setLimits(std::string_view json, const char* section, LimitMap& target) {
    std::optional<LimitMap> next = parseLimitJson(json);
    if (!next) return;
    std::lock_guard lock(mutex_);
    // Only the client side owns the limits file; the server keeps its
    // run-time limits in memory.
    if (side_ == 0) persistLimits(section, target, *next);
    // Must follow persistLimits, which needs the old map to find the keys to remove.
    target = std::move(*next);
}

void ReportingConfig::setEventLimits(std::string_view json) { setLimits(json, kEventSection, eventLimits_); }

void ReportingConfig::setPageViewLimits(std::string_view json) { setLimits(json, kPageSection, pageViewLimits_); }

// An event without a limit is allowed and not counted. With a limit of 3 and 2 used, the call is
// allowed and stores 3; the next one fails 3 < 3. When count is false the stored number stays as
// it is, so the call is a mere query.
bool ReportingConfig::checkEventLimit(std::string_view name, bool count) {
    std::lock_guard lock(mutex_);
    selectDayFile();
    if (!dayFile_) {
        ORVO_LOG_ERROR(kTag) << "reporting_limit_check result=failed type=event reason=settings_unavailable";
        return false;
    }
    const std::string key(name);
    auto it = eventLimits_.find(key);
    const std::int32_t limit = it == eventLimits_.end() ? kNoLimit : it->second;
    const std::int32_t used = dayFile_->getInt(kEventSection, key).value_or(0);
    const bool allowed = used < limit;
    if (limit != kNoLimit && count && allowed) dayFile_->setInt(kEventSection, key, used + 1);
    return allowed;
}

// Differs from the event check in two ways: a page without a limit is refused, because the missing
// limit reads as 0, and -1 means unlimited.
bool ReportingConfig::checkPageViewLimit(std::string_view name, bool count) {
    std::lock_guard lock(mutex_);
    selectDayFile();
    if (!dayFile_) {
        ORVO_LOG_ERROR(kTag) << "reporting_limit_check result=failed type=page_view reason=settings_unavailable";
        return false;
    }
    const std::string key(name);
    auto it = pageViewLimits_.find(key);
    const std::int32_t limit = it == pageViewLimits_.end() ? 0 : it->second;
    const std::int32_t used = dayFile_->getInt(kPageSection, key).value_or(0);
    const bool allowed = limit == -1 || used < limit;
    // An unlimited page is still counted; the count stops at the int32 maximum
    // instead of wrapping to a negative number.
    if (allowed && count) dayFile_->setInt(kPageSection, key, used == INT32_MAX ? used : used + 1);
    return allowed;
}

// ---- side instances --------------------------------------------------------

std::unique_ptr<ReportingConfig>& reportingConfigFor(int side) {
    struct Sides {
        std::unique_ptr<ReportingConfig> client = std::make_unique<ReportingConfig>(0);
        std::unique_ptr<ReportingConfig> server = std::make_unique<ReportingConfig>(1);
    };
    // Never destroyed: a program that exits without uninit joins the
    // reporting runner only when the runtime state goes away at exit, and the
    // runner may be inside a check of these configurations until then.
    static Sides& sides = *new Sides;
    // Any side other than 0 gets the server's instance. The reference is to the owning pointer
    // itself, so callers can find it empty; the functions below check for that.
    return side == 0 ? sides.client : sides.server;
}

void setEventLimits(std::unique_ptr<ReportingConfig>& config, std::string_view json) {
    if (config) config->setEventLimits(json);
}
void setPageViewLimits(std::unique_ptr<ReportingConfig>& config, std::string_view json) {
    if (config) config->setPageViewLimits(json);
}
// An empty pointer refuses the report, whereas the setters above ignore the call.
bool checkEventLimit(std::unique_ptr<ReportingConfig>& config, std::string_view name, bool count) {
    return config && config->checkEventLimit(name, count);
}
bool checkPageViewLimit(std::unique_ptr<ReportingConfig>& config, std::string_view name, bool count) {
    return config && config->checkPageViewLimit(name, count);
}

// Returns nothing when the text as a whole is unusable. A single bad entry is only skipped: {"a":
// 5, "b": "x"} gives {a: 5}, and since setLimits replaces the map, an earlier limit for "b" is
// gone.
std::optional<LimitMap> parseLimitJson(std::string_view json) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseValue(json, root, error)) {
        ORVO_LOG_WARN(kTag) << "reporting_config_parse result=failed reason=invalid_json";
        return std::nullopt;
    }
    if (!root.is_object()) {
        ORVO_LOG_WARN(kTag) << "reporting_config_parse result=failed reason=root_not_object";
        return std::nullopt;
    }
    LimitMap limits;
    try {
        for (const auto& [name, value] : root.items()) {
            if (auto limit = limitFromJson(value)) {
                limits[name] = *limit;
            } else {
                ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_config_item result=skipped reason=invalid_limit";
            }
        }
    } catch (...) {
        ORVO_LOG_WARN(kTag) << "reporting_config_parse result=failed reason=exception";
        return std::nullopt;
    }
    return limits;
}

// ---- directory, day key and clock -------------------------------------------

std::optional<std::filesystem::path> resolveReportingConfigDirectory() {
    std::filesystem::path root = rootOverride();
    if (root.empty()) {
        const std::filesystem::path exeDir = platform::executableDirectory();
        if (exeDir.empty()) {
            ORVO_LOG_ERROR(kTag) << "reporting_config_directory result=failed stage=resolve_executable";
            return std::nullopt;
        }
        // The config folder sits beside the executable's folder, not inside it.
        root = exeDir.parent_path();
    }
    return root / "config" / "sensor";
}

std::string reportingDayKey(std::chrono::system_clock::time_point time) {
    const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // Adds 28,800 seconds, so days change at midnight UTC+8 whatever the machine's time zone:
    // 16:00 UTC on 5 January already gives "20240106" in 2024. File names and the cleanup both use
    // this key and must agree on it.
    const std::time_t seconds = static_cast<std::time_t>((nanos + 28'800'000'000'000LL) / 1'000'000'000LL);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char buffer[16] = {};
    std::strftime(buffer, sizeof buffer, "%Y%m%d", &parts);
    return buffer;
}

std::chrono::system_clock::time_point reportingNow() {
    const auto& clock = clockSlot();
    return clock ? clock() : std::chrono::system_clock::now();
}

// ---- cleanup -----------------------------------------------------------------

namespace {

// Owns one descriptor and closes it on scope exit; a negative number means none. Copying is
// disabled because two owners would close the same descriptor twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// O_NOFOLLOW makes openat fail if the name being opened is itself a symbolic link, and O_DIRECTORY
// if it is not a folder.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

bool isOldReportedFile(const std::string& name, const std::string& prefix, const std::string& today) {
    // 28 characters are the 16 of "client_reported_" or "server_reported_", 8 digits and ".ini".
    // The fixed offsets depend on both side names having six letters.
    if (name.size() != 28 || name.compare(24, 4, ".ini") != 0) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string digits = name.substr(16, 8);
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    // For eight-digit dates text order is date order, so "20240105" < "20240106" holds. Today's
    // file and later ones are kept.
    return digits < today;
}

void removeOldIn(int parentFd, const char* sub, const std::string& today) {
    Fd dirFd(::openat(parentFd, sub, kDirFlags));
    if (dirFd.get() < 0) return;
    // closedir() closes the descriptor given to fdopendir(), so the listing gets a duplicate and
    // dirFd remains valid for the calls inside the loop.
    const int listFd = ::dup(dirFd.get());
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    const std::string prefix = std::string(sub) + "_reported_";
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isOldReportedFile(name, prefix, today)) continue;
        struct stat st{};
        if (::fstatat(dirFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Deletes only regular files with a single name; links, folders and files with further
        // hard links are left alone.
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
        // A failed removal is logged and the loop goes on with the remaining entries.
        if (::unlinkat(dirFd.get(), name.c_str(), 0) != 0) {
            ORVO_LOG_WARN(kTag) << "reporting_config_cleanup result=failed stage=remove";
        }
    }
    ::closedir(dir);
}

}  // namespace

// Opens the path one component at a time from "/", since O_NOFOLLOW covers just the last component
// of a path. A symbolic link anywhere on the way therefore ends the cleanup with nothing removed.
void removeOldReportedFilesInDirectory(const std::filesystem::path& directory) {
    const std::string today = reportingDayKey(reportingNow());
    Fd current(::open("/", kDirFlags));
    if (current.get() < 0) return;
    for (const auto& component : directory.relative_path()) {
        const std::string part = component.string();
        if (part.empty()) continue;
        // Refuses a path with dot components outright, so each step goes down into a named folder.
        if (part == "." || part == "..") return;
        Fd next(::openat(current.get(), part.c_str(), kDirFlags));
        if (next.get() < 0) return;
        // release() hands the descriptor over before next is destroyed, and reset() closes the
        // parent folder.
        current.reset(next.release());
    }
    removeOldIn(current.get(), "client", today);
    removeOldIn(current.get(), "server", today);
}

void removeOldReportedFiles(const std::filesystem::path& root) {
    if (root.empty()) return;
    removeOldReportedFilesInDirectory(root / "config" / "sensor");
}

void cleanupReportedFiles() {
    if (auto directory = resolveReportingConfigDirectory()) removeOldReportedFilesInDirectory(*directory);
}

namespace testing {

// An instance that has already found its folder keeps it until reloadReportingConfigs() runs, so
// call that after setting or clearing the root.
void setReportingConfigRoot(const std::filesystem::path& root) { rootOverride() = root; }
void clearReportingConfigRoot() { rootOverride().clear(); }

// The first call to reportingConfigFor() also creates both instances, which load once before this
// reloads them.
void reloadReportingConfigs() {
    reportingConfigFor(0)->reload();
    reportingConfigFor(1)->reload();
}

// Affects the day chosen by the next check and the cutoff of the next cleanup; no reload is
// needed, because the day's file name is worked out anew in each check.
void setReportingClock(std::function<std::chrono::system_clock::time_point()> clock) {
    clockSlot() = std::move(clock);
}
void clearReportingClock() { clockSlot() = nullptr; }

}  // namespace testing
}  // namespace shared::reporting
