/*
 * Carries out the choices made in a session menu by turning an item's integer and text into calls
 * on the presenter, the hosting window or the stored preferences. readState goes the other way and
 * gathers a snapshot from those sources for the menu to show. The window is found through the
 * QObject parent at call time, and the presenter is withheld for menu kind 4, so the actions have
 * to cope with either being absent. Item integers do not share one meaning: some hold the current
 * state to be flipped, others the new value.
 */
#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"
#include "client_ui/shell/features/video_ui/menus/menu_action_parsing.h"
#include "client_ui/shell/features/video_ui/menus/session_menu_state.h"
#include "client_ui/shell/features/video_ui/menus/video_menu_host.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/uikit/utils/log_stream.h"
#include "platform/xrandr_monitors.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log.h"

#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {

namespace {

constexpr char kTag[] = "Client.Control";
constexpr int kToastError = 3;
constexpr int kToastInfo = 0;

// Process-wide overrides for tests. Null and -1 mean that the real sources are used, and a test
// that sets them has to put these values back, or later objects will see them too.
client_core::config::ConfigStore* g_testStore = nullptr;
int g_testRefreshRate = -1;

// Can return null when there is no core instance, so callers test the result and skip their stored
// preferences.
client_core::config::ConfigStore* configStore() {
    if (g_testStore) return g_testStore;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

// An override of 0 counts as set, and effectiveFrameRate reads it as no known limit, which lets a
// test switch the limit off.
int maxLocalRefreshRate() { return g_testRefreshRate >= 0 ? g_testRefreshRate : platform::getMaxDisplayRefreshRate(); }

// The display text of every action whose keys the menu shows beside its
// entry, as bound now (empty when unbound); none without the application's
// keyboard manager, and the entries then keep the texts they are built with.
std::optional<QHash<QString, QString>> currentShortcutTexts() {
    keyboard::KeyboardManager* keys = keyboard::applicationKeyboardManager();
    const keyboard::KeyboardShortcutRuntimeManager* shortcuts = keys ? keys->shortcutRuntimeManager() : nullptr;
    if (!shortcuts) return std::nullopt;
    QHash<QString, QString> texts;
    for (const char* action : {"toggle_fullscreen", "hide_float_ball", "exit_remote", "enable_privacy_screen",
                               "file_transfer", "toggle_view_mode", "toggle_view_toolbar", "network_status",
                               "toggle_mini_window", "switch_next_monitor"}) {
        const QString id = QString::fromLatin1(action);
        texts.insert(id, shortcuts->shortcutForFunction(id));
    }
    // The screen switch shows its keys in their display form.
    texts["switch_next_monitor"] = keyboard::formatShortcutForDisplay(texts.value("switch_next_monitor"));
    return texts;
}

// A warning written only the first time on this thread, with the limit note.
void warnOnce(bool& written, const char* text) {
    // The caller owns the flag and keeps it thread-local, one for each reason, so one warning does
    // not silence another.
    if (written) return;
    written = true;
    ORVO_LOG_WARN(kTag) << text << " [thread log limit reached; suppressed in current thread]";
}

}  // namespace

void NewMenuMethodObject::setConfigStoreForTesting(client_core::config::ConfigStore* store) { g_testStore = store; }
void NewMenuMethodObject::setMaxRefreshRateForTesting(int rate) { g_testRefreshRate = rate; }

NewMenuMethodObject::NewMenuMethodObject(VideoPresenter* presenter, QString deviceId, int screenIndex, int menuKind,
                                         QObject* parent)
    : QObject(parent),
      presenter_(presenter),
      deviceId_(std::move(deviceId)),
      screenIndex_(screenIndex),
      menuKind_(menuKind) {
    // The platform and version are read once, here, and later feature checks use these copies.
    // Without a session window at this moment they keep their defaults. The parent is already set
    // by the QObject base, which host() depends on.
    if (VideoMenuHost* window = host(); window && window->hasSessionWindow()) {
        devicePlatform_ = window->devicePlatform();
        peerVersion_ = window->peerVersion();
    }
}

// Null both when there is no parent and when the parent is of another type. It is looked up on
// every call, so a change of parent takes effect at once.
VideoMenuHost* NewMenuMethodObject::host() const { return dynamic_cast<VideoMenuHost*>(parent()); }

// The single gate to the presenter. Actions that go through it do nothing to the stream for menu
// kind 4, even though presenter_ may be set; using presenter_ directly would get round that.
VideoPresenter* NewMenuMethodObject::steeringPresenter() const { return menuKind_ == 4 ? nullptr : presenter_; }

// Answers for the platform and version captured at construction.
bool NewMenuMethodObject::isPeerFeatureSupported(int role, const QString& feature) const {
    return shared::feature_ability::FeatureAbilityConfig::instance(role).isFeatureSupported(
        devicePlatform_, peerVersion_.toStdString(), feature.toStdString());
}

void NewMenuMethodObject::showRetryToast() const {
    if (VideoMenuHost* window = host(); window && window->hasSessionWindow()) {
        window->showToast(kToastError, ui_text::kPleaseCheckTheNetworkStatusOrTry, 3);
    }
}

// Fills the snapshot in layers: feature tables first, then the window, the stored preferences, the
// volume and shortcuts, and last what the presenter knows. A missing window, store or presenter
// leaves its fields at their defaults, so the result is usable at any stage of the session.
SessionMenuState NewMenuMethodObject::readState() const {
    SessionMenuState s;
    s.menuKind = menuKind_;
    s.platform = devicePlatform_;
    s.screenIndex = screenIndex_;
    auto& config = shared::feature_ability::FeatureAbilityConfig::instance(0);
    const std::string version = peerVersion_.toStdString();
    for (const char* feature :
         {"follow_local", "controlled_update", "screen_privacy_enhanced", "privacy_wallpaper", "disconnect_lock",
          "remote_mute", "smart_mouse", "file_trans_v4", "screen_chroma", "screen_hdr", "custom_bitrate",
          "manual_super_screen", "manual_transfer", "fps_super_screen"}) {
        // The two sets answer different questions: listed looks at the platform alone, supported
        // at the version too. A feature that is listed but not supported is the case in which
        // onPrivateScreen asks the host for its version view.
        if (config.isFeatureSupported(devicePlatform_, version, feature)) s.supported.insert(feature);
        if (config.hasFeature(devicePlatform_, feature)) s.listed.insert(feature);
    }

    if (const VideoMenuHost* window = host()) {
        const QSize local = window->localDisplaySize();
        s.localWidth = local.width();
        s.localHeight = local.height();
        if (window->hasSessionWindow()) {
            s.fullScreen = window->isFullScreen();
            s.childWindow = window->isChildWindow();
        }
        s.peerProvidesSound = window->peerProvidesSound();
    }
    if (client_core::config::ConfigStore* store = configStore()) {
        const std::string id = deviceId_.toStdString();
        auto prefs = store->userDevicePreferences();
        s.storedCustomBitrate = prefs.videoSettings(id, 4, 60).customBitrateMbps;
        s.miniWindowOpacity = prefs.miniWindowOpacity(id);
        // The two flags are read differently: the network status needs exactly 1, while the
        // floating ball is shown for anything but 0.
        s.showNetworkStatus = prefs.showNetworkStatus(id) == 1;
        s.floatingBallShown = prefs.showSuspendedBall(id) != 0;
        s.keyboardPriority = store->settingCenterPreferences().keyboardPriority();
    }
    s.playbackVolume = common::loadPlaybackVolume();
    s.shortcuts = currentShortcutTexts();

    VideoPresenter* p = steeringPresenter();
    // From here on the presenter is needed, so for menu kind 4 or without a presenter hasPresenter
    // is left untouched and the screen and stream fields keep their defaults.
    if (!p) return s;
    s.hasPresenter = true;
    s.remoteAssist = p->isRemoteAssistSession();
    s.captureSettingLevel = 0;
    // Scans downwards and stops at the first hit, so the highest supported level wins: with 2 and
    // 5 supported the result is 5. With none it stays 0.
    for (int level = 6; level >= 1; --level) {
        if (p->isCaptureSettingSupported(level)) {
            s.captureSettingLevel = level;
            break;
        }
    }
    // Copies a rectangle's logical and pixel sizes into the menu's own type and drops the rest.
    auto toMode = [](const shared::streaming::ScreenSource::Rect& r) {
        return DisplayMode{r.width, r.height, r.pixelWidth, r.pixelHeight};
    };
    s.currentMode = toMode(p->currentResolution(screenIndex_));
    s.originalMode = toMode(p->originalDisplayMode(screenIndex_));
    for (const auto& mode : p->supportedResolutions(screenIndex_)) s.modes.append(toMode(mode));
    s.superScreen = p->isSuperScreenSource(screenIndex_);
    s.virtualScreen = p->isVirtualScreenSource(screenIndex_);
    s.builtInDisplay = p->isBuiltInDisplay(screenIndex_);
    const auto identity = p->screenIdentity(screenIndex_);
    s.currentScale = identity.currentDpi;
    s.recommendedScale = identity.recommendedDpi;
    for (int scale : identity.dpis) s.scales.append(scale);
    s.screenDisplayName = QString::fromStdWString(identity.displayName);

    s.viewing = p->isViewingMode();
    s.viewToolbarVisible = p->isViewModeToolbarVisible();
    s.videoMode = p->videoMode();
    s.customZoom = p->hasCustomViewZoom();
    s.qualityLevel = p->qualityLevel(&s.autoQualityLevel);
    s.frameRate = p->frameRate();
    s.trueColorAvailable = s.supports("screen_chroma");
    s.trueColorOn = p->isTrueColorOn();
    s.hdrOn = p->isHdrOn();
    s.relayInUse = p->useRelay();
    s.mouseMode = p->mouseMode().mode;
    const SystemMetricsData metrics = p->settingMetric();
    s.muteCode = metrics.keepMute;
    s.restoreSoundCode = metrics.mutePermanent;
    s.autoLockCode = metrics.autoLock;
    s.autoLockOn = p->isAutoLockWhenClose();
    s.privacyMode = p->privateScreenType();
    return s;
}

// Asks for no presenter, so it works for menu kind 4 as well.
void NewMenuMethodObject::quitControl(int, const QString&) {
    if (VideoMenuHost* window = host()) {
        window->quitControl();
    } else {
        ORVO_LOG_WARN(kTag) << "remote_control_quit result=ignored reason=content_window_missing";
    }
}

void NewMenuMethodObject::removeVirtualDisplay(int int_param, const QString&) {
    VideoMenuHost* window = host();
    if (!window) {
        ORVO_LOG_WARN(kTag) << "parentContentWindow is null";
        return;
    }
    VideoPresenter* p = steeringPresenter();
    if (!p) return;
    // One pass over the screens gathers two things: how many there are, and the name of the one to
    // be removed. If no id matches, the name stays empty.
    int count = 0;
    QString name;
    for (const auto& source : p->screenSources()) {
        ++count;
        if (source.id == int_param) name = QString::fromStdWString(source.identity.name);
    }
    if (int_param < 0) return;
    // With a single screen left the host shows a tip instead of the removal prompt. The removal
    // itself is not started here; the host gets the id and name for its message box.
    if (count == 1) {
        window->showOnlyVirtualScreenTip();
    } else {
        window->showRemoveVirtualDisplayMessageBox(int_param, name);
    }
}

void NewMenuMethodObject::dpiScaleSetting(int int_param, const QString&) {
    // Every window of the session tells it, not only the one with the menu.
    if (VideoPresenter* p = steeringPresenter()) p->notifyDpiScaleSettingUnavailable(screenIndex_, int_param);
}

void NewMenuMethodObject::changeDpiScale(int int_param, const QString&) {
    int64_t sequence = 0;
    if (VideoPresenter* p = steeringPresenter()) p->changeDpiScale(screenIndex_, int_param, sequence);
    // Logged even when no presenter took the request; the sequence is then still 0.
    ORVO_LOG_INFO(kTag) << "video_dpi_scale requested value=" << int_param << " seq=" << sequence;
}

void NewMenuMethodObject::changeScreenResolution(int, const QString& str_param) {
    if (menuKind_ == 4) return;
    // The text may come from the peer, so it is checked before anything is sent. "1920 x 1080"
    // becomes 1920, 1080 for the logical size and the same pair again for the pixel size, while
    // "1920*1080" is refused.
    const auto request = parseResolutionText(str_param);
    if (!request) {
        ORVO_LOG_WARN(kTag) << "video_resolution result=blocked reason=invalid_shape";
        return;
    }
    const VideoMenuHost* window = host();
    // Without a window, -1 by -1 is passed as the local size.
    const QSize local = window ? window->localDisplaySize() : QSize(-1, -1);
    if (VideoPresenter* p = steeringPresenter()) {
        shared::streaming::ScreenSource::Rect rect;
        rect.width = request->width;
        rect.height = request->height;
        rect.pixelWidth = request->secondWidth;
        rect.pixelHeight = request->secondHeight;
        p->requestScreenResolution(screenIndex_, rect, local.width(), local.height());
    }
}

void NewMenuMethodObject::changeVideoQuality(int int_param, const QString& str_param) {
    const auto choice = qualityChoice(str_param, int_param);
    if (!choice) {
        ORVO_LOG_WARN(kTag) << "video_quality result=blocked reason=invalid_value";
        return;
    }
    // The members take the new choice before it is sent, so they hold it even if the presenter is
    // missing or refuses.
    qualityCode_ = choice->code;
    customBitrate_ = choice->bitrate;
    qualityName_ = choice->preferenceName;
    VideoPresenter* p = steeringPresenter();
    if (!p || !p->changeVideoQuality(-2, qualityCode_, static_cast<int32_t>(customBitrate_))) return;
    // Preferences are written only after the presenter has accepted the change, so a refused
    // quality is not stored for the device.
    if (client_core::config::ConfigStore* store = configStore()) {
        auto prefs = store->userDevicePreferences();
        prefs.setQuality(deviceId_.toStdString(), qualityCode_);
        // Code 5 is shared by "extremely_fast" and "custom", so the bit rate is stored beside it,
        // in whole Mbit/s: 1000000 becomes 1 and 8000000 becomes 8.
        if (qualityCode_ == 5) {
            prefs.setCustomBitrate(deviceId_.toStdString(), static_cast<int32_t>(customBitrate_ / 1000000));
        }
    }
}

void NewMenuMethodObject::changeColorSampling(int, const QString& str_param) {
    VideoPresenter* p = steeringPresenter();
    if (str_param == QLatin1String("true_color")) {
        // Turning true colour on needs both the window and the presenter and warns when one is
        // missing. Turning it off needs just the presenter, and other texts are ignored.
        if (host() && p) {
            p->setTrueColor(screenIndex_, true);
        } else {
            ORVO_LOG_WARN(kTag) << "true_color_change result=blocked reason=context_unavailable";
        }
    } else if (str_param == QLatin1String("normal_color") && p) {
        p->setTrueColor(screenIndex_, false);
    }
}

void NewMenuMethodObject::enableHDR(int int_param, const QString&) {
    // The item passes its current state, so 0 asks for HDR on and 1 for HDR off.
    const bool enable = toggledState(int_param) == 1;
    if (VideoPresenter* p = steeringPresenter()) {
        p->setHdr(screenIndex_, enable);
    } else {
        ORVO_LOG_WARN(kTag) << "hdr_change result=blocked reason=presenter_unavailable enable=" << (enable ? 1 : 0);
    }
}

void NewMenuMethodObject::changeFrameRate(int int_param, const QString&) {
    VideoPresenter* p = steeringPresenter();
    if (!p) return;
    // Three values are in play. For an item of INT_MAX on a 120 Hz local display, requested is 144
    // and effective is 120. The raw item value is also passed on, so the receiver can still tell
    // the choice from the limited rate.
    const int requested = requestedFrameRate(int_param);
    const int limit = maxLocalRefreshRate();
    const int effective = effectiveFrameRate(requested, limit);
    if (effective != requested) {
        ORVO_LOG_INFO(kTag) << "super_screen_fps result=degraded reason=local_limit requested=" << requested
                            << " effective=" << effective;
    }
    // A super screen takes the new rate directly, without comparing it with the other screens.
    if (p->isSuperScreenSource(screenIndex_)) {
        p->updateFrameRate(screenIndex_, int_param, effective);
        return;
    }
    const shared::streaming::ScreenSource* slower = nullptr;
    // The list is held in a local variable because slower points into it and is used after the
    // loop.
    const auto sources = p->screenSources();
    for (const auto& source : sources) {
        // Stops at the first screen that is slower than the effective rate, not the slowest one,
        // and skips rates below 1. With an effective rate of 120, a screen at 60 matches.
        if (source.fps >= 1 && source.fps < effective) {
            slower = &source;
            break;
        }
    }
    if (slower) {
        ORVO_LOG_INFO(kTag) << "screen_fps result=unsupported current=" << slower->fps << " requested=" << effective;
        // If the peer supports the feature and this is no remote assist session, the host's
        // message box takes over and the rate is not changed here. Otherwise the slower screen is
        // only logged and the request goes out as usual.
        if (isPeerFeatureSupported(0, "fps_super_screen") && !p->isRemoteAssistSession()) {
            if (VideoMenuHost* window = host()) {
                window->showFpsNotSupportSuperScreenMessageBox(screenIndex_, int_param, effective);
            } else {
                ORVO_LOG_WARN(kTag) << "parent window is null, skip changing frame rate.";
            }
            return;
        }
    }
    p->updateFrameRate(screenIndex_, int_param, effective);
}

void NewMenuMethodObject::changeWindowMode(int, const QString& str_param) {
    if (menuKind_ == 4) return;
    bool adaptive = false;
    if (str_param == QLatin1String("fit_window")) {
        adaptive = true;
    } else if (str_param != QLatin1String("keep_size")) {
        ORVO_LOG_WARN(kTag) << "video_window_mode result=blocked reason=invalid_value";
        return;
    }
    // Unknown texts have already returned, so only 0 or 1 reaches the store. The preference is
    // saved even when there is no presenter to apply it to now.
    if (client_core::config::ConfigStore* store = configStore()) {
        store->userDevicePreferences().setAdaptMode(deviceId_.toStdString(), adaptive ? 1 : 0);
    }
    if (VideoPresenter* p = steeringPresenter()) p->setVideoMode(adaptive ? 1 : 0);
}

void NewMenuMethodObject::onToggleViewMode(int int_param, const QString&) {
    // Only a current state of exactly 0 switches viewing mode on; any other value switches it off.
    if (VideoPresenter* p = steeringPresenter()) p->setViewingMode(int_param == 0, "control_center");
}

void NewMenuMethodObject::onShowNetworkStatus(int int_param, const QString&) {
    // The flipped value is both stored and applied: a current state of 1 stores 0 and hides the
    // display. Storing does not depend on the presenter.
    const int show = toggledState(int_param);
    if (client_core::config::ConfigStore* store = configStore()) {
        store->userDevicePreferences().setShowNetworkStatus(deviceId_.toStdString(), show);
    }
    if (VideoPresenter* p = steeringPresenter()) p->showNetworkStatus(show == 1);
}

void NewMenuMethodObject::onToggleViewModeToolbar(int, const QString&) {
    VideoPresenter* p = steeringPresenter();
    if (!p) return;
    // The direction comes from the presenter's live state, not from the item's integer. Showing
    // goes straight to the presenter, while closing goes through the window.
    if (!p->isViewModeToolbarVisible()) {
        p->setViewModeToolbarVisible(true, "control_center");
    } else if (VideoMenuHost* window = host()) {
        window->closeViewingToolbar("control_center");
    } else {
        ORVO_LOG_WARN(kTag) << "view_mode_toolbar_action result=ignored action=close reason=content_unavailable "
                               "source=control_center";
    }
}

void NewMenuMethodObject::onUseRelay(int int_param, const QString&) {
    // Tests the lowest bit of the current state: 0 turns the relay on and 1 turns it off.
    if (VideoPresenter* p = steeringPresenter()) p->setRelayMode(screenIndex_, (int_param & 1) == 0);
}

void NewMenuMethodObject::onHideBall(int int_param, const QString&) {
    if (client_core::config::ConfigStore* store = configStore()) {
        // Stores the item's value unchanged, since it is the new setting and not the current
        // state.
        store->userDevicePreferences().setShowSuspendedBall(deviceId_.toStdString(), int_param);
    }
    // int_param is the ball's new show value: 0 hides it.
    if (VideoPresenter* p = steeringPresenter()) p->hideFloatingBall(int_param == 0);
}

void NewMenuMethodObject::switchToNextScreen(int, const QString&) {
    if (menuKind_ == 4) return;
    // Thread-local statics belong to the function, not the object, so all menus on one thread
    // share them and each reason is logged once there, however often the shortcut or item is used.
    static thread_local bool contentWarned = false;
    static thread_local bool mainWarned = false;
    VideoMenuHost* window = host();
    if (!window) return warnOnce(contentWarned, "screen_switch result=ignored reason=content_unavailable");
    if (!window->hasSessionWindow()) {
        return warnOnce(mainWarned, "screen_switch result=ignored reason=main_window_unavailable");
    }
    // Needs at least two tabs to move between; with one or none, a toast explains why nothing
    // happens.
    if (window->screenTabCount() > 1) {
        window->forwardToTabs(0);
    } else {
        window->showToast(kToastInfo, ui_text::kTheCurrentRemoteWindowHasOnly1, 3);
    }
}

void NewMenuMethodObject::onToggleMiniWindow(int, const QString&) {
    if (menuKind_ == 4) return;
    // Separate from the flags in switchToNextScreen, so a warning there does not use up the one
    // here.
    static thread_local bool contentWarned = false;
    static thread_local bool mainWarned = false;
    VideoMenuHost* window = host();
    if (!window) return warnOnce(contentWarned, "mini_window_toggle result=ignored reason=content_unavailable");
    if (!window->hasSessionWindow()) {
        return warnOnce(mainWarned, "mini_window_toggle result=ignored reason=main_window_unavailable");
    }
    window->toggleMiniMode();
}

void NewMenuMethodObject::onWindowOpacityChanged(int int_param, const QString&) {
    if (menuKind_ == 4) return;
    VideoMenuHost* window = host();
    if (!window || !window->hasSessionWindow()) return;
    // Keeps the opacity between 0.1 and 1.0, so the window cannot become fully invisible: 5 is
    // raised to 10 and sent as 0.1, and 150 is lowered to 100 and sent as 1.0.
    const int percent = std::clamp(int_param, 10, 100);
    ORVO_LOG_INFO(kTag) << "mini_window_opacity result=requested source=control_center percent=" << percent
                        << " mini_mode=" << (window->isMiniMode() ? 1 : 0);
    window->requestMiniWindowOpacity(true, "control center", percent / 100.0);
}

void NewMenuMethodObject::onVolumeChanged(int int_param, const QString&) {
    if (menuKind_ == 4) return;
    // The slider gives percent and the store takes a fraction, so 50 is saved as 0.5. readState
    // reads the volume back through the matching load function.
    common::savePlaybackVolume(static_cast<float>(int_param) / 100.0f);
}

void NewMenuMethodObject::onControlledMute(int int_param, const QString&) {
    VideoPresenter* p = steeringPresenter();
    // An even state asks for mute on, an odd one for mute off. The toast appears only when a
    // presenter was there and refused; without one the action is silent.
    if (p && !p->muteControlledSound((int_param & 1) == 0)) showRetryToast();
}

void NewMenuMethodObject::onRestoreSoundAfterControll(int int_param, const QString&) {
    VideoPresenter* p = steeringPresenter();
    // The bit is passed as it stands: odd gives true. The mute and auto-lock actions negate it, so
    // the three expressions are not interchangeable.
    if (p && !p->restoreSoundAfterConnect((int_param & 1) != 0)) showRetryToast();
}

void NewMenuMethodObject::onAutoLock(int int_param, const QString&) {
    VideoPresenter* p = steeringPresenter();
    // Negates the current state, so 0 asks for locking when the session closes and 1 asks for it
    // to stop.
    if (p && !p->requestAutoLockWhenClose((int_param & 1) == 0)) showRetryToast();
}

void NewMenuMethodObject::onPrivateScreen(int int_param, const QString&) {
    const bool isWindows = devicePlatform_ == kPlatformWindows || devicePlatform_ == kPlatformVivirIdizavi;
    VideoMenuHost* window = host();
    VideoPresenter* p = steeringPresenter();
    // Type 3 is handled apart: it needs both window and presenter, passes by the wallpaper checks
    // and shows no retry toast.
    if (int_param == 3) {
        if (window && p) {
            p->requestPrivacyScreen(isWindows ? 1 : 0, 3, "menu");
        } else {
            ORVO_LOG_WARN(kTag) << "private_screen_request result=blocked reason=context_unavailable type=3";
        }
        return;
    }
    if (int_param == 2 && window) {
        const bool listed =
            shared::feature_ability::FeatureAbilityConfig::instance(0).hasFeature(devicePlatform_, "privacy_wallpaper");
        const bool supported = isPeerFeatureSupported(0, "privacy_wallpaper");
        // The platform has the feature but this peer's version does not support it, so the host is
        // asked for its version view and no privacy request is sent.
        if (listed && !supported) {
            ORVO_LOG_WARN(kTag) << "privacy_wallpaper result=blocked reason=controlled_unsupported";
            window->requestVersionControlView(-1, true, 0);
            return;
        }
        // The guide has to be prepared before the request goes out, because a refusal below clears
        // what is pending. On a platform that does not list the feature, the request is sent
        // without a guide.
        if (listed) {
            ORVO_LOG_INFO(kTag) << "privacy_screensaver_guide prepared source=menu";
            window->preparePrivacyScreensaverGuide();
        }
    }
    ORVO_LOG_INFO(kTag) << "private_screen_request source=menu type=" << int_param
                        << " is_windows=" << (isWindows ? 1 : 0);
    // A refused request must not leave the prepared guide waiting, so it is cleared before the
    // user is told to retry.
    if (p && !p->requestPrivacyScreen(isWindows ? 1 : 0, int_param, "menu")) {
        if (window) window->clearPendingPrivacyScreensaverRequest();
        showRetryToast();
    }
}

void NewMenuMethodObject::onSetPrivacyScreensaver(int, const QString&) {
    ORVO_LOG_INFO(kTag) << "privacy_screensaver_settings requested source=menu";
    VideoMenuHost* window = host();
    if (!window) return;
    // An unsupported peer leads to the version view even without a session window; the settings
    // themselves need one.
    if (isPeerFeatureSupported(0, "privacy_wallpaper")) {
        if (window->hasSessionWindow()) window->showPrivacyScreensaverSettings();
    } else {
        window->requestVersionControlView(-1, true, 0);
    }
}

void NewMenuMethodObject::onFileTransfer(int, const QString&) {
    if (VideoMenuHost* window = host()) window->startFileTransfer();
}

void NewMenuMethodObject::requestMouseModeFromItem(int currentState, int mode, const char* action) {
    // A state other than 0 means the item's mode is already in use, so choosing it again sends
    // nothing.
    if (currentState != 0) return;
    VideoMenuHost* window = host();
    // The presenter is only tested for presence; the window makes the request. Menu kind 4
    // therefore ends in the warning branch even when it has a window.
    if (window && steeringPresenter()) {
        window->requestMouseMode(mode);
    } else {
        ORVO_LOG_WARN(kTag) << action << " result=blocked reason=presenter_unavailable";
    }
}

void NewMenuMethodObject::onSmartMouse(int int_param, const QString&) {
    requestMouseModeFromItem(int_param, 0, "smart_mouse_switch");
}

void NewMenuMethodObject::onControlledMouse(int int_param, const QString&) {
    requestMouseModeFromItem(int_param, 2, "controlled_mouse_switch");
}

void NewMenuMethodObject::onMasterControlMouse(int int_param, const QString&) {
    requestMouseModeFromItem(int_param, 1, "master_mouse_switch");
}

void NewMenuMethodObject::onToggleKeyboardPriority(int int_param, const QString&) {
    if (client_core::config::ConfigStore* store = configStore()) {
        // This setting belongs to the application and not to one device, so no device id is
        // involved. The integer is the new value, reduced to 0 or 1, and is not flipped.
        store->settingCenterPreferences().setKeyboardPriority(int_param != 0 ? 1 : 0);
    }
}

void NewMenuMethodObject::quitSuperScreen(int int_param, const QString&) {
    ORVO_LOG_INFO(kTag) << "super_screen_quit requested parameter=" << int_param;
    // Only opens the prompt; quitting is not carried out here.
    if (VideoPresenter* p = steeringPresenter()) p->promptQuitSuperScreen(screenIndex_);
}

void NewMenuMethodObject::switchSuperScreen(int int_param, const QString&) {
    ORVO_LOG_INFO(kTag) << "super_screen_switch requested parameter=" << int_param;
    VideoMenuHost* window = host();
    if (!window) {
        ORVO_LOG_ERROR(kTag) << "super_screen_switch result=failed reason=content_window_missing";
        return;
    }
    // The version check comes before the presenter check, so an unsupported peer gets the version
    // view even when no presenter is available.
    if (!isPeerFeatureSupported(0, "manual_super_screen")) {
        window->requestVersionControlView(screenIndex_, false, 0);
    } else if (steeringPresenter()) {
        window->showSwitchSuperScreenMessageBox(screenIndex_);
    } else {
        ORVO_LOG_ERROR(kTag) << "super_screen_switch result=failed reason=presenter_unavailable";
    }
}

void NewMenuMethodObject::changeFullScreen(int, const QString&) {
    // Tested explicitly because the call below goes to the window and would not be stopped by
    // steeringPresenter().
    if (menuKind_ == 4) return;
    if (VideoMenuHost* window = host()) window->switchFullScreen();
}

}  // namespace client_ui::video_ui
