#pragma once

// The local store of the privacy screensaver settings, per device, under the
// user's data folder ("screensaver"): a configuration cache file that shows
// the last known configuration before the backend answers, and an image
// cache holding each picture once, named by the digest of its URL. Every
// write replaces its file atomically (a temporary file beside it, renamed
// over it).
//
// A device id names files only when it is one plain path component, and
// without a per-user data folder there is no store at all: both come from
// outside this process and must not steer where files are written.
//
// Threading: no state and no lock; safe from any thread, because readers
// see either the old or the new complete file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace client_core::video {

struct VideoPrivacyScreensaverConfig {
    std::string selectedType;  // "preset" or "custom"
    std::string selectedPresetId;
    int32_t selectedIndex = 0;
    std::string selectedImageUrl;
    std::vector<std::string> presetIds;
    std::vector<std::string> presetImages;
    std::string customImage;

    bool operator==(const VideoPrivacyScreensaverConfig&) const = default;
};

// True when the id can name a file: not empty, not "." or "..", no '/' and
// no NUL, at most 128 bytes.
bool isPlainDeviceId(std::string_view deviceId);

// Empty when there is no per-user data folder.
std::filesystem::path cacheRootDirectory();
// Empty when there is no store or the device id is not plain.
std::filesystem::path configCachePath(const std::string& deviceId);
std::filesystem::path imageCacheDirectory(const std::string& deviceId);
// The name of a cached picture: the MD5 of the whole URL and the picture's
// extension ("img" for an unknown one).
std::string cachedImageName(const std::string& url);
// Also empty for an empty URL.
std::filesystem::path imageCachePath(const std::string& deviceId, const std::string& url);

bool loadCachedConfig(const std::string& deviceId, VideoPrivacyScreensaverConfig& out);
// Writes the cache file, then removes the pictures the configuration no
// longer names.
bool saveCachedConfig(const std::string& deviceId, const VideoPrivacyScreensaverConfig& config);
void saveImageToCache(const std::string& deviceId, const std::string& url, const std::vector<uint8_t>& bytes);
// The cached picture of the URL, empty when there is none.
std::string cachedImagePath(const std::string& deviceId, const std::string& url);

// Writes to "<path>.<uuid>.tmp" and renames it over the path; a failure
// leaves the path as it was and no temporary file behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
void removeFileQuietly(const std::filesystem::path& path);
// The whole file when it is a regular file of at most maxBytes; empty
// otherwise and when it cannot be read (a device or a pipe is never read).
std::vector<uint8_t> readFileBytes(const std::filesystem::path& path, std::uintmax_t maxBytes);

}  // namespace client_core::video
