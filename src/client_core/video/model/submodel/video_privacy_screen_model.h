#pragma once

// The privacy screensaver of one device as the backend keeps it: the
// configuration (refreshed into the local store), the user's selection, the
// upload, review and binding of a custom picture, and the pictures' bytes
// (from the local store or downloaded into it).
//
// Every result reaches its callback once, on the GUI thread, or never when
// the model is gone first; results known before any request (a file that
// cannot be read, a review address that cannot be derived, a device id that
// cannot name a backend path) are given inside the call. Replies are read
// on the business API's thread; only the finished record crosses over.
//
// Threading: created, called and destroyed on the GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_core/video/model/submodel/video_privacy_screen_store.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::video {

// Result codes beside the backend's own codes and HTTP statuses.
inline constexpr int32_t kPrivacyResultUnset = -10000;
inline constexpr int32_t kPrivacyNoHttpStatus = -10001;
inline constexpr int32_t kPrivacyUnreadableReply = -10002;
inline constexpr int32_t kPrivacyNotSent = -10003;

struct VideoPrivacyScreensaverConfigResult {
    int32_t code = kPrivacyResultUnset;
    std::string message;
    VideoPrivacyScreensaverConfig config;
};

struct VideoPrivacyScreensaverResult {
    int32_t code = kPrivacyResultUnset;
    std::string message;
};

struct VideoPrivacyScreensaverUploadResult {
    int32_t code = kPrivacyResultUnset;
    std::string message;
    std::string url;
    std::string reqUrl;
};

struct VideoPrivacyScreensaverReviewResult {
    int32_t code = kPrivacyResultUnset;
    std::string message;
    int32_t reviewStatus = -1;  // 0 passed, 1 and 2 pending, 3 rejected
};

// The code of an unreadable reply with this HTTP status.
int32_t replyFailureCode(int32_t httpStatus);

// The backend envelope {"code", "msg"}: false with `error` when unreadable.
bool parseReplyEnvelope(const std::string& body, int32_t& code, std::string& message, std::string& error);

// The configuration of a detail reply's "data" object.
bool parsePrivacyScreensaverConfig(const std::string& dataJson, VideoPrivacyScreensaverConfig& out, std::string& error);

// Where the file service tells the review state of an uploaded picture.
std::optional<std::string> reviewStatusUrl(const std::string& imageUrl);

class VideoPrivacyScreenModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    using ConfigCallback = std::function<void(const VideoPrivacyScreensaverConfigResult&)>;
    using ResultCallback = std::function<void(const VideoPrivacyScreensaverResult&)>;
    using UploadCallback = std::function<void(const VideoPrivacyScreensaverUploadResult&)>;
    using ReviewCallback = std::function<void(const VideoPrivacyScreensaverReviewResult&)>;
    using BytesCallback = std::function<void(bool, const std::vector<uint8_t>&)>;

    explicit VideoPrivacyScreenModel(std::string deviceId);
    ~VideoPrivacyScreenModel();
    VideoPrivacyScreenModel(const VideoPrivacyScreenModel&) = delete;
    VideoPrivacyScreenModel& operator=(const VideoPrivacyScreenModel&) = delete;

    utils::Signal<const int32_t> previewStopped;

    const std::string& deviceId() const { return device_id_; }

    // A successful refresh is written to the local store.
    void fetchConfig(ConfigCallback callback);
    // `selectedType` "preset" with its id, or "custom" with an empty id.
    void saveSelection(const std::string& selectedType, const std::string& selectedPresetId, ResultCallback callback);
    void uploadFile(const std::string& path, UploadCallback callback);
    void queryReviewStatus(const std::string& imageUrl, const std::string& reqUrl, ReviewCallback callback);
    void bindCustomImage(const std::string& imageUrl, const std::string& reqUrl, UploadCallback callback);
    void loadImageBytes(const std::string& url, BytesCallback callback);
    void onPreviewStopped(const int32_t& code);

    bool loadCachedConfig(VideoPrivacyScreensaverConfig* out) const {
        return out && client_core::video::loadCachedConfig(device_id_, *out);
    }
    bool saveCachedConfig(const VideoPrivacyScreensaverConfig& config) const {
        return client_core::video::saveCachedConfig(device_id_, config);
    }
    std::string cachedImagePath(const std::string& url) const {
        return client_core::video::cachedImagePath(device_id_, url);
    }
    void saveImageToCache(const std::string& url, const std::vector<uint8_t>& bytes) const {
        client_core::video::saveImageToCache(device_id_, url, bytes);
    }
    // There is no local preview on this platform.
    bool startPreview(const std::string&) { return false; }
    bool stopPreview() { return false; }

private:
    // Runs `task` on the GUI thread while the model lives.
    void deliver(std::function<void()> task);

    const std::string device_id_;
};

}  // namespace client_core::video
