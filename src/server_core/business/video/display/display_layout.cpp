#include "server_core/business/video/display/display_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "server_core/business/session_auth/connection_auto_lock_service.h"
#include "server_core/support/display/display_info_manipulate.h"
#include "server_core/support/display/screen_config.h"
#include "shared/protocols/qz_pb/connect.pb.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Display";

std::string nameOf(const shared::streaming::ScreenSource& screen) {
    return utils::string::wideToUtf8(screen.identity.name);
}

bool sameGeometry(const std::vector<shared::streaming::ScreenSource>& a,
                  const std::vector<shared::streaming::ScreenSource>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.current == y.current;
    });
}

bool sameDpi(const std::vector<shared::streaming::ScreenSource>& a,
             const std::vector<shared::streaming::ScreenSource>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.identity.currentDpi == y.identity.currentDpi;
    });
}

}  // namespace

DisplayLayout::DisplayLayout(business::session_auth::IConnectionAutoLockService* autoLock, Environment env)
    : env_(std::move(env)), auto_lock_(autoLock) {
    if (!env_.scan) env_.scan = [](auto& screens) { support::display::getScreenList(screens); };
    if (!env_.saveSettings) env_.saveSettings = [] { return support::display::saveDisplaySettings(); };
    if (!env_.restoreCache) env_.restoreCache = std::make_unique<DisplayRestoreCache>();
    env_.restoreCache->restore();
}

DisplayLayout::~DisplayLayout() = default;

std::vector<shared::streaming::ScreenSource> DisplayLayout::scanScreens() const {
    std::vector<shared::streaming::ScreenSource> list;
    env_.scan(list);
    return list;
}

bool DisplayLayout::refreshScreens() { return applyScreenList(scanScreens()); }

bool DisplayLayout::assignIds(std::vector<shared::streaming::ScreenSource>& list) {
    std::set<std::wstring> names;
    for (const auto& screen : list) {
        if (screen.identity.name.empty() || !names.insert(screen.identity.name).second) return false;
    }
    for (auto& screen : list) {
        auto [it, inserted] = screen_ids_.try_emplace(screen.identity.name, next_screen_id_);
        if (inserted) ++next_screen_id_;
        screen.id = it->second;
    }
    return true;
}

shared::streaming::ScreenSource::Rect DisplayLayout::initialResolution(const shared::streaming::ScreenSource& screen) {
    for (const InitResolution& entry : init_resolutions_) {
        ORVO_LOG_INFO(kTag) << "before init_resolution width:" << entry.rect.width << " height:" << entry.rect.height
                            << " screen_id:" << entry.screenId;
    }
    const auto it = std::find_if(init_resolutions_.begin(), init_resolutions_.end(),
                                 [&](const InitResolution& e) { return e.screenId == screen.id; });
    ORVO_LOG_INFO(kTag) << "screen_id:" << screen.id << " found:" << (it != init_resolutions_.end());
    if (it != init_resolutions_.end()) {
        ORVO_LOG_INFO(kTag) << "found width:" << it->rect.width << " height:" << it->rect.height;
        return it->rect;
    }
    ORVO_LOG_INFO(kTag) << "not found virtual_display:" << screen.isVirtual << " width:" << screen.current.width
                        << " height:" << screen.current.height;
    const auto& cur = screen.current;
    init_resolutions_.push_back({screen.id, {0, 0, cur.width, cur.height, cur.pixelWidth, cur.pixelHeight}});
    return init_resolutions_.back().rect;
}

bool DisplayLayout::applyScreenList(std::vector<shared::streaming::ScreenSource> list) {
    if (list.empty()) {
        ORVO_LOG_ERROR(kTag) << "failed to get screen list. Keep using the old copy";
        return false;
    }
    if (!assignIds(list)) return false;
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    if (sessionType && std::strcmp(sessionType, "x11") == 0) {
        ORVO_LOG_INFO(kTag) << "display_scan result=success backend=x11 reason=snapshot_applied screen_count="
                            << list.size();
    }
    for (auto& screen : list) {
        screen.initial = initialResolution(screen);
        ORVO_LOG_INFO(kTag) << "screen_id:" << screen.id << " width:" << screen.current.width
                            << " height:" << screen.current.height;
    }
    screens_ = std::move(list);
    for (const auto& screen : screens_) {
        ORVO_LOG_INFO(kTag) << "after init_resolution width:" << screen.initial.width
                            << " height:" << screen.initial.height << " is_primary:" << screen.isPrimary
                            << " screen_id:" << screen.id;
    }
    return true;
}

bool DisplayLayout::updateScreenInfo(const std::vector<shared::streaming::ScreenSource>& list) {
    std::vector<shared::streaming::ScreenSource> copy = list;
    if (!assignIds(copy)) return false;
    if (last_screen_info_.empty() || copy.empty()) {
        last_screen_info_ = std::move(copy);
        return false;
    }
    if (sameGeometry(last_screen_info_, copy)) return false;
    last_screen_info_ = copy;
    ORVO_LOG_INFO(kTag) << "update screen info";
    applyScreenList(std::move(copy));
    return true;
}

bool DisplayLayout::updateDpiInfo(const std::vector<shared::streaming::ScreenSource>& list) {
    std::vector<shared::streaming::ScreenSource> copy = list;
    if (!assignIds(copy)) return false;
    if (last_dpi_info_.empty() || copy.empty()) {
        last_dpi_info_ = std::move(copy);
        return false;
    }
    if (sameDpi(last_dpi_info_, copy)) return false;
    last_dpi_info_ = copy;
    ORVO_LOG_INFO(kTag) << "update dpi info";
    applyScreenList(std::move(copy));
    return true;
}

void DisplayLayout::rememberReportedScreens() {
    if (screens_.empty()) return;
    last_screen_info_ = screens_;
    last_dpi_info_ = screens_;
}

const shared::streaming::ScreenSource* DisplayLayout::findScreen(std::int32_t screenId) const {
    const auto it = std::find_if(screens_.begin(), screens_.end(), [&](const auto& s) { return s.id == screenId; });
    return it == screens_.end() ? nullptr : &*it;
}

std::int32_t DisplayLayout::primaryScreenId() const {
    if (screens_.empty()) return -1;
    for (const auto& screen : screens_) {
        if (screen.isPrimary) return screen.id;
    }
    return screens_.front().id;
}

ResolutionRoute DisplayLayout::routeOf(const shared::streaming::ScreenSource& screen, bool secondScreenMode) const {
    ResolutionRoute route;
    route.defaultVirtualDisplay = screens_.size() == 1 && screens_.front().isVirtual;
    route.secondScreen = secondScreenMode && screen.isVirtual;
    return route;
}

bool DisplayLayout::isRemoteAssistance() const {
    return options_ && options_->control_connect_type() == qz_pb::ControlConnectType_Assistance;
}

std::int32_t DisplayLayout::resolutionType(const shared::streaming::ScreenSource& screen, bool secondScreenMode,
                                           std::int32_t localWidth, std::int32_t localHeight) const {
    if (!options_) {
        ORVO_LOG_WARN(kTag) << "cannot read resolution type without connection options";
        return 0;
    }
    return config_helper_.readResolutionType(options_->device_id(), screen, routeOf(screen, secondScreenMode),
                                             localWidth, localHeight);
}

std::vector<shared::streaming::ScreenSource> DisplayLayout::screensWithResolutionType(bool secondScreenMode,
                                                                                     std::int32_t localWidth,
                                                                                     std::int32_t localHeight) const {
    std::vector<shared::streaming::ScreenSource> copy = screens_;
    for (auto& screen : copy) screen.resolutionType = resolutionType(screen, secondScreenMode, localWidth, localHeight);
    return copy;
}

std::int32_t DisplayLayout::adjustFps(std::int32_t fps, std::int32_t screenId, bool* degraded) const {
    if (fps <= 0 || screenId == -1) return fps;
    if (degraded) *degraded = false;
    std::int32_t result = fps;
    if (const auto* screen = findScreen(screenId); !screen) {
        ORVO_LOG_ERROR(kTag) << "No selected screen.";
    } else if (screen->fps <= 0) {
        ORVO_LOG_WARN(kTag) << "screen fps is invalid";
    } else {
        const bool degrade = screen->fps < fps;
        if (degrade) {
            result = screen->fps;
            if (degraded) *degraded = true;
        }
        ORVO_LOG_INFO(kTag) << "screen fps:" << screen->fps << " fps_degrade:" << degrade;
    }
    ORVO_LOG_INFO(kTag) << "fps_count:" << fps << " fps_result:" << result;
    return result;
}

bool DisplayLayout::applyResolution(std::int32_t screenId, std::int32_t width, std::int32_t height) {
    const auto* screen = findScreen(screenId);
    if (!screen) {
        ORVO_LOG_WARN(kTag) << "cannot apply resolution to unknown screen, screen_id:" << screenId;
        return false;
    }
    if (!support::display::setDisplayResolution(nameOf(*screen), width, height)) return false;
    return refreshScreens();
}

bool DisplayLayout::changeResolution(std::int32_t screenId, bool secondScreenMode, std::int32_t resolutionType,
                                     std::int32_t width, std::int32_t height) {
    if (!applyResolution(screenId, width, height)) return false;
    const auto* screen = findScreen(screenId);
    if (screen && savesPerDevice()) {
        config_helper_.saveResolution(options_->device_id(), *screen, routeOf(*screen, secondScreenMode),
                                      resolutionType, width, height);
    }
    std::int32_t dpi = 0;
    if (screen && options_) {
        dpi = config_helper_.readDpi(options_->device_id(), *screen, routeOf(*screen, secondScreenMode), width,
                                     height);
    }
    applyDpi(screenId, secondScreenMode, width, height, dpi != 0 ? dpi : -1, false);
    return true;
}

bool DisplayLayout::applyDpi(std::int32_t screenId, bool secondScreenMode, std::int32_t width, std::int32_t height,
                             std::int32_t dpi, bool save) {
    (void)width;
    (void)height;
    const auto* screen = findScreen(screenId);
    if (!screen) {
        ORVO_LOG_WARN(kTag) << "can not find screen id:" << screenId;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "cur_dpi:" << screen->identity.currentDpi << " screen_id:" << screenId;
    if (dpi == 0 || dpi == screen->identity.currentDpi) return false;
    const std::vector<shared::streaming::ScreenSource> before = screens_;
    if (!support::display::setDisplayDpiScale(nameOf(*screen), dpi)) return false;
    if (!refreshScreens()) return true;
    if (!save || !savesPerDevice()) return true;
    for (const auto& other : screens_) {
        if (other.id == screenId) continue;
        const auto old = std::find_if(before.begin(), before.end(),
                                      [&](const auto& s) { return s.identity.name == other.identity.name; });
        if (old != before.end() && old->identity.currentDpi != other.identity.currentDpi) {
            config_helper_.saveDpi(options_->device_id(), other, routeOf(other, secondScreenMode),
                                   other.current.width, other.current.height, other.identity.currentDpi);
        }
    }
    if (const auto* target = findScreen(screenId)) {
        config_helper_.saveDpi(options_->device_id(), *target, routeOf(*target, secondScreenMode),
                               target->current.width, target->current.height, target->identity.currentDpi);
    }
    return true;
}

void DisplayLayout::updateDesktopRect() {
    if (screens_.empty()) return;
    std::int32_t left = screens_.front().current.left;
    std::int32_t top = screens_.front().current.top;
    std::int32_t right = left + screens_.front().current.width;
    std::int32_t bottom = top + screens_.front().current.height;
    for (const auto& screen : screens_) {
        left = std::min(left, screen.current.left);
        top = std::min(top, screen.current.top);
        right = std::max(right, screen.current.left + screen.current.width);
        bottom = std::max(bottom, screen.current.top + screen.current.height);
    }
    desktop_rect_ = {left, top, right - left, bottom - top};
}

void DisplayLayout::logResolutionRoute(std::int32_t screenId, bool secondScreenMode,
                                       std::int32_t resolutionType) const {
    if (isRemoteAssistance()) return;
    if (const auto* screen = findScreen(screenId)) {
        config_helper_.logRoute(*screen, routeOf(*screen, secondScreenMode), resolutionType);
    }
}

bool DisplayLayout::localResolution(std::int32_t& width, std::int32_t& height) const {
    width = local_width_;
    height = local_height_;
    return true;
}

void DisplayLayout::setConnectOptions(const std::string& bytes) {
    auto options = std::make_unique<qz_pb::ConnectOptions>();
    if (!options->ParseFromString(bytes)) {
        ORVO_LOG_ERROR(kTag) << "Failed to parse message.";
        options_.reset();
        return;
    }
    options_ = std::move(options);
}

int DisplayLayout::open(std::int32_t* screenId, bool secondScreenMode) {
    ORVO_LOG_INFO(kTag) << "has_open:" << open_ << " second_screen_mode:" << secondScreenMode;
    if (open_ || !options_) return -1;
    open_ = true;
    saved_settings_ = env_.saveSettings();
    env_.restoreCache->store(saved_settings_);
    refreshScreens();
    local_width_ = 1920;
    local_height_ = 1080;
    if (options_->has_capture_params() && options_->capture_params().has_local_resolution()) {
        const auto& local = options_->capture_params().local_resolution();
        if (local.width() > 0 && local.height() > 0) {
            local_width_ = local.width();
            local_height_ = local.height();
        } else {
            ORVO_LOG_WARN(kTag) << "local resolution is invalid width:" << local.width()
                                << " height:" << local.height();
        }
    } else {
        ORVO_LOG_WARN(kTag) << "has not local resolution";
    }
    ORVO_LOG_INFO(kTag) << "local_width:" << local_width_ << " local_height:" << local_height_;
    std::int32_t ignored = -1;
    if (!screenId) screenId = &ignored;
    *screenId = -1;
    const int result = chooseResolution(screenId, *options_, local_width_, local_height_);
    refreshScreens();
    if (auto_lock_) auto_lock_->onDisplayOpened(isRemoteAssistance());
    return result;
}

int DisplayLayout::chooseResolution(std::int32_t* screenId, const qz_pb::ConnectOptions& options,
                                    std::int32_t localWidth, std::int32_t localHeight) {
    if (options.capture_type() == qz_pb::ConnectOptions::CT_TERMINAL) {
        ORVO_LOG_INFO(kTag) << "skip display layout for terminal connection";
        return 0;
    }
    const std::int32_t primary = primaryScreenId();
    if (screenId) *screenId = primary;
    std::int32_t width = -1;
    std::int32_t height = -1;
    if (!options.has_capture_params()) {
        ORVO_LOG_WARN(kTag) << "has no capture params";
    } else {
        const auto& params = options.capture_params();
        if (params.choose_resolution_type() == qz_pb::ChooseType_FOLLOW_LOCAL) {
            width = 0;
            height = 0;
        } else if (params.choose_resolution_type() == qz_pb::ChooseType_RESOLUTION) {
            if (!params.has_choose_resolution()) {
                ORVO_LOG_WARN(kTag) << "has no choose resolution";
            } else if (params.choose_resolution().width() > 0 && params.choose_resolution().height() > 0) {
                width = params.choose_resolution().width();
                height = params.choose_resolution().height();
            } else {
                ORVO_LOG_WARN(kTag) << "invalid choose resolution";
            }
        }
    }
    ORVO_LOG_INFO(kTag) << "config_width:" << width << " config_height:" << height;
    const bool assistance = options.control_connect_type() == qz_pb::ControlConnectType_Assistance;
    if (support::display::hasScreenConfig(options.device_id()) && !assistance) {
        apply_helper_.applySavedScreenConfig(options.device_id());
        return 0;
    }
    const auto* screen = findScreen(primary);
    if (!screen) return -2;
    std::int32_t outWidth = 0;
    std::int32_t outHeight = 0;
    return apply_helper_.applyConfiguredSize(options.device_id(), *screen, width, height, localWidth, localHeight,
                                             outWidth, outHeight)
               ? -2
               : 0;
}

void DisplayLayout::close(bool guiConnected, bool secondScreenMode) {
    ORVO_LOG_INFO(kTag) << "has_open:" << open_ << " second_screen_mode:" << secondScreenMode;
    if (!open_) return;
    open_ = false;
    support::display::restoreDisplaySettings(saved_settings_);
    saved_settings_.clear();
    env_.restoreCache->clear();
    if (auto_lock_) auto_lock_->onDisplayClosed(guiConnected);
}

void DisplayLayout::onConnectionStateChanged(bool connected) {
    ORVO_LOG_INFO(kTag) << "isConnected:" << connected;
    if (!connected) init_resolutions_.clear();
}

void DisplayLayout::reportConnectStart(std::int32_t resolutionType, std::int32_t screenType,
                                       std::int32_t clientType) const {
    ORVO_LOG_INFO(kTag) << "resolution_type:" << resolutionType << " screen_type:" << screenType
                        << " client_type:" << clientType;
    shared::reporting::ReportFields fields;
    fields.add("content_string", std::to_string(resolutionType))
        .add("content2_string", std::to_string(screenType))
        .add("content3_string", std::to_string(clientType));
    shared::reporting::reportFields("event_connect_start", std::move(fields), false);
}

void DisplayLayout::reportResolutionChange(std::int32_t width, std::int32_t height, std::int32_t screenType,
                                           std::int32_t clientType) const {
    ORVO_LOG_INFO(kTag) << "width:" << width << " height:" << height << " screen_type:" << screenType;
    shared::reporting::ReportFields fields;
    fields.add("content_string", std::to_string(width))
        .add("content2_string", std::to_string(height))
        .add("content3_string", std::to_string(screenType))
        .add("content4_string", std::to_string(clientType));
    shared::reporting::reportFields("event_connect_resolution_change", std::move(fields), false);
}

}  // namespace host
