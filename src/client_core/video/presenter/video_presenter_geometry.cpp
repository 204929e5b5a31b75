// The presenter's screen geometry and transport requests: resolution, DPI
// scale, relay, virtual displays and the super screen.

#include <cstdio>

#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/time_utils.h"

namespace {

// Turns the session menu's screen choices into requests to the peer through model_ and tells the
// session's windows the outcome. A resolution request is resolved against the state in screen_,
// checked with the model, and then either sent by changeResolutionEx or answered with the
// super-screen prompt. Relay switches, DPI scale changes, virtual displays and the super screen
// take shorter paths of their own. Entries of windows_ may be null, so each loop tests them before
// use.
constexpr const char* kTag = "Client.Video";
constexpr int32_t kLinuxPlatform = 8;
constexpr int32_t kFollowLocal = 2;
// These three values go to the peer as the capture setting's resolution type.
constexpr int32_t kFollowRemote = 3;
constexpr int32_t kExplicit = 4;
// The last millisecond of the quiet period in which a relay request is still refused; a gap of
// 5000 ms passes.
constexpr int64_t kRelayQuietMs = 4999;

using Rect = shared::streaming::ScreenSource::Rect;

// Compares by pixel size only when both pixel dimensions are at least 1, otherwise by logical
// size, and accepts a rotated match. A 1920x1080 mode with 3840x2160 pixels matches 3840x2160 but
// not 1920x1080; with 3840x0 pixels it matches 1920x1080.
bool sameSize(const Rect& mode, int32_t width, int32_t height) {
    const bool pixel = mode.pixelWidth >= 1 && mode.pixelHeight >= 1;
    const int32_t w = pixel ? mode.pixelWidth : mode.width;
    const int32_t h = pixel ? mode.pixelHeight : mode.height;
    return (w == width && h == height) || (w == height && h == width);
}

}  // namespace

// Replaces the placeholders in width and height with real sizes and returns the type to pass to
// changeResolutionEx. Only width is tested: 0 means follow local, -1 means follow remote. Without
// screen_, follow remote yields 0x0.
int32_t VideoPresenter::resolveResolutionRequest(int32_t screen, int32_t& width, int32_t& height, int32_t localWidth,
                                                 int32_t localHeight) const {
    if (width == 0) {
        width = localWidth;
        height = localHeight;
        return kFollowLocal;
    }
    if (width == -1) {
        const Rect current = screen_ ? screen_->currentResolution(screen) : Rect{};
        width = current.width;
        height = current.height;
        return kFollowRemote;
    }
    return kExplicit;
}

void VideoPresenter::requestScreenResolution(int32_t screen, Rect r, int32_t localWidth, int32_t localHeight) {
    if (!model_ || !model_->isConnectionModelAvailable() || !screen_) return;
    const Rect screenRect = screen_->currentResolution(screen);
    // These two flags accept the marker in either dimension and feed the log and the report, while
    // the type below looks at width alone. A request of 1920x0 is therefore reported as follow
    // local but checked as an explicit size.
    const bool followLocal = r.width == 0 || r.height == 0;
    const bool followRemote = r.width == -1 || r.height == -1;
    int32_t type = kExplicit;
    if (r.width == 0) {
        type = kFollowLocal;
        r.width = localWidth;
        r.height = localHeight;
    } else if (r.width == -1) {
        type = kFollowRemote;
        r.width = screenRect.width;
        r.height = screenRect.height;
    }
    const bool linuxPeer = model_->peerPlatform() == kLinuxPlatform;
    bool matched = true;
    // A Linux peer is asked for one of its listed modes, so the local size is swapped for the mode
    // that matches it. Local 1920x1080 with a listed 1080x1920 sends 1080x1920.
    if (linuxPeer && type == kFollowLocal) {
        matched = false;
        for (const Rect& mode : screen_->screenModes(screen)) {
            if (!sameSize(mode, localWidth, localHeight)) continue;
            r.width = mode.width;
            r.height = mode.height;
            r.pixelWidth = mode.pixelWidth;
            r.pixelHeight = mode.pixelHeight;
            matched = true;
            break;
        }
        // With no matching mode the request becomes follow remote, and the next block fills in the
        // screen's current size. matched stays false for the report.
        if (!matched) type = kFollowRemote;
    }
    if (linuxPeer && type == kFollowRemote) {
        r.width = screenRect.width;
        r.height = screenRect.height;
        // Copied only as a complete pair, so a half-known pixel size never replaces what the
        // request carried.
        if (screenRect.pixelWidth > 0 && screenRect.pixelHeight > 0) {
            r.pixelWidth = screenRect.pixelWidth;
            r.pixelHeight = screenRect.pixelHeight;
        }
    }
    int32_t targetWidth = r.width;
    int32_t targetHeight = r.height;
    // The check uses pixels when both dimensions are there and the logical size otherwise, never a
    // mix: 1920x1080 with 3840x0 pixels is checked as 1920x1080.
    if (linuxPeer && r.pixelWidth > 0) {
        targetWidth = r.pixelWidth;
        targetHeight = r.pixelHeight >= 1 ? r.pixelHeight : r.height;
        if (r.pixelHeight < 1) targetWidth = r.width;
    }
    const bool supported = model_->checkScreenResolution(screen, targetWidth, targetHeight);
    const bool superScreenSupported = model_->isCaptureSettingSupported(5) && isPeerFeatureSupported(0, "screen_super");
    ORVO_LOG_INFO(kTag) << "screen_resolution_update result=requested width=" << r.width << " height=" << r.height
                        << " local_width=" << localWidth << " local_height=" << localHeight
                        << " peer_supported=" << supported << " super_screen_supported=" << superScreenSupported
                        << " resolution_type=" << type << " follow_local=" << followLocal;
    shared::reporting::ReportFields fields;
    fields.add("content_string", followLocal ? "1" : followRemote ? "0" : "2");
    // Only follow local says whether it was taken; a Linux request that fell back to the remote
    // size reports false even though it is sent.
    if (followLocal) fields.add("type_bool", matched && supported);
    if (supported) {
        changeResolutionEx(screen, type, r, localWidth, localHeight);
    } else {
        for (auto* window : windows_) {
            if (window) window->promptSuperScreen(true, screen, r);
        }
    }
    shared::reporting::reportFields("click_video_menu_resolution", std::move(fields));
}

// Sends the size as given, without asking whether the peer lists it, so 0 and -1 must be resolved
// beforehand. The request's id is written to sequence when the caller passes one.
void VideoPresenter::changeResolutionEx(int32_t screen, int32_t type, const Rect& r, int32_t localWidth,
                                        int32_t localHeight, int64_t* sequence) {
    if (!model_ || !screen_) return;
    ORVO_LOG_INFO(kTag) << "screen_resolution_update result=applied width=" << r.width << " height=" << r.height
                        << " pixel_width=" << r.pixelWidth << " pixel_height=" << r.pixelHeight
                        << " local_width=" << localWidth << " local_height=" << localHeight
                        << " resolution_type=" << type;
    // Starting from the screen's present configuration keeps settings such as the DPI scale while
    // the size is replaced.
    client_core::video::VideoRenderConfig config = screen_->renderConfig(screen, true);
    config.width = r.width;
    config.height = r.height;
    config.pixelWidth = r.pixelWidth;
    config.pixelHeight = r.pixelHeight;
    config.resolutionType = type;
    int64_t requestId = 0;
    model_->updateVideoRenderConfig(screen, config, requestId);
    if (sequence) *sequence = requestId;
    // Captures screen and config by value, because the task may run after this call has returned.
    auto apply = weakCallback([this, screen, config] {
        for (auto* window : windows_) {
            if (window) {
                window->applyScreenResolution(screen, config.pixelWidth, config.pixelHeight, config.width,
                                              config.height);
            }
        }
    });
    // Windows are updated by a main-thread task when a ClientCore exists, and directly in this
    // call when there is none.
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
        core->postMainThreadTask(std::move(apply));
    } else {
        apply();
    }
    const Rect screenRect = screen_->currentResolution(screen);
    // On Linux the type decides, since a matched mode may be rotated or scaled and differ from the
    // local numbers. An explicit size leaves the stored preference as it was.
    if (model_->peerPlatform() == kLinuxPlatform) {
        if (type == kFollowLocal) model_->saveResolutionPreference(0, 0);
        if (type == kFollowRemote) model_->saveResolutionPreference(-1, -1);
    } else if (r.width == localWidth && r.height == localHeight) {
        // For other peers the numbers decide and the type is ignored, so an explicit 1920x1080
        // equal to the local size is stored as 0,0. The local size wins when it also equals the
        // remote one.
        model_->saveResolutionPreference(0, 0);
    } else if (r.width == screenRect.width && r.height == screenRect.height) {
        model_->saveResolutionPreference(-1, -1);
    } else {
        model_->saveResolutionPreference(r.width, r.height);
    }
}

// Reason 1 offers an update of the controlled side; other reasons show the unsupported notice.
void VideoPresenter::showDpiScaleUnsupported(int32_t screen, int32_t reason) {
    ORVO_LOG_INFO(kTag) << "param:" << reason;
    for (auto* window : windows_) {
        if (!window) continue;
        if (reason == 1) {
            window->offerControlledUpdate(screen, false, false);
        } else {
            window->showCapabilityUnsupported(2);
        }
    }
}

void VideoPresenter::changeDpiScale(int32_t screen, int32_t scale, int64_t& sequence) {
    if (!screen_) {
        ORVO_LOG_ERROR(kTag) << "screen_ is null";
        return;
    }
    // Without an available connection nothing is sent and sequence keeps the caller's value, but
    // the choice is still reported.
    if (model_ && model_->isConnectionModelAvailable()) {
        client_core::video::VideoRenderConfig config = screen_->renderConfig(screen, true);
        config.dpiScale = scale;
        model_->updateVideoRenderConfig(screen, config, sequence);
    }
    const int32_t recommended = screen_->screenIdentity(screen).recommendedDpi;
    char text[16] = {};
    std::snprintf(text, sizeof(text), "%d%%", scale);
    // Compared with the recommended scale, not the current one: if 150 is recommended, 150 is
    // reported as "auto" and 125 as "125%".
    const std::string scaleText = scale == recommended ? std::string("auto") : std::string(text);
    shared::reporting::ReportFields fields;
    fields.add("type_string", scaleText);
    shared::reporting::reportFields("click_video_menu_zoom", std::move(fields));
    ORVO_LOG_INFO(kTag) << "scale:" << scale << " scale_string:" << scaleText << " recommend_dpi:" << recommended;
}

void VideoPresenter::setRelayMode(int32_t screen, bool relay) {
    const bool supported = model_ && shared::feature_ability::FeatureAbilityConfig::instance(0).isFeatureSupported(
                                         model_->peerPlatform(), model_->controlledVersion(), "manual_transfer");
    ORVO_LOG_INFO(kTag) << "relay_mode_update requested relay=" << relay << " supported=" << supported;
    if (!supported) {
        for (auto* window : windows_) {
            if (window) window->offerControlledUpdateChecked(screen, false, false);
        }
        return;
    }
    const int64_t now = now_ms_ ? now_ms_() : utils::currentTimeMillis();
    // A stored time below 1 counts as no earlier request. A refused call returns before the time
    // is updated, so repeated clicks do not prolong the wait.
    if (last_relay_request_time_ >= 1 && now - last_relay_request_time_ <= kRelayQuietMs) {
        for (auto* window : windows_) {
            if (window) window->showRelaySwitchState(false, false, true);
        }
        return;
    }
    // Stored before the model is asked, so a request that the model turns down also starts the
    // quiet period.
    last_relay_request_time_ = now;
    if (!model_) return;
    const bool ok = model_->setRelayMode(relay);
    if (ok) use_relay_ = relay;
    ORVO_LOG_INFO(kTag) << "relay:" << relay << " result:" << ok << " current_is_relay_:" << current_is_relay_;
    if (!relay || !ok) return;
    // The request has gone out by now; a session already on the relay only needs its windows told,
    // with no result to wait for.
    if (current_is_relay_) {
        for (auto* window : windows_) {
            if (window) window->showRelaySwitchState(false, true, false);
        }
        return;
    }
    for (auto* window : windows_) {
        if (window) window->showRelaySwitchState(true, false, false);
    }
    // Marks the switch as awaiting its result, with the start time taken from the same clock as
    // the quiet period.
    check_relay_result_pending_ = true;
    check_relay_result_start_time_ = now_ms_ ? now_ms_() : utils::currentTimeMillis();
    ORVO_LOG_INFO(kTag) << "check_relay_result_start_time_:" << check_relay_result_start_time_;
}

// Returns the last accepted request, which can differ from current_is_relay_, the state the
// connection is in.
bool VideoPresenter::useRelay() const {
    ORVO_LOG_INFO(kTag) << "use_relay_:" << use_relay_;
    return use_relay_;
}

void VideoPresenter::createVirtualDisplay(int32_t localWidth, int32_t localHeight, int64_t& sequence) {
    ORVO_LOG_INFO(kTag) << "local_width:" << localWidth << " local_height:" << localHeight;
    if (model_) model_->createVirtualDisplay(localWidth, localHeight, sequence);
}

void VideoPresenter::markScreenRemoving(int32_t screen) {
    if (!screen_) {
        ORVO_LOG_WARN(kTag) << "screen_ is nullptr";
        return;
    }
    screen_->addPendingRemoveScreen(screen);
}

void VideoPresenter::removeVirtualDisplay(int32_t screen) {
    if (!model_) return;
    const auto [sequence, sent] = model_->removeVirtualDisplay(screen);
    // Keyed by the request's sequence so that the answer can be matched to its screen; an unsent
    // removal is left out because no answer would come for it.
    if (sent) pending_virtual_display_deletes_[sequence] = screen;
}

void VideoPresenter::requestEnterSuperScreen(int32_t width, int32_t height, int32_t dpi) {
    ORVO_LOG_INFO(kTag) << "width:" << width << " height:" << height << " dpi_scale:" << dpi;
    if (model_) model_->enterSuperScreen(width, height, dpi);
}

void VideoPresenter::requestEnterSuperScreenWithFrameRate(int32_t width, int32_t height, int32_t dpi, int32_t fps) {
    ORVO_LOG_INFO(kTag) << "width:" << width << " height:" << height << " dpi_scale:" << dpi << " fps_count:" << fps;
    if (model_) model_->enterSuperScreen(width, height, dpi, fps);
}

void VideoPresenter::requestQuitSuperScreen() {
    if (model_) model_->quitSuperScreen();
}

void VideoPresenter::promptQuitSuperScreen(int32_t screen) {
    for (auto* window : windows_) {
        if (window) window->promptSuperScreen(false, screen, Rect{});
    }
}
