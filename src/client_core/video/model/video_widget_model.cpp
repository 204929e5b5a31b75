#include "client_core/video/model/video_widget_model.h"

#include "client_core/main/client_core.h"
#include "client_core/video/model/submodel/video_privacy_screen_store.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"
#include "utils/system/cache_directory.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Video";
// A desktop preview is a screen-sized picture: the cap of a thumbnail.
constexpr std::int64_t kMaxPreviewBytes = 16 * 1024 * 1024;
// The previews of every device ever opened: the least recently shown go
// once they take more.
constexpr std::uint64_t kPreviewCacheBytes = 128 * 1024 * 1024;

// The folder holds previews only, and the writer's unfinished files.
bool isCachedPreviewName(const std::string& name) { return !name.ends_with(".tmp"); }

std::filesystem::path cachePathOf(const std::string& url) {
    const std::filesystem::path directory = videoImageCacheDirectory();
    return directory.empty() || url.empty() ? std::filesystem::path{} : directory / cachedImageName(url);
}

void storePicture(const std::string& url, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = cachePathOf(url);
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return;
    if (writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        utils::trimCacheDirectory(path.parent_path(), kPreviewCacheBytes, isCachedPreviewName);
    }
}

}  // namespace

std::filesystem::path videoImageCacheDirectory() {
    const std::filesystem::path data = shared::business_state::getBusinessDataPaths().userDataDirectory;
    return data.empty() ? std::filesystem::path{} : data / "video_image";
}

VideoWidgetModel::~VideoWidgetModel() { invalidateWeakCallbacks(); }

std::string VideoWidgetModel::cachedImagePath(const std::string& url) const {
    const std::filesystem::path path = cachePathOf(url);
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error) || error) return {};
    std::string text = path.string();
    if (!utils::string::isValidUtf8(text)) return {};
    utils::markCacheFileUsed(path);
    return text;
}

void VideoWidgetModel::loadImageBytes(const std::string& url, Callback callback) {
    if (url.empty()) {
        if (callback) callback({});
        return;
    }
    if (const std::string path = cachedImagePath(url); !path.empty()) {
        std::vector<uint8_t> bytes = readFileBytes(path, kMaxPreviewBytes);
        if (!bytes.empty()) {
            if (callback) callback({true, std::move(bytes)});
            return;
        }
    }
    shared::business_api::downloadFromUrl(
        url, weakCallback([this, url, callback](const shared::business_api::HttpResponse& reply) {
            VideoImageLoadResult result;
            if (reply.status == 200 && !reply.body.empty()) {
                result = {true, std::vector<uint8_t>(reply.body.begin(), reply.body.end())};
                storePicture(url, result.bytes);
            } else {
                ORVO_LOG_WARN(kTag) << "video_image_download result=failed code=" << reply.status;
            }
            auto task = weakCallback([callback, result] {
                if (callback) callback(result);
            });
            if (ClientCore* core = ClientCore::instance()) {
                core->postMainThreadTask(std::move(task));
            } else {
                task();
            }
        }),
        // The preview's address may name plain http; never a local file.
        shared::business_api::DownloadLimits{"http,https", kMaxPreviewBytes});
}

}  // namespace client_core::video
