// The video session's display side: the current screen's rectangle,
// resolution changes of a captured screen, the screen list after desktop
// changes, and the 20 s layout check that notices lost capture targets and
// restarts suspended desktop tracks.

#include "server_core/business/video/display/display_layout.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/video_session.h"
#include "server_core/support/display/display_info_manipulate.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Session";

}  // namespace

// The screen list is refreshed first because the primary screen id and the current rectangle are
// taken from it.
void VideoSession::refreshScreenState() {
    if (!layout_) return;
    layout_->refreshScreens();
    capture_controller_.setDesktopScreen(layout_->primaryScreenId());
    updateCurrentScreenRect();
    layout_->updateDesktopRect();
}

// The current screen is the one on track 0. The rectangle is read and logged only if
// setCurrentScreen returns true.
void VideoSession::updateCurrentScreenRect() {
    if (!capture_controller_.setCurrentScreen(screenRecord(capture_controller_.screenOfTrack(0)))) return;
    const auto& rect = capture_controller_.currentRect();
    ORVO_LOG_INFO(kTag) << "current screen rect=" << "{ left:" << rect.left << " top:" << rect.top
                        << " width:" << rect.width << " height:" << rect.height << "}";
}

void VideoSession::updateDesktopRect() {
    if (layout_) layout_->updateDesktopRect();
}

int VideoSession::currentScreenId() const { return capture_controller_.screenOfTrack(0); }

// False means the request was invalid or the size is already set, and *changed is then left as it
// was, so the caller must initialise it. True means *changed holds the outcome, with an entry in
// errors if the mode is unsupported or capture did not stop.
bool VideoSession::changeResolution(int screen, int resolutionType, int width, int height, bool* changed,
                                    std::vector<CaptureConfigError>& errors) {
    const bool desktop = capture_controller_.mode() == CaptureMode::Desktop;
    ORVO_LOG_INFO(kTag) << "display_updated: resolution_changed, screen_id=" << screen
                        << ", resolution_type=" << resolutionType << ", width=" << width << ", height=" << height
                        << ", CaptureMode=" << static_cast<int>(capture_controller_.mode());
    const shared::streaming::ScreenSource* found = screenRecord(screen);
    if (width <= 0 || height <= 0 || !found) return false;
    // Copied because the record is read again after the layout has changed, when the pointer may
    // no longer be valid.
    const shared::streaming::ScreenSource record = *found;
    if (!support::display::isResolutionSupported(width, height, record)) {
        *changed = false;
        errors.push_back({-2, "unsupported physical display mode", ""});
        return true;
    }
    // Leaves before capture is touched, so asking for the current size does not interrupt the
    // stream.
    if (width == record.current.width && height == record.current.height) {
        ORVO_LOG_INFO(kTag) << "resolution not change width:" << width << " height:" << height;
        layout_->logResolutionRoute(screen, second_screen_mode_, resolutionType);
        ORVO_LOG_INFO(kTag) << "need_changed=" << false;
        return false;
    }
    const int track = capture_controller_.trackOfScreen(screen);
    // In desktop mode the track is suspended before the display changes size. Its presence among
    // the resumable tracks is the proof that it stopped; without it the change is given up and the
    // display keeps its mode.
    if (desktop && track != -1) {
        capture_controller_.suspendTrack(track);
        if (!capture_controller_.resumableTracks().contains(track)) {
            *changed = false;
            errors.push_back({-2, "capture stop failed", ""});
            ORVO_LOG_WARN(kTag) << "resolution_change result=failed reason=capture_stop_failed screen_id=" << screen
                                << " track=" << track;
            return true;
        }
        // Cleared only once the stop is confirmed, so the binding does not lose a screen that is
        // still being captured.
        binding_.setScreenCaptured(false, screen);
    }
    const bool applied = layout_->changeResolution(screen, second_screen_mode_, resolutionType, width, height);
    if (applied) updateCurrentScreenRect();
    if (desktop) {
        // Sent even if the change was not applied, because the track was suspended above and needs
        // a new configuration to run again.
        if (track != -1) {
            sendVideoCaptureConfig(track, screen, nullptr, "changeResolution", __LINE__);
        } else {
            ORVO_LOG_WARN(kTag) << "can not find video track. screen_id:" << screen;
        }
    }
    *changed = applied;
    const VideoCaptureConfig& config = capture_settings_.currentConfig();
    // A forced virtual display wins over the screen's own flag: 4 if forced, otherwise 3 for a
    // virtual screen and 2 for any other.
    const int screenKind = config.force_virtual_display ? 4 : (record.isVirtual ? 3 : 2);
    layout_->reportResolutionChange(width, height, screenKind, config.client_type);
    ORVO_LOG_INFO(kTag) << "need_changed=" << true;
    return true;
}

void VideoSession::onEventDpiChange() {
    ORVO_LOG_INFO(kTag) << "";
    if (isControllerConnected()) sendScreenSources("onEventDpiChange", __LINE__, false);
}

// The check is posted rather than run inside the timer callback.
void VideoSession::onTimerCheckScreenLayout(utils::Timer&) {
    post([this] { checkScreenLayout(); });
}

// The steps share one scan, so they judge the same state of the desktop. Lost targets are handled
// first, then the layout and scale, and last the restart of suspended tracks.
void VideoSession::checkScreenLayout() {
    if (!isControllerConnected() || !layout_) return;
    const std::vector<shared::streaming::ScreenSource> scan = scanScreens();
    std::vector<std::int32_t> captured;
    // Collected into a separate list so that suspending tracks below does not disturb a walk over
    // the track map.
    for (const auto& [track, screen] : capture_controller_.tracks()) captured.push_back(screen);
    for (const std::int32_t lost : binding_.lostCaptureTargets(scan, captured)) {
        capture_controller_.suspendTrack(capture_controller_.trackOfScreen(lost));
        binding_.setScreenCaptured(false, lost);
    }
    if (layout_->updateScreenInfo(scan)) {
        updateCurrentScreenRect();
        layout_->updateDesktopRect();
    }
    if (layout_->updateDpiInfo(scan)) sendScreenSources("operator()", __LINE__, false);
    // Taken after the lost targets were suspended, so those tracks can be picked up in the same
    // pass. It is a copy, which keeps the loop valid while restarts change the controller's state.
    const auto resumable = capture_controller_.resumableTracks();
    // The order matters: the screen list is applied only when a track is waiting and the scan
    // found screens. Otherwise the tracks wait for a later check.
    if (resumable.empty() || scan.empty() || !layout_->applyScreenList(scan)) return;
    for (const auto& [track, screen] : resumable) {
        const shared::streaming::ScreenSource* record = screenRecord(screen);
        // A screen that is still gone leaves its track suspended without holding up the others.
        if (!record) continue;
        capture_controller_.setCurrentScreen(record);
        // A failure is logged as deferred and the loop goes on to the next track.
        const bool ok = sendVideoCaptureConfig(track, screen, nullptr, "operator()", __LINE__);
        ORVO_LOG_INFO(kTag) << "desktop_capture_recovery result=" << (ok ? "success" : "deferred")
                            << " track=" << track << " screen_id=" << screen;
    }
}

}  // namespace host
