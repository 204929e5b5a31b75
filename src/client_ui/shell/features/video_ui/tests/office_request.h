#pragma once

// For tests: the home window's request to control the device "Office", a
// Linux machine of the current version.

#include "client_ui/shell/features/video_ui/home_video_window_manager.h"

namespace client_ui::video_ui::content_test {

inline HomeControlSessionRequest officeRequest(const char* deviceId) {
    HomeControlSessionRequest request;
    request.deviceId = deviceId;
    request.displayName = L"Office";
    request.remoteVersion = "4.30.0";
    request.platform = 8;
    return request;
}

}  // namespace client_ui::video_ui::content_test
