#include "client_core/video/model/submodel/video_privacy_screen_store.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log_line.h"
#include "utils/string/digest.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"
#include "utils/system/process_utils.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Privacy";
constexpr int kSchemaVersion = 2;
constexpr size_t kMaxDeviceIdBytes = 128;

std::string imageExtension(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("#?"));
    const size_t dot = path.rfind('.');
    if (path.empty() || dot == std::string::npos) return "img";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {"png", "jpg", "bmp", "jpeg", "webp"}) {
        if (ext == known) return ext;
    }
    return "img";
}

// A string member: absent gives empty, any other JSON type than string is
// a malformed file.
bool readText(const nlohmann::json& object, const char* key, std::string& out) {
    out.clear();
    const nlohmann::json* value = utils::json::findMember(object, key);
    if (!value) return true;
    std::string error;
    return utils::json::readString(*value, out, error, utils::json::ReadMode::Strict);
}

bool readList(const nlohmann::json& object, const char* key, std::vector<std::string>& out) {
    out.clear();
    const nlohmann::json* value = utils::json::findNonNull(object, key);
    if (!value) return true;
    if (!value->is_array()) return false;
    for (const auto& item : *value) {
        std::string text;
        std::string error;
        if (!utils::json::readString(item, text, error, utils::json::ReadMode::Lenient)) return false;
        out.push_back(std::move(text));
    }
    return true;
}

bool readIndex(const nlohmann::json& object, int32_t& out) {
    out = 0;
    const nlohmann::json* value = utils::json::findMember(object, "selectedIndex");
    if (!value) return true;
    if (value->is_boolean()) {
        out = value->get<bool>() ? 1 : 0;
        return true;
    }
    if (!value->is_number()) return false;
    const double number = value->get<double>();
    if (!(number >= INT32_MIN && number <= INT32_MAX)) return false;
    out = static_cast<int32_t>(number);
    return true;
}

void pruneImageCache(const std::string& deviceId, const VideoPrivacyScreensaverConfig& config) {
    const std::filesystem::path directory = imageCacheDirectory(deviceId);
    std::error_code error;
    if (directory.empty() || !std::filesystem::is_directory(directory, error)) return;
    std::set<std::filesystem::path> kept;
    std::vector<std::string> urls = config.presetImages;
    urls.push_back(config.customImage);
    urls.push_back(config.selectedImageUrl);
    for (const auto& url : urls) {
        const auto path = imageCachePath(deviceId, url);
        if (!path.empty()) kept.insert(path);
    }
    // Stepped with an error code: a folder read that fails midway ends the
    // sweep instead of throwing out of it.
    for (auto it = std::filesystem::directory_iterator(directory, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError) continue;
        if (!kept.count(it->path())) removeFileQuietly(it->path());
    }
}

}  // namespace

bool isPlainDeviceId(std::string_view deviceId) {
    return !deviceId.empty() && deviceId.size() <= kMaxDeviceIdBytes && deviceId != "." && deviceId != ".." &&
           deviceId.find('/') == std::string_view::npos && deviceId.find('\0') == std::string_view::npos;
}

std::filesystem::path cacheRootDirectory() {
    const std::filesystem::path data = shared::business_state::getBusinessDataPaths().userDataDirectory;
    return data.empty() ? std::filesystem::path{} : data / "screensaver";
}

std::filesystem::path configCachePath(const std::string& deviceId) {
    const auto root = cacheRootDirectory();
    if (root.empty() || !isPlainDeviceId(deviceId)) return {};
    return root / (deviceId + "_config.json");
}

std::filesystem::path imageCacheDirectory(const std::string& deviceId) {
    const auto root = cacheRootDirectory();
    if (root.empty() || !isPlainDeviceId(deviceId)) return {};
    return root / (deviceId + "_images");
}

std::string cachedImageName(const std::string& url) { return utils::string::md5Hex(url) + "." + imageExtension(url); }

std::filesystem::path imageCachePath(const std::string& deviceId, const std::string& url) {
    if (url.empty()) return {};
    const auto directory = imageCacheDirectory(deviceId);
    if (directory.empty()) return {};
    return directory / cachedImageName(url);
}

bool loadCachedConfig(const std::string& deviceId, VideoPrivacyScreensaverConfig& out) {
    const auto path = configCachePath(deviceId);
    if (path.empty()) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(text.str(), object, error)) {
        ORVO_LOG_WARN(kTag) << "privacy_screen_cache_load result=failed reason=parse_data";
        return false;
    }
    const nlohmann::json* schema = utils::json::findMember(object, "schemaVersion");
    int64_t version = 0;
    if (schema && !utils::json::readInt64(*schema, version, error, utils::json::ReadMode::Strict)) {
        ORVO_LOG_WARN(kTag) << "privacy_screen_cache_load result=failed reason=io_exception";
        return false;
    }
    if (version != kSchemaVersion) return false;
    const bool read =
        readText(object, "selectedType", out.selectedType) &&
        readText(object, "selectedPresetId", out.selectedPresetId) && readIndex(object, out.selectedIndex) &&
        readText(object, "selectedImageUrl", out.selectedImageUrl) &&
        readText(object, "customImage", out.customImage) && readList(object, "presetIds", out.presetIds) &&
        readList(object, "presetImages", out.presetImages);
    if (!read) {
        ORVO_LOG_WARN(kTag) << "privacy_screen_cache_load result=failed reason=io_exception";
        return false;
    }
    if (out.selectedType.empty()) out.selectedType = "preset";
    return true;
}

bool saveCachedConfig(const std::string& deviceId, const VideoPrivacyScreensaverConfig& config) {
    const auto path = configCachePath(deviceId);
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
    nlohmann::json object = {
        {"customImage", config.customImage},           {"presetIds", config.presetIds},
        {"presetImages", config.presetImages},         {"schemaVersion", kSchemaVersion},
        {"selectedImageUrl", config.selectedImageUrl}, {"selectedIndex", config.selectedIndex},
        {"selectedPresetId", config.selectedPresetId}, {"selectedType", config.selectedType},
    };
    if (!writeFileAtomically(path, utils::json::dump(object))) {
        ORVO_LOG_WARN(kTag) << "privacy_screen_cache_save result=failed reason=write_failed";
        return false;
    }
    pruneImageCache(deviceId, config);
    return true;
}

void saveImageToCache(const std::string& deviceId, const std::string& url, const std::vector<uint8_t>& bytes) {
    const auto path = imageCachePath(deviceId, url);
    if (path.empty() || bytes.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return;
    if (!writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        ORVO_LOG_WARN(kTag) << "privacy_screen_image_cache_save result=failed reason=write_failed bytes="
                            << bytes.size();
    }
}

std::string cachedImagePath(const std::string& deviceId, const std::string& url) {
    const auto path = imageCachePath(deviceId, url);
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error) || error) return {};
    return path.string();
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::string uuid = utils::string::wideToUtf8(utils::generateUuid());
    if (path.empty() || uuid.empty()) return false;
    std::filesystem::path temp = path;
    temp += "." + uuid + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.flush();
        if (!file) {
            file.close();
            removeFileQuietly(temp);
            return false;
        }
        file.close();
        if (!file) {
            removeFileQuietly(temp);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    if (error) {
        removeFileQuietly(temp);
        return false;
    }
    return true;
}

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) return {};
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) return {};
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    // One byte more than the size tells a file that grew meanwhile.
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto read = static_cast<std::uintmax_t>(file.gcount());
    if (read > maxBytes) return {};
    bytes.resize(static_cast<size_t>(read));
    return bytes;
}

void removeFileQuietly(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
}

}  // namespace client_core::video
