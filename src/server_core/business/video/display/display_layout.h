#pragma once

// The controlled machine's screens while a controller is connected: the
// current list with ids that stay with a display name for the object's
// life, each screen's resolution when the connection began, the frame rate
// a screen allows, resolution and scale changes asked for by the controller
// (saved per controller device), the choice of resolution when a connection
// opens, and putting the machine's own settings back when it closes.
//
// Threading: no lock; the main loop only. The display configuration it
// calls does its desktop work synchronously.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_core/business/video/display/display_restore_cache_linux.h"
#include "server_core/business/video/display/resolution/resolution_config_helper.h"
#include "server_core/support/display/display_setting.h"
#include "shared/streaming/screen_source.h"

namespace qz_pb {
class ConnectOptions;
}
namespace host::business::session_auth {
class IConnectionAutoLockService;
}

namespace host {

class DisplayLayout {
public:
    struct InitResolution {
        std::int32_t screenId = 0;
        shared::streaming::ScreenSource::Rect rect;
    };
    struct DesktopRect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    // Where the screens come from and where the machine's settings are kept;
    // the defaults are the display configuration and "cache_setting.ini".
    struct Environment {
        std::function<void(std::vector<shared::streaming::ScreenSource>&)> scan;
        std::function<std::vector<support::display::DisplaySetting>()> saveSettings;
        std::unique_ptr<DisplayRestoreCache> restoreCache;
    };

    explicit DisplayLayout(business::session_auth::IConnectionAutoLockService* autoLock, Environment env = {});
    ~DisplayLayout();

    // The display configuration's current screens, ids not yet assigned.
    std::vector<shared::streaming::ScreenSource> scanScreens() const;
    bool refreshScreens();
    bool applyScreenList(std::vector<shared::streaming::ScreenSource> list);
    // Whether a scan differs from the screens last compared (geometry, or
    // scale); the first call of each only remembers, unless the screens
    // sent to the controller were remembered first.
    bool updateScreenInfo(const std::vector<shared::streaming::ScreenSource>& list);
    bool updateDpiInfo(const std::vector<shared::streaming::ScreenSource>& list);
    // The current screens went to the controller: later scans are compared
    // with them, so a monitor added before the first comparison still
    // counts as a change.
    void rememberReportedScreens();
    const std::vector<shared::streaming::ScreenSource>& screens() const { return screens_; }
    const shared::streaming::ScreenSource* findScreen(std::int32_t screenId) const;
    std::int32_t primaryScreenId() const;
    std::vector<shared::streaming::ScreenSource> screensWithResolutionType(bool secondScreenMode,
                                                                          std::int32_t localWidth,
                                                                          std::int32_t localHeight) const;
    std::int32_t resolutionType(const shared::streaming::ScreenSource& screen, bool secondScreenMode,
                                std::int32_t localWidth, std::int32_t localHeight) const;
    std::int32_t adjustFps(std::int32_t fps, std::int32_t screenId, bool* degraded) const;
    bool applyResolution(std::int32_t screenId, std::int32_t width, std::int32_t height);
    bool changeResolution(std::int32_t screenId, bool secondScreenMode, std::int32_t resolutionType,
                          std::int32_t width, std::int32_t height);
    bool applyDpi(std::int32_t screenId, bool secondScreenMode, std::int32_t width, std::int32_t height,
                  std::int32_t dpi, bool save);
    void updateDesktopRect();
    const DesktopRect& desktopRect() const { return desktop_rect_; }
    void logResolutionRoute(std::int32_t screenId, bool secondScreenMode, std::int32_t resolutionType) const;
    bool localResolution(std::int32_t& width, std::int32_t& height) const;
    void setConnectOptions(const std::string& bytes);
    const qz_pb::ConnectOptions* connectOptions() const { return options_.get(); }
    // 0 success; -1 already open or no options; -2 the primary screen is
    // missing or does not offer the configured size.
    int open(std::int32_t* screenId, bool secondScreenMode);
    int chooseResolution(std::int32_t* screenId, const qz_pb::ConnectOptions& options, std::int32_t localWidth,
                         std::int32_t localHeight);
    void close(bool guiConnected, bool secondScreenMode);
    bool isOpen() const { return open_; }
    void onConnectionStateChanged(bool connected);
    const std::vector<InitResolution>& initialResolutions() const { return init_resolutions_; }
    void reportConnectStart(std::int32_t resolutionType, std::int32_t screenType, std::int32_t clientType) const;
    void reportResolutionChange(std::int32_t width, std::int32_t height, std::int32_t screenType,
                                std::int32_t clientType) const;

private:
    bool assignIds(std::vector<shared::streaming::ScreenSource>& list);
    shared::streaming::ScreenSource::Rect initialResolution(const shared::streaming::ScreenSource& screen);
    ResolutionRoute routeOf(const shared::streaming::ScreenSource& screen, bool secondScreenMode) const;
    bool isRemoteAssistance() const;
    bool savesPerDevice() const { return options_ && !isRemoteAssistance(); }

    Environment env_;
    std::map<std::wstring, std::int32_t> screen_ids_;
    std::int32_t next_screen_id_ = 1;
    bool open_ = false;
    std::unique_ptr<qz_pb::ConnectOptions> options_;
    business::session_auth::IConnectionAutoLockService* auto_lock_ = nullptr;
    std::vector<InitResolution> init_resolutions_;
    std::int32_t local_width_ = 1920;
    std::int32_t local_height_ = 1080;
    std::vector<support::display::DisplaySetting> saved_settings_;
    ResolutionApplyHelper apply_helper_;
    ResolutionConfigHelper config_helper_;
    std::vector<shared::streaming::ScreenSource> screens_;
    std::vector<shared::streaming::ScreenSource> last_screen_info_;
    std::vector<shared::streaming::ScreenSource> last_dpi_info_;
    DesktopRect desktop_rect_;
};

}  // namespace host
