#pragma once

// The bytes of pictures the session window's video widget shows, named by
// URL: from the picture cache under the user's data folder ("video_image",
// shared by every session, kept to 128 MiB with the least recently shown
// removed first) or downloaded and kept there.
// Without a per-user data folder nothing is cached; a picture is written to
// a temporary file and renamed into place.
//
// Threading: called on the GUI thread; downloads are answered there, and a
// cached picture inside the call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "utils/thread_runtime/weak_callback.h"

namespace client_core::video {

struct VideoImageLoadResult {
    bool success = false;
    std::vector<uint8_t> bytes;
};

// Empty when there is no per-user data folder.
std::filesystem::path videoImageCacheDirectory();

class VideoWidgetModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    using Callback = std::function<void(const VideoImageLoadResult&)>;

    VideoWidgetModel() = default;
    ~VideoWidgetModel();
    VideoWidgetModel(const VideoWidgetModel&) = delete;
    VideoWidgetModel& operator=(const VideoWidgetModel&) = delete;

    void loadImageBytes(const std::string& url, Callback callback);
    // The cached picture of the URL; empty when there is none.
    std::string cachedImagePath(const std::string& url) const;
};

}  // namespace client_core::video
