/*
 * Keeps chosen resolutions and scales in one JSON file per device, with one object per screen name
 * inside it. A save checks its keys, reads the whole object, changes one screen's entry and
 * replaces the file, so the other entries survive. A read goes through the same file name rule and
 * the same reader, and opens the file anew for each value. Failure travels as an empty file name
 * or an empty optional, and a save stops there instead of writing over content it could not read.
 */
#include "server_core/support/display/screen_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_file_rules.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"
#include "utils/system/safe_file_access.h"

namespace support::display {
namespace {

constexpr const char* kTag = "Server.Display";
constexpr std::int32_t kConfigCacheFileKind = 11;
// Applies to reading and writing alike, so a save does not produce a file that the next read would
// refuse for its size.
constexpr std::size_t kMaxFileSize = 67108864;

// Guards what goes into the file name and the JSON keys. nlohmann's dump() throws on a string that
// is not UTF-8, and a NUL would cut the path short when it reaches the system call.
bool acceptable(std::string_view text) {
    return !text.empty() && text.find('\0') == std::string_view::npos && utils::string::isValidUtf8(text);
}

// Expects a name that has passed screenConfigFileName. An empty one would give the cache folder
// itself, so fileExists and readObject turn it away first.
std::filesystem::path cacheFile(const std::string& fileName) {
    return shared::business_state::getBusinessDataPaths().userDataDirectory / "cache" / fileName;
}

// Owns the descriptor and closes it on each return path. A negative value stands for a failed open
// and is not closed. Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Any failure to open counts as not existing, including a file that is there but may not be read.
bool fileExists(const std::string& fileName) {
    if (fileName.empty()) return false;
    const FileDescriptor fd(utils::openLocalFileNoFollow(cacheFile(fileName)));
    return fd.get() >= 0;
}

// Nothing for a file that cannot be read as a JSON object; an empty object
// for a missing one.
std::optional<nlohmann::json> readObject(const std::string& fileName) {
    if (fileName.empty()) return std::nullopt;
    const FileDescriptor fd(utils::openLocalFileNoFollow(cacheFile(fileName)));
    if (fd.get() < 0) {
        // A missing file alone gives an empty object, from which a save can start a new file. Any
        // other error gives nothing, so that a save does not replace a file it merely failed to
        // open.
        if (errno == ENOENT) return nlohmann::json::object();
        return std::nullopt;
    }
    struct stat info {};
    // The size is checked before it is used for the allocation. A negative one has to be caught
    // before the cast, which would turn it into a huge value.
    if (::fstat(fd.get(), &info) != 0 || info.st_size < 0 || static_cast<std::size_t>(info.st_size) > kMaxFileSize) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // pread may return less than asked, so it goes on from `done`. An interrupted call is
    // repeated, and a return of 0 before the end means the file became shorter, which refuses the
    // read.
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    nlohmann::json document;
    std::string error;
    if (!utils::json::parseObject(bytes, document, error)) return std::nullopt;
    return document;
}

// Does not check for an empty name: the savers get here after readObject has succeeded for the
// same name, and it refuses an empty one. Mode 0600 leaves the file to its owner.
bool writeObject(const std::string& fileName, const nlohmann::json& object) {
    // nlohmann's object keeps its keys sorted, so the dump is in byte order.
    const std::string text = object.dump();
    if (text.size() > kMaxFileSize) return false;
    return utils::writeLocalFileAtomically(cacheFile(fileName), text, 0600);
}

// Accepts a number or a string holding one, so 1920 and "1920" both give 1920. Parsing stops at
// the first character that does not fit, so 125.5 gives 125. Text without a leading number, such
// as true, gives 0, and so does a value outside int, such as 5000000000, which is why it is read
// as long long first.
int parseStoredInt(const nlohmann::json& value) {
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    long long parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || parsed < INT_MIN || parsed > INT_MAX) return 0;
    return static_cast<int>(parsed);
}

nlohmann::json& screenEntry(nlohmann::json& object, std::string_view screenName) {
    // operator[] adds a null for an unknown screen, and the check below turns that, or any stored
    // value that is not an object, into an empty object. The reference points into `object` and
    // must not outlive it.
    nlohmann::json& entry = object[std::string(screenName)];
    if (!entry.is_object()) entry = nlohmann::json::object();
    return entry;
}

}  // namespace

std::string makeScreenDpiKey(int width, int height) {
    return "dpi_" + std::to_string(width) + "_" + std::to_string(height);
}

// For the key "abc" the name is "config_physical_abc.json". The rule is applied to the finished
// name, and the empty result for a refused one makes the readers and savers here give up.
std::string screenConfigFileName(std::string_view deviceKey) {
    std::string name = "config_physical_" + std::string(deviceKey) + ".json";
    return shared::business_state::isAllowedStorageFileName(kConfigCacheFileKind, name) ? name : std::string();
}

// Empty when the file, the screen or the key is missing. A value that is there but is not a number
// comes back as 0, so callers can tell it from a missing one.
std::optional<int> readScreenConfigInt(std::string_view deviceKey, std::string_view screenName,
                                       std::string_view key) {
    const std::optional<nlohmann::json> object = readObject(screenConfigFileName(deviceKey));
    if (!object) return std::nullopt;
    const auto entry = object->find(std::string(screenName));
    if (entry == object->end() || !entry->is_object()) return std::nullopt;
    const auto value = entry->find(std::string(key));
    if (value == entry->end()) return std::nullopt;
    return parseStoredInt(*value);
}

void saveScreenResolutionConfig(std::string_view deviceKey, std::string_view screenName, int resolutionType,
                                int width, int height) {
    if (!acceptable(deviceKey) || !acceptable(screenName)) return;
    const std::string fileName = screenConfigFileName(deviceKey);
    std::optional<nlohmann::json> object = readObject(fileName);
    if (!object) return;
    // Just the three fields below are set, so scales remembered in the same entry under their
    // "dpi_" keys stay.
    nlohmann::json& entry = screenEntry(*object, screenName);
    entry["width"] = width;
    entry["resolution_type"] = resolutionType;
    entry["height"] = height;
    const bool written = writeObject(fileName, *object);
    ORVO_LOG_INFO(kTag) << "screen_config_write operation=resolution result=" << (written ? "success" : "failed")
                        << " width=" << width << " height=" << height;
}

// The outputs are set before any check, so they hold defined values on each return path.
bool readScreenResolutionConfig(std::string_view deviceKey, std::string_view screenName, int& resolutionType,
                                int& width, int& height) {
    width = 0;
    height = 0;
    resolutionType = 3;
    if (!acceptable(deviceKey) || !acceptable(screenName) || !fileExists(screenConfigFileName(deviceKey))) {
        ORVO_LOG_INFO(kTag) << "screen_config_read operation=resolution result=missing";
        return false;
    }
    // -2 marks a missing side, since 0 can be a stored value. A stored -2 therefore reads as
    // missing as well. The type has a default and does not decide the result.
    width = readScreenConfigInt(deviceKey, screenName, "width").value_or(-2);
    height = readScreenConfigInt(deviceKey, screenName, "height").value_or(-2);
    resolutionType = readScreenConfigInt(deviceKey, screenName, "resolution_type").value_or(3);
    if (width != -2 && height != -2) {
        ORVO_LOG_INFO(kTag) << "screen_config_read operation=resolution result=success resolution_type="
                            << resolutionType << " width=" << width << " height=" << height;
        return true;
    }
    // Clears a side that was found when the other was not, so the caller never sees half a size or
    // the marker. The type read above is kept.
    width = 0;
    height = 0;
    ORVO_LOG_WARN(kTag) << "screen_config_read operation=resolution result=invalid resolution_type="
                        << resolutionType;
    return false;
}

void saveScreenDpiConfig(std::string_view deviceKey, std::string_view screenName, int width, int height, int dpi) {
    if (!acceptable(deviceKey) || !acceptable(screenName) || width <= 0 || height <= 0 || dpi <= 0) {
        ORVO_LOG_WARN(kTag) << "screen_dpi_save result=failed reason=invalid_value width=" << width
                            << " height=" << height << " dpi=" << dpi;
        return;
    }
    const std::string fileName = screenConfigFileName(deviceKey);
    std::optional<nlohmann::json> object = readObject(fileName);
    if (!object) return;
    // The size is part of the key, so saving 125 for 1920x1080 sets "dpi_1920_1080" and leaves the
    // scales of other sizes as they are.
    screenEntry(*object, screenName)[makeScreenDpiKey(width, height)] = dpi;
    const bool written = writeObject(fileName, *object);
    ORVO_LOG_INFO(kTag) << "screen_config_write operation=dpi result=" << (written ? "success" : "failed")
                        << " dpi=" << dpi;
}

int readScreenDpiConfig(std::string_view deviceKey, std::string_view screenName, int width, int height,
                        int defaultDpi) {
    if (!acceptable(deviceKey) || !acceptable(screenName) || width <= 0 || height <= 0) return defaultDpi;
    // The default covers a missing file, screen or size alike, and the log line below reports
    // success for it too.
    const int dpi = readScreenConfigInt(deviceKey, screenName, makeScreenDpiKey(width, height)).value_or(defaultDpi);
    ORVO_LOG_INFO(kTag) << "screen_config_read operation=dpi result=success width=" << width << " height=" << height
                        << " dpi=" << dpi;
    return dpi;
}

bool hasScreenConfig(std::string_view deviceKey) {
    return !deviceKey.empty() && fileExists(screenConfigFileName(deviceKey));
}

// Uses the same test for a complete entry as readScreenResolutionConfig, including the -2 marker,
// but without its log lines. The two have to change together, or this could promise an entry that
// the read then refuses.
bool hasScreenResolutionConfig(std::string_view deviceKey, std::string_view screenName) {
    if (!acceptable(deviceKey) || !acceptable(screenName) || !fileExists(screenConfigFileName(deviceKey))) {
        return false;
    }
    const std::optional<int> width = readScreenConfigInt(deviceKey, screenName, "width");
    const std::optional<int> height = readScreenConfigInt(deviceKey, screenName, "height");
    return width && height && *width != -2 && *height != -2;
}

}  // namespace support::display
