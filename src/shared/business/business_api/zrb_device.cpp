// Device status reports: the desktop wallpaper and the end of a log upload.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_device.h"

namespace shared::business_api {
namespace {

void sendStatusReport(const std::string& path, const nlohmann::json& body,
                      const std::function<void(const CommonResponse&)>& callback) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.family = ReplyFamily::Device;
    steps.guard = DataGuard::Never;
    steps.emptyCallback = EmptyCallback::SkipBeforeParse;
    steps.tokenExpiredHandOver = true;
    sendParsedRequest<CommonResponse>(request, callback, steps, SendFlags{true, false}, noTypedParse);
}

}  // namespace

void ZrbDevice::uploadWallpaper(const std::string& wallpaperUrl, const CommonCallback& callback) {
    sendStatusReport(paths::kDeviceWallpaper, {{"wallpaper_url", wallpaperUrl}}, callback);
}

void ZrbDevice::queryNotifyUploadLog(const std::string& collectId, const CommonCallback& callback) {
    sendStatusReport(paths::kRoomNotifyUploadLog, {{"collect_id", collectId}}, callback);
}

}  // namespace shared::business_api
