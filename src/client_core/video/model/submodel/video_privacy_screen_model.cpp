#include "client_core/video/model/submodel/video_privacy_screen_model.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Privacy";
constexpr const char* kReviewFailed = "review_status_query_failed";
constexpr const char* kInvalidDevice = "invalid device id";
// Screensaver pictures are screen-sized photos; uploads are capped lower.
// The same cap holds for a picture read from disk, to upload or from the
// cache.
constexpr std::int64_t kMaxPictureBytes = 8 * 1024 * 1024;

using utils::json::ReadMode;

bool readInt32(const nlohmann::json& value, const char* field, int32_t& out, std::string& error) {
    int64_t wide = 0;
    if (!utils::json::readInt64(value, wide, error, ReadMode::Lenient)) {
        error = std::string("JSON field '") + field + "': " + error;
        return false;
    }
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        error = std::string("JSON field '") + field + "': " + utils::json::kOutsideTargetRange;
        return false;
    }
    out = static_cast<int32_t>(wide);
    return true;
}

// An optional text member: absent or null gives empty.
bool readOptionalText(const nlohmann::json& object, const char* field, std::string& out, std::string& error) {
    out.clear();
    const nlohmann::json* value = utils::json::findNonNull(object, field);
    if (!value) return true;
    if (utils::json::readString(*value, out, error, ReadMode::Lenient)) return true;
    error = std::string("JSON field '") + field + "': " + error;
    return false;
}

bool readPreset(const nlohmann::json& item, std::string& id, std::string& url, std::string& error) {
    if (!item.is_object()) {
        error = "preset_config item is not an object";
        return false;
    }
    const nlohmann::json* idValue = utils::json::findNonNull(item, "preset_id");
    std::string readError;
    if (!idValue || !utils::json::readString(*idValue, id, readError, ReadMode::Lenient) || id.empty()) {
        error = "preset_config item has invalid preset_id";
        return false;
    }
    url.clear();
    const nlohmann::json* step = &item;
    for (const char* key : {"locales", "default", "image", "url"}) {
        step = step->is_object() ? utils::json::findNonNull(*step, key) : nullptr;
        if (!step) return true;
    }
    if (!utils::json::readString(*step, url, readError, ReadMode::Lenient)) url.clear();
    return true;
}

int32_t reviewStatusOf(int32_t value) { return value >= 0 && value <= 3 ? value : -1; }

}  // namespace

int32_t replyFailureCode(int32_t httpStatus) {
    if (httpStatus == 0) return kPrivacyNoHttpStatus;
    if (static_cast<uint32_t>(httpStatus - 200) < 100u) return kPrivacyUnreadableReply;
    return httpStatus;
}

bool parseReplyEnvelope(const std::string& body, int32_t& code, std::string& message, std::string& error) {
    nlohmann::json object;
    if (!utils::json::parseObject(body, object, error)) return false;
    const nlohmann::json* codeValue = utils::json::findMember(object, "code");
    if (!codeValue) {
        error = "JSON field 'code' is missing";
        return false;
    }
    if (!readInt32(*codeValue, "code", code, error)) return false;
    message.clear();
    if (code == 0) return true;
    const nlohmann::json* msg = utils::json::findMember(object, "msg");
    if (!msg) {
        error = "JSON field 'msg' is missing";
        return false;
    }
    if (!utils::json::readString(*msg, message, error, ReadMode::Lenient)) {
        error = "JSON field 'msg': " + error;
        return false;
    }
    return true;
}

bool parsePrivacyScreensaverConfig(const std::string& dataJson, VideoPrivacyScreensaverConfig& out,
                                   std::string& error) {
    nlohmann::json data;
    if (!utils::json::parseObject(dataJson, data, error)) return false;
    VideoPrivacyScreensaverConfig config;
    if (!readOptionalText(data, "selected_type", config.selectedType, error) ||
        !readOptionalText(data, "selected_preset_id", config.selectedPresetId, error)) {
        return false;
    }
    if (const nlohmann::json* index = utils::json::findNonNull(data, "selected_index")) {
        if (!readInt32(*index, "selected_index", config.selectedIndex, error)) return false;
    }
    if (!readOptionalText(data, "selected_image_url", config.selectedImageUrl, error) ||
        !readOptionalText(data, "custom_image", config.customImage, error)) {
        return false;
    }
    const nlohmann::json* presets = utils::json::findArray(data, "preset_config");
    if (!presets) {
        error = "JSON field 'preset_config' is not an array";
        return false;
    }
    for (const nlohmann::json& item : *presets) {
        std::string id;
        std::string url;
        if (!readPreset(item, id, url, error)) return false;
        config.presetIds.push_back(std::move(id));
        config.presetImages.push_back(std::move(url));
    }
    out = std::move(config);
    return true;
}

std::optional<std::string> reviewStatusUrl(const std::string& imageUrl) {
    const std::string cut = imageUrl.substr(0, imageUrl.find_first_of("#?"));
    if (cut.empty() || cut.find('/') == std::string::npos || cut.back() == '/') return std::nullopt;
    const size_t scheme = imageUrl.find("://");
    if (scheme == std::string::npos || scheme + 3 >= imageUrl.size()) return std::nullopt;
    const size_t slash = imageUrl.find('/', scheme + 3);
    if (slash == std::string::npos) return std::nullopt;
    const std::string origin = imageUrl.substr(0, slash);
    std::string path = imageUrl.substr(slash);
    path = path.substr(0, path.find_first_of("#?"));
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto endsWith = [&lower](const std::string& tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".png") || endsWith(".jpg") || endsWith(".jpeg")) path = path.substr(0, path.rfind('.'));
    return origin + path + "/review_status";
}

VideoPrivacyScreenModel::VideoPrivacyScreenModel(std::string deviceId) : device_id_(std::move(deviceId)) {}

VideoPrivacyScreenModel::~VideoPrivacyScreenModel() { invalidateWeakCallbacks(); }

void VideoPrivacyScreenModel::deliver(std::function<void()> task) {
    auto guarded = weakCallback(std::move(task));
    if (ClientCore* core = ClientCore::instance()) {
        core->postMainThreadTask(std::move(guarded));
    } else {
        guarded();
    }
}

void VideoPrivacyScreenModel::fetchConfig(ConfigCallback callback) {
    if (!isPlainDeviceId(device_id_)) {
        if (callback) callback({kPrivacyNotSent, kInvalidDevice, {}});
        return;
    }
    const std::string deviceId = device_id_;
    shared::business_api::getPrivacyScreensaverDetail(
        deviceId, weakCallback([this, deviceId, callback](const shared::business_api::CommonResponse& reply) {
            VideoPrivacyScreensaverConfigResult result;
            std::string error;
            nlohmann::json object;
            int32_t code = 0;
            bool read = parseReplyEnvelope(reply.msg, code, result.message, error);
            if (read && code != 0) {
                result.code = code;
            } else if (read) {
                utils::json::parseObject(reply.msg, object, error);
                const nlohmann::json* data = utils::json::findObject(object, "data");
                if (!data) {
                    result.code = kPrivacyUnreadableReply;
                    result.message = "Invalid response: missing data";
                } else if (parsePrivacyScreensaverConfig(data->dump(), result.config, error)) {
                    result.code = 0;
                    client_core::video::saveCachedConfig(deviceId, result.config);
                    ORVO_LOG_INFO(kTag) << "privacy_screen_config_refresh result=success";
                } else {
                    read = false;
                }
            }
            if (!read) {
                result = {replyFailureCode(reply.http_code), error, {}};
                ORVO_LOG_ERROR(kTag) << "privacy_screen_config_refresh result=failed reason=parse_response";
            }
            deliver([callback, result] {
                if (callback) callback(result);
            });
        }));
}

void VideoPrivacyScreenModel::saveSelection(const std::string& selectedType, const std::string& selectedPresetId,
                                            ResultCallback callback) {
    if (!isPlainDeviceId(device_id_)) {
        if (callback) callback({kPrivacyNotSent, kInvalidDevice});
        return;
    }
    shared::business_api::savePrivacyScreensaverSelection(
        device_id_, selectedType, selectedPresetId,
        weakCallback([this, callback](const shared::business_api::CommonResponse& reply) {
            VideoPrivacyScreensaverResult result;
            std::string error;
            if (!parseReplyEnvelope(reply.msg, result.code, result.message, error)) {
                result = {replyFailureCode(reply.http_code), error};
            }
            deliver([callback, result] {
                if (callback) callback(result);
            });
        }));
}

void VideoPrivacyScreenModel::uploadFile(const std::string& path, UploadCallback callback) {
    std::vector<uint8_t> bytes = readFileBytes(path, kMaxPictureBytes);
    if (bytes.empty()) {
        if (callback) callback({kPrivacyNotSent, "read file failed", {}, {}});
        return;
    }
    shared::business_api::getUploadFileToken(weakCallback([this, bytes = std::move(bytes), callback](
                                                              const shared::business_api::GetUploadFileTokenResponse&
                                                                  token) {
        if (token.code != 0) {
            ORVO_LOG_ERROR(kTag) << "getUploadFileToken failed, code=" << token.code;
            const VideoPrivacyScreensaverUploadResult result{token.code, "get upload token failed", {}, token.req_url};
            deliver([callback, result] {
                if (callback) callback(result);
            });
            return;
        }
        shared::business_api::UploadToFilepickerRequest upload;
        upload.token = token.token;
        upload.data = bytes;
        upload.url = token.req_url;
        shared::business_api::uploadToFilepicker(
            upload, weakCallback([this, callback, reqUrl = token.req_url](
                                     const shared::business_api::UploadToFilepickerResponse& reply) {
                VideoPrivacyScreensaverUploadResult result{0, {}, reply.url, reqUrl};
                if (reply.url.empty()) {
                    result = {reply.status == -1 ? -1 : replyFailureCode(reply.status), reply.rawBody, {}, reqUrl};
                    ORVO_LOG_ERROR(kTag) << "privacy_screen_upload result=failed code=" << reply.status;
                }
                deliver([callback, result] {
                    if (callback) callback(result);
                });
            }));
    }));
}

void VideoPrivacyScreenModel::bindCustomImage(const std::string& imageUrl, const std::string& reqUrl,
                                              UploadCallback callback) {
    if (!isPlainDeviceId(device_id_)) {
        if (callback) callback({kPrivacyNotSent, kInvalidDevice, imageUrl, reqUrl});
        return;
    }
    shared::business_api::bindPrivacyScreensaverCustomImage(
        device_id_, imageUrl,
        weakCallback([this, callback, imageUrl, reqUrl](const shared::business_api::CommonResponse& reply) {
            VideoPrivacyScreensaverUploadResult result{kPrivacyResultUnset, {}, imageUrl, reqUrl};
            std::string error;
            if (!parseReplyEnvelope(reply.msg, result.code, result.message, error)) {
                result.code = replyFailureCode(reply.http_code);
                result.message = error;
            }
            deliver([callback, result] {
                if (callback) callback(result);
            });
        }));
}

void VideoPrivacyScreenModel::queryReviewStatus(const std::string& imageUrl, const std::string&,
                                                ReviewCallback callback) {
    const std::optional<std::string> url = reviewStatusUrl(imageUrl);
    if (!url) {
        if (callback) callback({kPrivacyNotSent, kReviewFailed, -1});
        return;
    }
    ORVO_LOG_INFO(kTag) << "privacy_screen_review_query result=requested";
    shared::business_api::downloadFromUrl(*url, weakCallback([this, callback](
                                                                 const shared::business_api::HttpResponse& reply) {
        VideoPrivacyScreensaverReviewResult result;
        if (reply.status != 200) {
            result = {replyFailureCode(reply.status), kReviewFailed, -1};
            ORVO_LOG_ERROR(kTag) << "privacy_screen_review_query result=failed code=" << reply.status
                                 << " reason=http_error";
        } else {
            nlohmann::json object;
            std::string error;
            int32_t status = -1;
            const nlohmann::json* value = nullptr;
            if (utils::json::parseObject(reply.body, object, error) &&
                (value = utils::json::findMember(object, "review_status")) == nullptr) {
                error = "JSON field 'review_status' is missing";
            }
            if (value && readInt32(*value, "review_status", status, error)) {
                result = {0, {}, reviewStatusOf(status)};
            } else {
                result = {kPrivacyUnreadableReply, error, -1};
                ORVO_LOG_ERROR(kTag) << "privacy_screen_review_query result=failed reason=parse_response payload_bytes="
                                     << reply.body.size();
            }
        }
        deliver([callback, result] {
            if (callback) callback(result);
        });
    }));
}

void VideoPrivacyScreenModel::loadImageBytes(const std::string& url, BytesCallback callback) {
    if (url.empty()) {
        if (callback) callback(false, {});
        return;
    }
    const std::string path = cachedImagePath(url);
    if (!path.empty()) {
        const bool posted = utils::ThreadPool::instance().post(weakCallback([this, path, callback] {
            const std::vector<uint8_t> bytes = readFileBytes(path, kMaxPictureBytes);
            deliver([callback, bytes] {
                if (callback) callback(!bytes.empty(), bytes);
            });
        }));
        if (!posted && callback) callback(false, {});
        return;
    }
    shared::business_api::downloadFromUrl(
        url,
        weakCallback([this, deviceId = device_id_, url, callback](const shared::business_api::HttpResponse& reply) {
            std::vector<uint8_t> bytes;
            if (reply.status == 200 && !reply.body.empty()) {
                bytes.assign(reply.body.begin(), reply.body.end());
                client_core::video::saveImageToCache(deviceId, url, bytes);
            }
            deliver([callback, bytes] {
                if (callback) callback(!bytes.empty(), bytes);
            });
        }),
        shared::business_api::DownloadLimits{"https", kMaxPictureBytes});
}

void VideoPrivacyScreenModel::onPreviewStopped(const int32_t& code) {
    const int32_t value = code;
    auto task = weakCallback([this, value] { previewStopped.emit(this, value); });
    if (ClientCore* core = ClientCore::instance()) {
        core->postMainThreadTask(std::move(task));
    } else {
        task();
    }
}

}  // namespace client_core::video
