/*
 * Connects the model of one remote session with the windows that show it: model signals arrive in
 * slots and become calls on the registered windows, while requests of the windows go back to the
 * model. create builds the object, attaches the helper models and subscribes last;
 * onRemoteSessionStarted then clears what an earlier session left, and the first usable screen
 * list leads to initVideoSession. Screen lists pass from window to window, with each taking what
 * it shows and the rest becoming tabs. Windows are held as plain pointers, so one must be removed
 * before it is destroyed. shutdown marks the session as stopped first and then cuts timers, posted
 * tasks, helper models and signals.
 */
#include "client_core/video/presenter/video_presenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "client_core/config/user_device_preference_store.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/video/model/signal_binding.h"
#include "client_core/video/presenter/video_report_adapter.h"
#include "platform/xrandr_monitors.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"
#include "utils/string/time_utils.h"
#include "utils/string/version.h"

namespace {

using client_core::video::bindSlot;
using client_core::video::ConnectionFrameRectWithScreen;
using client_core::video::memberSlot;
using client_core::video::VideoModel;
using client_core::video::VideoScreenState;

constexpr const char* kTag = "Client.Video";
constexpr float kScaleTolerance = 0.0001f;
// The windows lay the screens out again once the peer settled its desktop.
constexpr uint32_t kLayoutRefreshDelayMs = 500;
constexpr int32_t kVideoModeAdaptive = 1;
// The control data a peer sends is small; a longer text is not parsed.
constexpr size_t kMaxControlDataBytes = 64 * 1024;

bool containsScreen(const std::vector<shared::streaming::ScreenSource>& sources, int32_t id) {
    return std::any_of(sources.begin(), sources.end(), [id](const auto& source) { return source.id == id; });
}

// While the peer creates a virtual display it may report the new display
// before its physical screens are back. When the report brings a virtual
// display that was not there, the physical screens it lacks are put back
// in front of the first virtual display so their windows keep them.
// Answers how many were put back.
size_t restoreTransientlyMissingScreens(const std::vector<shared::streaming::ScreenSource>& previous,
                                        std::vector<shared::streaming::ScreenSource>& updated) {
    // A display is new when no earlier virtual display had its id. An earlier physical screen with
    // the same id does not count against it.
    const bool newVirtualDisplay = std::any_of(updated.begin(), updated.end(), [&](const auto& source) {
        if (!source.isVirtual) return false;
        return std::none_of(previous.begin(), previous.end(),
                            [&](const auto& old) { return old.isVirtual && old.id == source.id; });
    });
    if (!newVirtualDisplay) return 0;
    // The loop below inserts into updated, so the question of what the peer reported is put to
    // this copy and not to the growing list.
    const std::vector<shared::streaming::ScreenSource> reported = updated;
    auto at = std::find_if(updated.begin(), updated.end(), [](const auto& source) { return source.isVirtual; });
    size_t restored = 0;
    for (const auto& old : previous) {
        if (old.isVirtual || old.isSuperScreen || containsScreen(reported, old.id)) continue;
        // insert may move the storage, so the position is taken anew from its result. The step
        // past the inserted screen leads back to the first virtual display, which keeps the old
        // order: with screens 1 and 2 before and virtual 7 reported, the list becomes {1, 7}, then
        // {1, 2, 7}, and the answer is 2.
        at = std::next(updated.insert(at, old));
        ++restored;
    }
    return restored;
}

// Position and size must match exactly, the two scales within the tolerance. The offsets at 4 and
// 5 are not compared, so a report that differs in them alone counts as unchanged.
bool sameRect(const ConnectionFrameRectWithScreen& a, const ConnectionFrameRectWithScreen& b) {
    for (int i = 0; i < 4; ++i) {
        if (a.rect[i] != b.rect[i]) return false;
    }
    return std::fabs(a.rect[6] - b.rect[6]) <= kScaleTolerance && std::fabs(a.rect[7] - b.rect[7]) <= kScaleTolerance;
}

}  // namespace

// Answers null when the device id is empty, the core or its model context is missing, or no live
// connection can be had. Callers have to check the result before they use it.
std::shared_ptr<VideoPresenter> VideoPresenter::create(const std::string& deviceId, const std::string& deviceName,
                                                       bool remoteAssist) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (deviceId.empty() || !core || !core->modelContext()) return nullptr;
    // An existing model keeps its platform; only a missing one is made.
    std::shared_ptr<ControlConnectionModel> live = core->modelContext()->findConnectionModel(deviceId, remoteAssist);
    if (!live) {
        // The ensure calls hand out a weak pointer, so the lock can still come back empty. The
        // check that follows covers this together with a connection that is no longer live.
        live = (remoteAssist ? core->modelContext()->ensureRemoteAssistConnectionModel(deviceId, 0, deviceName)
                             : core->modelContext()->ensureControlConnectionModel(deviceId, 0, deviceName))
                   .lock();
    }
    if (!live || !live->isLive()) return nullptr;
    auto model = std::make_shared<VideoModel>(deviceId, remoteAssist);
    // Reloading the feature settings is a side task: without the home model it is skipped with a
    // warning, and the session is still created.
    if (auto frame = core->modelContext()->homeFrameModel()) {
        frame->reloadFeatureAbilityConfig();
    } else {
        ORVO_LOG_WARN(kTag) << "feature_ability_config_reload result=skipped trigger=video_session_create "
                               "reason=home_frame_model_unavailable";
    }
    auto presenter = std::make_shared<VideoPresenter>(model, deviceId, deviceName);
    presenter->bindRemoteAssistModels(remoteAssist);
    // A remote-assistance session gets no device list, so its weak pointer stays empty and
    // refreshOfflineDevice returns early for it.
    if (!remoteAssist) presenter->attachMyDeviceModel(core->modelContext()->myDeviceModel());
    // Subscribing comes last, so that a slot does not run before the helper models it may need are
    // attached.
    presenter->subscribeModelSignals();
    return presenter;
}

VideoPresenter::VideoPresenter(std::shared_ptr<VideoModel> model, std::string deviceId, std::string deviceName)
    : model_(std::move(model)), device_id_(std::move(deviceId)), device_name_(std::move(deviceName)) {
    // Without a model there is no screen state either. This is why the other methods test model_
    // and screen_ before they use them.
    if (!model_) return;
    // Each session of a device starts in the mouse mode last chosen for it.
    if (!device_id_.empty()) mouse_mode_.mode = restoreMouseMode();
    // The model takes ownership of the screen state below, and the state keeps these callbacks. A
    // strong pointer in them would close a circle in which neither object is freed.
    std::weak_ptr<VideoModel> weakModel = model_;
    auto state = std::make_unique<VideoScreenState>(
        utils::string::utf8ToWide(device_name_), model_->connectionKind(), device_id_,
        [weakModel](int screen) {
            if (auto model = weakModel.lock()) model->restartScreenCapture(screen);
        },
        [weakModel](int screen) {
            if (auto model = weakModel.lock()) model->stopScreenVideoRender(screen);
        },
        // The device's stored video mode is not kept yet: adaptive (1).
        [] { return 1; });
    // Taken before the move, which leaves the local pointer empty. The model owns the state, so
    // this plain pointer holds only as long as the model keeps that state.
    screen_ = state.get();
    model_->setScreenState(std::move(state));
    annotation_session_ = std::make_unique<client_core::video::ViewingAnnotationSession>(model_);
}

// When shutdown was called before, the subscription and watch flags are already down, so the
// second pass does not unbind or unwatch again.
VideoPresenter::~VideoPresenter() { shutdown(); }

void VideoPresenter::shutdown() {
    const bool remoteAssist = model_ && model_->isRemoteAssist();
    // Set before anything else, so that slots and tasks which test it return early while the parts
    // below are taken down.
    video_stopped_ = true;
    if (annotation_session_) annotation_session_->discardStroke();
    // Posted tasks capture this as a plain pointer and may still be queued, so they are cut off
    // before the object goes away.
    invalidateWeakCallbacks();
    stopSessionTimers();
    if (pen_toggle_timeout_timer_) pen_toggle_timeout_timer_->stop();
    // Has to come before the release further down: detaching looks the connection up by device id
    // and needs to find it.
    detachRemoteAssistModels();
    unsubscribeModelSignals();
    // A session with an own device ends here and leaves its connection in the model context.
    if (!remoteAssist) return;
    // The remote-assistance connection lives for this session only.
    model_->disconnectFromConnectionModel();
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (core && core->modelContext()) core->modelContext()->releaseRemoteAssistConnectionModel(device_id_);
}

// Remote-assistance models.

std::shared_ptr<ControlConnectionModel> VideoPresenter::remoteAssistConnection() const {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core || !core->modelContext()) return nullptr;
    auto connection = core->modelContext()->findConnectionModel(device_id_, true);
    // A connection that is no longer live is treated like a missing one, so attaching and
    // detaching both pass over it.
    return connection && connection->isLive() ? connection : nullptr;
}

void VideoPresenter::bindRemoteAssistModels(bool remoteAssist) {
    if (!remoteAssist) return;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core || !core->modelContext()) return;
    client_core::model::ModelContext* context = core->modelContext();
    attachRemoteAssistModels(context->remoteAssistSavedDeviceModel(), context->signalingStatusModel());
}

void VideoPresenter::attachRemoteAssistModels(
    std::shared_ptr<client_core::remote_assist::RemoteAssistSavedDeviceModel> savedDevices,
    std::shared_ptr<client_core::signaling::SignalingStatusModel> signalingStatus) {
    // Gives up an earlier pair first, so that attaching twice does not leave the connection
    // watched by models nobody holds here.
    detachRemoteAssistModels();
    remote_assist_saved_device_model_ = std::move(savedDevices);
    signaling_status_model_ = std::move(signalingStatus);
    const std::shared_ptr<ControlConnectionModel> connection = remoteAssistConnection();
    // The models are kept but remote_assist_watch_ stays false, so a later detach drops them
    // without telling them to let go of a connection they were never given.
    if (!connection) return;
    // No code here: the connection keeps the one it was opened with.
    if (remote_assist_saved_device_model_) remote_assist_saved_device_model_->attachConnectionModel(connection, {});
    if (signaling_status_model_) signaling_status_model_->watchConnection(connection.get());
    // True when at least one of the two models was attached; detaching tests each pointer again by
    // itself.
    remote_assist_watch_ = remote_assist_saved_device_model_ || signaling_status_model_;
}

void VideoPresenter::detachRemoteAssistModels() {
    if (remote_assist_watch_) {
        // The connection may have gone in the meantime. Then there is nothing to detach from, and
        // just the references are dropped.
        if (const std::shared_ptr<ControlConnectionModel> connection = remoteAssistConnection()) {
            if (remote_assist_saved_device_model_)
                remote_assist_saved_device_model_->detachConnectionModel(connection.get());
            if (signaling_status_model_) signaling_status_model_->unwatchConnection(connection.get());
        }
    }
    remote_assist_saved_device_model_.reset();
    signaling_status_model_.reset();
    remote_assist_watch_ = false;
}

void VideoPresenter::subscribeModelSignals() {
    // The flag keeps a second call from binding the same slots twice, which would run each handler
    // twice for one signal.
    if (!model_ || subscribed_) return;
    // The last argument chooses between binding and unbinding. A signal added here needs its
    // counterpart in unsubscribeModelSignals, or the model could call into a presenter that no
    // longer exists.
    VideoModel& m = *model_;
    bindSlot(m.screen_info_signal_, memberSlot(this, &VideoPresenter::onConnectionScreenInfo), true);
    bindSlot(m.statistics_signal_, memberSlot(this, &VideoPresenter::onConnectionStatistics), true);
    bindSlot(m.system_metrics_signal_, memberSlot(this, &VideoPresenter::onSystemMetrics), true);
    bindSlot(m.private_screen_response_signal_, memberSlot(this, &VideoPresenter::onPrivateScreenRsp), true);
    bindSlot(m.virtual_display_create_result_signal_, memberSlot(this, &VideoPresenter::onVirtualDisplayCreateResult),
             true);
    bindSlot(m.super_screen_enter_result_signal_, memberSlot(this, &VideoPresenter::onEnterSuperScreen), true);
    bindSlot(m.connect_error_signal_, memberSlot(this, &VideoPresenter::onNotifyConnectedError), true);
    bindSlot(m.frame_rect_signal_, memberSlot(this, &VideoPresenter::onFrameRectWithScreen), true);
    bindSlot(m.control_data_signal_, memberSlot(this, &VideoPresenter::onControlData), true);
    bindSlot(m.start_reconnect_signal_, memberSlot(this, &VideoPresenter::onEventStartReconnect), true);
    bindSlot(m.connected_signal_, memberSlot(this, &VideoPresenter::onEventConnected), true);
    bindSlot(m.signal_server_error_signal_, memberSlot(this, &VideoPresenter::onSignalServerError), true);
    bindSlot(m.report_error_signal_, memberSlot(this, &VideoPresenter::onReportErrorInfo), true);
    bindSlot(m.server_start_upgrade_signal_, memberSlot(this, &VideoPresenter::onEventServerStartUpgrade), true);
    bindSlot(m.draw_toggle_result_signal_, memberSlot(this, &VideoPresenter::onDrawToggleResult), true);
    bindSlot(m.draw_stroke_result_signal_, memberSlot(this, &VideoPresenter::onDrawStrokeResult), true);
    bindSlot(m.controlled_version_result_signal_, memberSlot(this, &VideoPresenter::onControlledVersionResult), true);
    bindSlot(m.client_ui_ready_signal_, memberSlot(this, &VideoPresenter::onEventClientUiReady), true);
    bindSlot(m.privacy_screen_request_failed_signal_, memberSlot(this, &VideoPresenter::onPrivacyScreenRequestFailed),
             true);
    bindSlot(m.device_bind_signal_, memberSlot(this, &VideoPresenter::onNotifyDeviceBind), true);
    bindSlot(m.controlled_update_package_signal_, memberSlot(this, &VideoPresenter::onEventControlledUpdatePackage),
             true);
    bindSlot(m.secure_desktop_state_signal_, memberSlot(this, &VideoPresenter::onSecureDesktopState), true);
    bindSlot(m.upgrade_reconnect_signal_, memberSlot(this, &VideoPresenter::onUpgradeReconnect), true);
    bindSlot(m.release_trigger_signal_, memberSlot(this, &VideoPresenter::onEventReleaseTriggerSent), true);
    bindSlot(m.step_notice_signal_, memberSlot(this, &VideoPresenter::onConnectionStepNotice), true);
    bindSlot(m.dual_negotiate_signal_, memberSlot(this, &VideoPresenter::onDualNegotiateCapability), true);
    bindSlot(m.virtual_display_delete_result_signal_, memberSlot(this, &VideoPresenter::onVirtualDisplayDeleteResult),
             true);
    bindSlot(m.super_screen_quit_result_signal_, memberSlot(this, &VideoPresenter::onQuitSuperScreen), true);
    bindSlot(m.virtual_mouse_update_result_signal_, memberSlot(this, &VideoPresenter::onVirtualMouseUpdateResult),
             true);
    bindSlot(m.custom_cursor_signal_, memberSlot(this, &VideoPresenter::onCustomCursor), true);
    bindSlot(m.file_drop_enabled_signal_, memberSlot(this, &VideoPresenter::onFileDropEnabledChanged), true);
    subscribed_ = true;
}

void VideoPresenter::unsubscribeModelSignals() {
    // Does nothing unless subscribed, so it can run from shutdown and again from the destructor.
    if (!model_ || !subscribed_) return;
    VideoModel& m = *model_;
    bindSlot(m.screen_info_signal_, memberSlot(this, &VideoPresenter::onConnectionScreenInfo), false);
    bindSlot(m.statistics_signal_, memberSlot(this, &VideoPresenter::onConnectionStatistics), false);
    bindSlot(m.system_metrics_signal_, memberSlot(this, &VideoPresenter::onSystemMetrics), false);
    bindSlot(m.private_screen_response_signal_, memberSlot(this, &VideoPresenter::onPrivateScreenRsp), false);
    bindSlot(m.virtual_display_create_result_signal_, memberSlot(this, &VideoPresenter::onVirtualDisplayCreateResult),
             false);
    bindSlot(m.super_screen_enter_result_signal_, memberSlot(this, &VideoPresenter::onEnterSuperScreen), false);
    bindSlot(m.connect_error_signal_, memberSlot(this, &VideoPresenter::onNotifyConnectedError), false);
    bindSlot(m.frame_rect_signal_, memberSlot(this, &VideoPresenter::onFrameRectWithScreen), false);
    bindSlot(m.control_data_signal_, memberSlot(this, &VideoPresenter::onControlData), false);
    bindSlot(m.start_reconnect_signal_, memberSlot(this, &VideoPresenter::onEventStartReconnect), false);
    bindSlot(m.connected_signal_, memberSlot(this, &VideoPresenter::onEventConnected), false);
    bindSlot(m.signal_server_error_signal_, memberSlot(this, &VideoPresenter::onSignalServerError), false);
    bindSlot(m.report_error_signal_, memberSlot(this, &VideoPresenter::onReportErrorInfo), false);
    bindSlot(m.server_start_upgrade_signal_, memberSlot(this, &VideoPresenter::onEventServerStartUpgrade), false);
    bindSlot(m.draw_toggle_result_signal_, memberSlot(this, &VideoPresenter::onDrawToggleResult), false);
    bindSlot(m.draw_stroke_result_signal_, memberSlot(this, &VideoPresenter::onDrawStrokeResult), false);
    bindSlot(m.controlled_version_result_signal_, memberSlot(this, &VideoPresenter::onControlledVersionResult), false);
    bindSlot(m.client_ui_ready_signal_, memberSlot(this, &VideoPresenter::onEventClientUiReady), false);
    bindSlot(m.privacy_screen_request_failed_signal_, memberSlot(this, &VideoPresenter::onPrivacyScreenRequestFailed),
             false);
    bindSlot(m.device_bind_signal_, memberSlot(this, &VideoPresenter::onNotifyDeviceBind), false);
    bindSlot(m.controlled_update_package_signal_, memberSlot(this, &VideoPresenter::onEventControlledUpdatePackage),
             false);
    bindSlot(m.secure_desktop_state_signal_, memberSlot(this, &VideoPresenter::onSecureDesktopState), false);
    bindSlot(m.upgrade_reconnect_signal_, memberSlot(this, &VideoPresenter::onUpgradeReconnect), false);
    bindSlot(m.release_trigger_signal_, memberSlot(this, &VideoPresenter::onEventReleaseTriggerSent), false);
    bindSlot(m.step_notice_signal_, memberSlot(this, &VideoPresenter::onConnectionStepNotice), false);
    bindSlot(m.dual_negotiate_signal_, memberSlot(this, &VideoPresenter::onDualNegotiateCapability), false);
    bindSlot(m.virtual_display_delete_result_signal_, memberSlot(this, &VideoPresenter::onVirtualDisplayDeleteResult),
             false);
    bindSlot(m.super_screen_quit_result_signal_, memberSlot(this, &VideoPresenter::onQuitSuperScreen), false);
    bindSlot(m.virtual_mouse_update_result_signal_, memberSlot(this, &VideoPresenter::onVirtualMouseUpdateResult),
             false);
    bindSlot(m.custom_cursor_signal_, memberSlot(this, &VideoPresenter::onCustomCursor), false);
    bindSlot(m.file_drop_enabled_signal_, memberSlot(this, &VideoPresenter::onFileDropEnabledChanged), false);
    subscribed_ = false;
}

// Windows.

void VideoPresenter::addVideoWindow(interfaces::IVideoWindow* window) {
    if (!window) return;
    // A window that is already registered is not added again, as it would then get every broadcast
    // twice. It still receives the current state below.
    if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) {
        ORVO_LOG_WARN(kTag) << "addVideoWindow skip duplicated view:" << static_cast<const void*>(window)
                            << " current_count:" << windows_.size();
    } else {
        windows_.push_back(window);
    }
    ORVO_LOG_INFO(kTag) << "current_count:" << windows_.size() << " video_view_max_count_:" << video_view_max_count_;
    // Holds the peak, not the present number: after a peak of 3, adding a window that brings the
    // count to 2 leaves it at 3.
    video_view_max_count_ = std::max(video_view_max_count_, static_cast<int32_t>(windows_.size()));
    // Broadcasts reach just the windows registered at that moment, so a new one is told the
    // current mode and toolbar here.
    window->applyMouseModeState(&mouse_mode_, 0, nullptr);
    window->applyViewingToolbarState(viewingToolbarState(window->currentScreenId()));
}

// Answers whether the model let go of the window's render target; with no target or no model there
// is nothing to release and the answer is true. The window must still be alive, since it is asked
// for its target.
bool VideoPresenter::removeVideoWindow(interfaces::IVideoWindow* window) {
    // Mouse capture ends while the window is still registered and still known as the owner.
    if (window && window == capture_owner_) updateCaptureMouse(window, false);
    const interfaces::RenderTarget target = window ? window->renderTarget() : 0;
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    // No pointer to a detached window is kept.
    if (window == input_window_) input_window_ = nullptr;
    if (window == pen_toggle_source_) pen_toggle_source_ = nullptr;
    bool released = true;
    // The list and the two pointers are already free of the window here, so whatever the release
    // sets off does not find it there.
    if (model_ && target != 0) released = model_->releaseVideoWindow(reinterpret_cast<void*>(target));
    if (!windows_.empty()) return released;
    // Reached whenever the list is empty after the removal, which includes a call for a window
    // that was not in it.
    onAllWindowsClosed();
    return released;
}

interfaces::IVideoWindow* VideoPresenter::windowShowing(int32_t screen) const {
    for (auto* window : windows_) {
        if (window && window->currentScreenId() == screen) return window;
    }
    return nullptr;
}

// Rendering and screens.

bool VideoPresenter::startScreenRender(int32_t screen, bool skipStopRender) {
    if (!model_) {
        ORVO_LOG_ERROR(kTag) << "model_ is nullptr";
        return false;
    }
    for (auto* window : windows_) {
        const interfaces::RenderTarget target = window ? window->renderTargetForScreen(screen) : 0;
        // The first window with a target for this screen settles the matter: its result is
        // returned even when the start fails, and later windows are not tried.
        if (target == 0) continue;
        ORVO_LOG_INFO(kTag) << "video_render_start stage=begin screen_id=" << screen
                            << " skip_stop_render=" << (skipStopRender ? 1 : 0);
        const bool started = model_->startScreenVideoRender(screen, reinterpret_cast<void*>(target), skipStopRender);
        if (started) tellKnownFrameRect(window, screen);
        return started;
    }
    ORVO_LOG_ERROR(kTag) << "video_render_start result=failed reason=window_missing";
    return false;
}

// A tab torn off into a window of its own shows a screen whose frames
// already flow: without the size the engine told before, the new window
// would keep its preview picture over the frames.
void VideoPresenter::tellKnownFrameRect(interfaces::IVideoWindow* window, int32_t screen) {
    const auto known = frame_rects_.find(screen);
    // Before the first report for a screen there is nothing to tell; onFrameRectWithScreen will
    // then reach the window with the real one.
    if (known == frame_rects_.end()) return;
    // Passed as unchanged, because the size was already reported for this screen and is merely new
    // to this window.
    window->onFrameRectChanged(false, screen, known->second);
}

bool VideoPresenter::stopScreenRender(int32_t screen) {
    if (!model_) {
        ORVO_LOG_ERROR(kTag) << "model_ is nullptr";
        return false;
    }
    // Rendering stops before the target is released, so the engine does not draw to a target that
    // was given back. When stopping fails, the target is kept.
    if (!model_->stopScreenVideoRender(screen)) return false;
    auto* window = windowShowing(screen);
    // A screen that no window shows has no target to release, and the stop alone counts as
    // success.
    if (!window || window->renderTarget() == 0) return true;
    return model_->releaseVideoWindow(reinterpret_cast<void*>(window->renderTarget()));
}

bool VideoPresenter::applyVideoTransform(int32_t screen, bool active) {
    if (!screen_) {
        ORVO_LOG_ERROR(kTag) << "screen_ is nullptr";
        return false;
    }
    // Told for both directions, and before the render is touched, so the screen state knows the
    // wish when the start or stop runs.
    screen_->requestCaptureRestart(screen, active);
    if (!active) return stopScreenRender(screen);
    // A restarted render is fitted to the window anew: the scale of its last
    // frame no longer holds until the next frame reports one.
    if (screen_->videoMode() == kVideoModeAdaptive) {
        adaptive_scales_.erase(screen);
        ORVO_LOG_INFO(kTag) << "video_transform result=adaptive_scale_invalidated screen_id=" << screen
                            << " reason=render_start";
        // A custom zoom does not follow the window, so the toolbar is sent again just when the
        // zoom is the fitted one.
        if (viewing_mode_ && !viewing_custom_zoom_) dispatchViewModeToolbar();
    }
    const bool started = startScreenRender(screen, false);
    ORVO_LOG_INFO(kTag) << "screen_sources_apply result=" << (started ? "refresh_requested" : "refresh_skipped")
                        << " screen_id=" << screen << " active=1";
    if (started) applyScreenSources();
    return started;
}

// With multi-screen support each screen has a render of its own, so going from 1 to 2 stops 1 and
// starts 2. Without it the one stream is pointed at the new screen by a fresh render
// configuration, and the old screen is not stopped here. A previous screen of -1 means that there
// was none.
void VideoPresenter::switchTab(int32_t previousScreen, int32_t newScreen) {
    const bool multiScreen = model_ && model_->isMultiScreenSupported();
    ORVO_LOG_INFO(kTag) << "video_tab_switch multi_screen=" << (multiScreen ? 1 : 0);
    if (multiScreen) {
        if (previousScreen != -1) applyVideoTransform(previousScreen, false);
    } else if (!video_stopped_ && !windows_.empty() && model_ && screen_) {
        int64_t requestId = 0;
        model_->updateVideoRenderConfig(newScreen, screen_->renderConfig(newScreen, true), requestId);
    }
    applyVideoTransform(newScreen, true);
}

void VideoPresenter::applyScreenSources() {
    if (video_stopped_ || windows_.empty() || !screen_) return;
    const auto sources = screen_->screenSources();
    if (sources.empty()) {
        ORVO_LOG_ERROR(kTag) << "getScreenInfos failed";
        return;
    }
    const bool multiScreen = model_ && model_->isMultiScreenSupported();
    ORVO_LOG_INFO(kTag) << "screen_sources_apply result=started mode=" << (multiScreen ? "multi" : "single")
                        << " count=" << sources.size();
    // Without multi-screen support just the first source goes out. With 3 sources and 2 windows
    // that makes 2 calls, against 6 with support.
    const size_t count = multiScreen ? sources.size() : 1;
    for (auto* window : windows_) {
        if (!window) continue;
        for (size_t i = 0; i < count; ++i) {
            const auto& s = sources[i];
            window->applyScreenSource(s.id, s.current.pixelWidth, s.current.pixelHeight, s.current.width,
                                      s.current.height);
        }
    }
}

// Session life.

void VideoPresenter::startVideoSession(const client_core::video::VideoSessionRequest& request) {
    if (model_) model_->startSession(request);
}

void VideoPresenter::onRemoteSessionStarted(int32_t localWidth, int32_t localHeight) {
    // An ended session left this set. It must be cleared before the screens are asked for, since
    // onConnectionScreenInfo drops lists while it is true.
    video_stopped_ = false;
    // Nothing of the last session may carry over: an old rectangle would make the first report
    // look unchanged, first_frame_received_ would keep the timers and the success report from
    // starting, and video_session_initialized_ would block initVideoSession.
    if (screen_) {
        first_frame_received_ = false;
        frame_rects_.clear();
        adaptive_scales_.clear();
        video_session_initialized_ = false;
        screen_->clearScreens();
        screen_->clearAllPendingRemoveScreens();
    }
    // A relay check left pending would otherwise announce a switch that belongs to the earlier
    // session.
    current_is_relay_ = false;
    use_relay_ = false;
    check_relay_result_pending_ = false;
    check_relay_result_start_time_ = 0;
    last_relay_request_time_ = 0;
    stopSessionTimers();
    if (model_) {
        // Emptied before the refresh, so that screens which answer it are not wiped again.
        model_->resetScreens();
        model_->refreshScreens();
    }
    // The device's stored quality, frame rate, colour and resolution, with
    // the local size.
    initRenderConfig(localWidth, localHeight);
}

void VideoPresenter::initVideoSession() {
    // Called with each applied screen list but runs once per session. While the connection model
    // is not available the flag stays down, and the next list tries again.
    if (!model_ || !model_->isConnectionModelAvailable() || video_session_initialized_) return;
    applyCursorCapture(false, "init_capture");
    applyScreenSources();
    // The stored settings, held to what the negotiated stream reaches,
    // before the first render configuration goes out.
    applyNegotiationData();
    model_->sendCacheRenderConfig(false);
    // applyRenderConfig returns before it starts audio when the connection is not available, so
    // audio is asked for here as well.
    if (sound_enabled_) model_->startAudioRender();
    video_session_initialized_ = true;
}

// Render configuration.

void VideoPresenter::initRenderConfig(int32_t localWidth, int32_t localHeight) {
    opened_before_ = false;
    RenderSettings settings;
    settings.localWidth = local_width_ = localWidth;
    settings.localHeight = local_height_ = localHeight;
    client_core::config::DeviceVideoSettings stored;
    if (model_) {
        // Read before the next line stores true, so that it tells of earlier sessions and not of
        // this one.
        opened_before_ = model_->openedBefore();
        model_->saveOpenedBefore(true);
        stored = model_->videoPreferences();
    }
    int32_t quality = stored.quality;
    int32_t bitrateMbps = stored.customBitrateMbps;
    // The migration may rewrite both values. They are stored again when it reports a change, so
    // the next session reads them in the new form.
    if (client_core::config::migrateQualityLevel(quality, bitrateMbps) && model_) {
        model_->saveQualityPreference(quality);
        model_->saveCustomBitratePreference(bitrateMbps);
    }
    settings.quality = quality;
    settings.frameRate = stored.frameRate;
    settings.customBitrate = customBitrateBps(bitrateMbps);
    // The automatic level goes with quality 4 alone: a stored level of 3 next to quality 2 is sent
    // as 0.
    settings.autoQuality = quality == 4 ? stored.autoQuality : 0;
    // A size counts when both halves are stored and neither is negative. With 1920 by -1, or a
    // width alone, both settings keep their defaults.
    if (stored.widthStored && stored.heightStored && stored.resolutionWidth >= 0 && stored.resolutionHeight >= 0) {
        settings.width = stored.resolutionWidth;
        settings.height = stored.resolutionHeight;
    }
    const std::string version = model_ ? model_->controlledVersion() : std::string();
    // The bound itself is included: a peer at exactly 2.4.0.2759 counts as old.
    const bool oldPeer = utils::string::versionLessOrEqual(version, "2.4.0.2759", false);
    if (device_id_.empty()) {
        settings.trueColor = false;
    } else if (model_ && (model_->isRemoteAssist() || oldPeer)) {
        settings.trueColor = false;
        // The choice is stored as off too, not just left out of this session, so a later session
        // reads off. A presenter without a device id writes nothing.
        model_->saveTrueColorPreference(false);
    } else {
        settings.trueColor = stored.trueColor;
    }
    settings.hdr = stored.hdr;
    ORVO_LOG_INFO(kTag) << "local_width:" << localWidth << " local_height:" << localHeight
                        << " frameRate:" << settings.frameRate << " quality:" << settings.quality
                        << " auto_quality:" << settings.autoQuality << " customBitrate:" << settings.customBitrate
                        << " width:" << settings.width << " height:" << settings.height
                        << " true_color:" << settings.trueColor << " hdr:" << settings.hdr;
    applyRenderConfig(settings);
}

void VideoPresenter::applyRenderConfig(const RenderSettings& s) {
    ORVO_LOG_INFO(kTag) << "video_render_config result=initialized rate=" << s.frameRate << " quality=" << s.quality
                        << " auto_quality=" << s.autoQuality << ", custom_bitrate=" << s.customBitrate
                        << ", enable_sound=" << s.enableSound << ", enable_shortcut=" << s.enableShortcut
                        << ", width=" << s.width << ", height=" << s.height << ", true_color=" << s.trueColor
                        << ", hdr=" << s.hdr;
    // Without a connection none of the settings is taken over, sound_enabled_ included, which then
    // keeps its former value.
    if (!model_ || !model_->isConnectionModelAvailable()) return;
    if (screen_) {
        screen_->setFrameRate(s.frameRate);
        int32_t count = 0;
        if (s.frameRate > 0) {
            // The largest int is taken as 144 and then held to the display: on a 60 Hz display
            // both it and 144 give 60, while 30 stays 30. A rate of 0 or below skips this and
            // leaves the count at 0.
            const int32_t rate = s.frameRate == std::numeric_limits<int32_t>::max() ? 144 : s.frameRate;
            count = std::min(rate, platform::getMaxDisplayRefreshRate());
        }
        screen_->setFrameRateCount(count);
        screen_->setCurrentVideoQualityBitrate(s.quality, s.customBitrate);
        screen_->setCurrentVideoQuality(s.quality, s.autoQuality);
        screen_->setTrueColor(s.trueColor);
        screen_->setHdr(s.hdr);
    }
    sound_enabled_ = s.enableSound;
    if (s.enableSound) {
        model_->startAudioRender();
    } else {
        model_->stopAudioRender();
    }
    model_->setShortcutGate(s.enableShortcut);
    int32_t width = s.width;
    int32_t height = s.height;
    // Both 0 by 0 and -1 by -1 stand for no size of their own. A mix such as 0 by -1 does not and
    // is passed on as it is.
    const bool followLocal = (width == 0 && height == 0) || (width == -1 && height == -1);
    if (model_->connectionKind() == 4 && followLocal) {
        width = s.localWidth;
        height = s.localHeight;
    }
    // Kind 4 gets the chosen size in both pairs, the other kinds the local size in the second.
    // With 0 by 0 chosen on a 1920 by 1080 display, kind 4 sends 1920, 1080, 1920, 1080 and
    // another kind sends 0, 0, 1920, 1080.
    if (model_->connectionKind() == 4) {
        model_->selectScreenResolution(width, height, width, height);
    } else {
        model_->selectScreenResolution(width, height, s.localWidth, s.localHeight);
    }
}

// Input.

void VideoPresenter::setViewSize(int32_t screen, int32_t width, int32_t height) {
    if (model_) model_->setInputScreenSize(screen, width, height);
}

void VideoPresenter::setRenderRect(int32_t screen, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (model_ && model_->inputModel()) {
        model_->inputModel()->setRenderRect(screen, x, y, width, height, model_->isControlledVersion4Plus());
    }
}

// Mouse mode.

void VideoPresenter::requestMouseMode(uint32_t mode) {
    // Unknown modes fall back to 0. As the type is unsigned, a -1 from a caller arrives as a huge
    // number and ends up at 0 as well.
    if (mode >= 3) mode = 0;
    // Choosing the present mode again neither stores, broadcasts nor reports anything.
    if (static_cast<int32_t>(mode) == mouse_mode_.mode) return;
    if (model_) model_->saveMouseModePreference(static_cast<int32_t>(mode));
    // Just the chosen mode changes. A mode forced by the peer lives in separate fields and stays
    // as it is.
    mouse_mode_.mode = static_cast<int32_t>(mode);
    broadcastMouseModeState(&mouse_mode_, 2, nullptr);
    if (mode != 0) client_core::video::VideoReportAdapter::createReporter()({0, "mouse_mode_notauto", {}, false});
}

void VideoPresenter::broadcastMouseModeState(const interfaces::MouseModeState* state, int32_t reason,
                                             const interfaces::RestorePoint* restore) {
    for (auto* window : windows_) {
        if (window) window->applyMouseModeState(state, reason, restore);
    }
}

// Model events.

void VideoPresenter::onConnectionScreenInfo(const ConnectionScreenInfo& info) {
    ORVO_LOG_INFO(kTag) << "screen_sources_update count=" << info.screens.size() << " sound_enabled=" << sound_enabled_;
    // An empty list is not read as all screens gone: the known ones stay, and their renders keep
    // running.
    if (info.screens.empty()) {
        ORVO_LOG_INFO(kTag) << "screen_sources_.empty()";
        return;
    }
    if (video_stopped_ || windows_.empty() || !screen_) return;
    // Taken before the merge below replaces the state, as both the removal and the distribution
    // compare against the old list.
    const auto previous = screen_->screenSources();
    auto updated = info.screens;
    // Putting screens back is limited to the time a window waits for a virtual display. Outside of
    // it, a physical screen that the peer leaves out is really removed.
    if (windowAwaitingVirtualDisplay()) {
        const size_t restored = restoreTransientlyMissingScreens(previous, updated);
        if (restored) {
            ORVO_LOG_INFO(kTag) << "screen_sources_update result=merged reason=transient_virtual_display_create "
                                   "restored_physical_count="
                                << restored;
        }
    }
    size_t removed = 0;
    for (const auto& old : previous) {
        if (containsScreen(updated, old.id)) continue;
        // Renders of vanished screens stop before the merge, while the state still knows them.
        // Going from {1, 2} to {1, 3} stops 2; screen 3 is new and is handed out further down.
        stopScreenTrackRender(previous, old.id);
        ++removed;
    }
    if (removed) {
        ORVO_LOG_INFO(kTag) << "screen_sources_update result=removed count=" << removed;
    }
    screen_->mergeScreenState(updated);
    // A working copy: the distribution takes screens out of it as windows claim them, and the
    // screen state keeps its own list.
    auto current = screen_->screenSources();
    ORVO_LOG_INFO(kTag) << "screen_sources_update result=applied count=" << current.size();
    // Judged by what the peer sent and not by the merged list, which may hold physical screens
    // that were put back.
    const bool superScreen = info.screens.size() == 1 && info.screens[0].isSuperScreen;
    ORVO_LOG_INFO(kTag) << "super_screen:" << superScreen;
    distributeScreenSources(previous, current, superScreen);
    // After the distribution, so the windows know their screens before the first render
    // configuration goes out.
    initVideoSession();
    for (auto* window : windows_) {
        if (!window) continue;
        window->setScreenControlsVisible(!superScreen);
        window->refreshScreenControls();
    }
    shared::reporting::ReportFields fields;
    fields.add("count_num", static_cast<int>(info.screens.size()));
    shared::reporting::reportFields("show_screen_list", std::move(fields));
}

// Hands the list out in three passes and empties it on the way: a super screen change goes to one
// window as a whole, then each window claims the screens it shows, and the leftovers find a new
// place. With {1, 2, 3} and windows showing 1 and 2, screen 3 is left; it goes to a window that
// awaits a display or becomes a tab of the first window.
void VideoPresenter::distributeScreenSources(const std::vector<shared::streaming::ScreenSource>& previous,
                                             std::vector<shared::streaming::ScreenSource>& current, bool superScreen) {
    for (auto* window : windows_) {
        // A super screen report goes to the first window. An ordinary report goes to the first
        // window whose flag is set, which covers the way back out of the super screen.
        if (window && (superScreen || window->superScreenFlag())) {
            window->applySuperScreenSources(superScreen, current);
            // That window got the whole list, so nothing may be left for the passes below.
            current.clear();
            // The flag serves for one report. Left set, it would make this window swallow the next
            // ordinary list too.
            window->setSuperScreenFlag(false);
            break;
        }
    }
    ORVO_LOG_INFO(kTag) << "unconsume after updateScreenInfo size:" << current.size();
    // Every window hears of the report, also once the ones before it took
    // every screen: a window whose screens are gone learns so.
    if (!current.empty()) {
        for (auto* window : windows_) {
            if (!window) continue;
            // Each window removes what it takes, so when two could claim the same screen the one
            // registered earlier gets it.
            window->applyScreenSources(previous, current);
            ORVO_LOG_INFO(kTag) << "hashCode:" << window->windowId() << " left:" << current.size();
        }
    }
    ORVO_LOG_INFO(kTag) << "unconsume after super screen size:" << current.size();
    // Screens no window shows: a window that awaits a virtual display takes
    // it; the rest become tabs of the first window.
    std::vector<shared::streaming::ScreenSource> unclaimed;
    for (const auto& source : current) {
        // A display whose removal was asked for may still be reported until the peer answers.
        // Without this test it would come straight back as a tab.
        if (screen_->isPendingRemoveScreen(source.id)) continue;
        if (!offerToAwaitingWindow(source)) unclaimed.push_back(source);
    }
    ORVO_LOG_INFO(kTag) << "unconsume after virtual screen size:" << unclaimed.size();
    if (!windows_.empty() && windows_.front()) {
        for (const auto& source : unclaimed) windows_.front()->addScreenTab(source);
    }
}

// Gives one screen to the first window that still waits and lowers its count. With a count of 1
// and two unclaimed screens, the first goes to that window and the second is refused, so the
// caller makes it a tab.
bool VideoPresenter::offerToAwaitingWindow(const shared::streaming::ScreenSource& source) {
    for (auto* window : windows_) {
        if (!window) continue;
        const int32_t awaited = window->pendingVirtualDisplayCount();
        ORVO_LOG_INFO(kTag) << "flag:" << awaited << " hashCode:" << window->windowId();
        if (awaited <= 0) continue;
        window->addScreenTab(source);
        window->consumePendingVirtualDisplay();
        return true;
    }
    return false;
}

void VideoPresenter::onConnectionStatistics(const ConnectionStatistics& statistics) {
    if (video_stopped_ || windows_.empty()) return;
    for (auto* window : windows_) {
        if (window) window->updateStatistics(statistics);
    }
    current_is_relay_ = statistics.candidate_type == L"relay";
    // Past this point the method looks for the outcome of a switch to the relay; ordinary reports
    // end here with just the flag updated.
    if (!check_relay_result_pending_ || check_relay_result_start_time_ <= 0) return;
    // A clock set from outside replaces the system time, which lets the wait below be driven
    // without really waiting.
    const int64_t now = now_ms_ ? now_ms_() : utils::currentTimeMillis();
    // At 2999 ms the check still runs, at 3000 ms it is given up, and the windows are not told
    // about that.
    if (now - check_relay_result_start_time_ > 2999) {
        check_relay_result_pending_ = false;
        check_relay_result_start_time_ = 0;
        ORVO_LOG_INFO(kTag) << "check relay result reach max duration";
        return;
    }
    ORVO_LOG_INFO(kTag) << "candidate_type:" << utils::string::wideToUtf8(statistics.candidate_type);
    // Not on the relay yet: the check stays pending, and the next report within the time looks
    // again.
    if (!current_is_relay_) return;
    for (auto* window : windows_) {
        // The three flags say that switching is over, that it succeeded, and that it was not asked
        // for too often.
        if (window) window->showRelaySwitchState(false, true, false);
    }
    check_relay_result_pending_ = false;
    check_relay_result_start_time_ = 0;
}

void VideoPresenter::onFrameRectWithScreen(const ConnectionFrameRectWithScreen& rect) {
    noteAdaptiveScale(rect);
    const auto& r = rect.rect;
    ORVO_LOG_INFO(kTag) << "video_layout stage=frame_rect_received screen_id=" << rect.screenIndex << " left=" << r[0]
                        << " top=" << r[1] << " width=" << r[2] << " height=" << r[3] << " width_offset=" << r[4]
                        << " height_offset=" << r[5] << " x_scale=" << r[6] << " y_scale=" << r[7]
                        << " adaptive_mode=" << (screen_ && screen_->videoMode() == kVideoModeAdaptive);
    bool changed = true;
    // The stored rectangle is replaced just when it differs, so slow drift adds up against it.
    // With a scale of 0.5 stored, 0.50006 is unchanged and is not stored; a following 0.50012
    // differs from 0.5 by more than the tolerance and counts as changed.
    if (auto known = frame_rects_.find(rect.screenIndex);
        known != frame_rects_.end() && sameRect(known->second, rect)) {
        changed = false;
    } else {
        frame_rects_[rect.screenIndex] = rect;
    }
    for (auto* window : windows_) {
        // Windows hear of unchanged rectangles too and decide by the flag what to do.
        if (window) window->onFrameRectChanged(changed, rect.screenIndex, rect);
    }
    // The part below runs once per session; onRemoteSessionStarted lowers the flag again.
    if (first_frame_received_) return;
    // The first frame of the session: it counts as connected.
    startClockTimer();
    startStreamTimer();
    first_frame_received_ = true;
    reportConnectionResult(true, 0, localScreenCount());
    if (model_ && model_->isConnected()) model_->setVirtualDriver(true);
}

void VideoPresenter::onControlData(const ConnectionData& data) {
    if (data.data.size() > kMaxControlDataBytes) return;
    nlohmann::json payload;
    std::string error;
    if (!utils::json::parseObject(data.data, payload, error)) return;
    const nlohmann::json* action = utils::json::findMember(payload, "action");
    // The type is tested first because get_ref throws on a value that is not a string.
    if (!action || !action->is_string()) return;
    const std::string& name = action->get_ref<const std::string&>();
    // Texts that do not parse and actions not named here are dropped without a word.
    if (name == "special_game_mouse") {
        applySpecialGameMouse(data.data, payload);
    } else if (name == "controlled_mouse_capture_unavailable") {
        applyCaptureUnavailable();
    } else if (name == "cursor_change") {
        applyCursorChange(payload);
    }
}

void VideoPresenter::applyCaptureUnavailable() {
    // The message can arrive late, after the user changed the mode or let go of the mouse. Taking
    // it then would overwrite the newer choice, so capture, mode 2 and an owner must all still
    // hold.
    if (!capture_enabled_ || mouse_mode_.mode != 2 || !capture_owner_) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3)
            << "control_data result=ignored action=controlled_mouse_capture_unavailable reason=state_mismatch"
            << " capture_enabled=" << capture_enabled_ << " controlled_mode=" << (mouse_mode_.mode == 2)
            << " owner_present=" << (capture_owner_ != nullptr);
        return;
    }
    ORVO_LOG_INFO(kTag) << "control_data result=accepted action=controlled_mouse_capture_unavailable";
    // Falls back from mode 2 to mode 1 and stores that. Reason 11 lets the windows tell this from
    // a choice of the user, which is sent with 2.
    if (model_) model_->saveMouseModePreference(1);
    mouse_mode_.mode = 1;
    broadcastMouseModeState(&mouse_mode_, 11, nullptr);
}

void VideoPresenter::applyCursorChange(const nlohmann::json& payload) {
    int64_t cursorType = 0;
    std::string error;
    const nlohmann::json* type = utils::json::findMember(payload, "cursor_type");
    if (!type || !utils::json::readInt64(*type, cursorType, error, utils::json::ReadMode::Lenient)) return;
    // Read as 64 bits and checked before the cast below: 4294967296 would otherwise wrap to 0 and
    // pass for a real type.
    if (cursorType < INT32_MIN || cursorType > INT32_MAX) return;
    // A cursor marked as obsolete is not shown. A missing or null mark counts as not obsolete,
    // while a mark that cannot be read drops the message.
    if (const nlohmann::json* obsoleted = utils::json::findNonNull(payload, "obsoleted")) {
        bool value = false;
        if (!utils::json::readBool(*obsoleted, value, error, utils::json::ReadMode::Lenient)) return;
        if (value) return;
    }
    for (auto* window : windows_) {
        if (window) window->setCursorType(static_cast<int32_t>(cursorType));
    }
}

void VideoPresenter::applySpecialGameMouse(const std::string& data, const nlohmann::json& payload) {
    std::string error;
    // The checks below fill this copy, and it replaces the state at the very end. A payload
    // rejected halfway therefore leaves the mode as it was.
    interfaces::MouseModeState next = mouse_mode_;
    // A restore point belongs to the message that brought it. Without this reset, an old one would
    // be offered again with the next change.
    next.restorePresent = false;
    interfaces::RestorePoint restore;
    // Returns nothing, so a caller can log the reason and leave in a single return statement.
    const auto invalid = [&](const std::string& detail) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3)
            << "control_data result=ignored action=special_game_mouse reason=invalid_payload detail=" << detail
            << " payload_bytes=" << data.size();
    };
    const nlohmann::json* modeValue = utils::json::findMember(payload, "mouse_mode");
    const nlohmann::json* forceValue = utils::json::findMember(payload, "force_mode");
    int32_t mode = 0;
    bool force = false;
    if (!modeValue || !utils::json::readInteger(*modeValue, mode, error, utils::json::ReadMode::Strict)) {
        return invalid(error.empty() ? "mouse_mode missing" : error);
    }
    if (!forceValue || !utils::json::readBool(*forceValue, force, error, utils::json::ReadMode::Strict)) {
        return invalid(error.empty() ? "force_mode missing" : error);
    }
    const nlohmann::json* xValue = utils::json::findMember(payload, "coordinate_x_scale");
    const nlohmann::json* yValue = utils::json::findMember(payload, "coordinate_y_scale");
    if (mode == 0 || mode == 1) {
        // Modes 0 and 1 force a mouse mode and mode 2 ends that. A force without its flag, or with
        // a point to return to, contradicts itself and is refused as a whole.
        if (!force) return invalid("force modes require force_mode=true");
        if (xValue || yValue) return invalid("force modes cannot contain restore coordinates");
        next.forced = true;
        // Shifted by one so that 0 stays free for not forced: mode 0 becomes kind 1 and mode 1
        // becomes kind 2.
        next.forceKind = mode == 1 ? 2 : 1;
    } else if (mode == 2) {
        // Mode 2 with the force flag set is still accepted as a plain exit, but not together with
        // coordinates.
        if (force && (xValue || yValue)) return invalid("legacy exit mode cannot contain restore coordinates");
        if (force) {
            ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3)
                << "control_data result=normalized action=special_game_mouse reason=legacy_exit_force_mode";
        }
        // From here on xValue alone tells whether there are coordinates, so half a pair has to be
        // refused first.
        if ((xValue != nullptr) != (yValue != nullptr)) return invalid("restore coordinates must appear together");
        next.forced = false;
        next.forceKind = 0;
        if (xValue) {
            double x = 0;
            double y = 0;
            const bool read = utils::json::readNumber(*xValue, x, error, utils::json::ReadMode::Strict) &&
                              utils::json::readNumber(*yValue, y, error, utils::json::ReadMode::Strict);
            // The finite test is needed besides the range: a NaN fails every comparison, so it
            // would be neither below 0 nor above 1 and would slip through.
            if (!read || !std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1) {
                return invalid("restore coordinates must be finite values in [0, 1]");
            }
            restore = {static_cast<float>(x), static_cast<float>(y), true};
            next.restoreX = restore.x;
            next.restoreY = restore.y;
            next.restorePresent = true;
        }
    } else {
        return invalid("mouse_mode must be 0, 1, or 2");
    }
    mouse_mode_ = next;
    // The point is passed even when none came, and its last field tells which. It lives on this
    // stack, so a window has to copy what it wants to keep.
    broadcastMouseModeState(&mouse_mode_, 3, &restore);
}

void VideoPresenter::onNotifyConnectedError(const NotifyConnectedError& error) {
    ORVO_LOG_ERROR(kTag) << "home_control_session_end result=failed reason=streamer_connect_error code=" << error.code
                         << " source=1";
    for (auto* window : windows_) {
        // The error concerns the connection and not one screen, so -1 stands in for the screen id.
        if (window) window->onConnectServerError(-1, error.code);
    }
    connect_error_code_ = error.code;
    if (model_) model_->exitSignalRoom();
}

void VideoPresenter::onEventConnected() {
    for (auto* window : windows_) {
        if (window) window->onConnectedSuccess();
    }
    if (initial_view_mode_requested_) {
        // Cleared before the mode is set, so that a later connected event in the same session does
        // not push the user back into viewing mode.
        initial_view_mode_requested_ = false;
        ORVO_LOG_INFO(kTag) << "view_mode_state result=apply_initial_mode stage=connection_success";
        setViewingMode(true, "device_detail_connected");
    }
    // Comes after the initial viewing mode is applied, so the clipboard follows the mode the
    // session really starts in.
    if (model_) model_->syncClipboardState(viewing_mode_);
}

void VideoPresenter::onEventStartReconnect() {
    ORVO_LOG_INFO(kTag) << "onEventStartReconnect";
    if (viewing_mode_) {
        // The viewing mode itself outlasts the reconnect; the pen does not, and the toolbar is
        // sent again to show that.
        resetViewingPen();
        ORVO_LOG_INFO(kTag) << "view_mode_reconnect result=annotation_cleared";
        dispatchViewModeToolbar();
    }
    resetReconnectData();
    for (auto* window : windows_) {
        if (window) window->onStartReconnect();
    }
}

void VideoPresenter::attachMyDeviceModel(std::weak_ptr<client_core::my_device::MyDeviceModel> devices) {
    my_device_model_ = std::move(devices);
}

void VideoPresenter::onSignalServerError(const client_core::video::VideoSignalServerErrorEvent& error) {
    // Done before the windows hear of the error, since they may close and detach in answer to it.
    if (isDeviceOfflineCode(error.code)) refreshOfflineDevice(error.code);
    // Windows detach while they close: walk a copy.
    const auto windows = windows_;
    bool first = true;
    for (auto* window : windows) {
        if (!window) continue;
        // Three windows get true, false, false. This lets one of them do what should happen once
        // per error, and empty entries do not use up the true.
        window->onSignalServerError({error.code, utils::string::utf8ToWide(error.text), first});
        first = false;
    }
}

void VideoPresenter::refreshOfflineDevice(int32_t code) {
    const std::shared_ptr<client_core::my_device::MyDeviceModel> devices = my_device_model_.lock();
    // The list is held weakly. It is gone when its owner is, and it was not set for a
    // remote-assistance session.
    if (!devices) return;
    const bool requested = devices->refreshDevice(device_id_);
    ORVO_LOG_INFO(kTag) << "video_offline_device_refresh code=" << code << " requested=" << requested;
}

void VideoPresenter::onSystemMetrics(const SystemMetricsData& metrics) {
    // In these four fields 1 means no. Any other value, 0 included, counts as yes, so a field the
    // peer left at 0 does not block the session.
    const bool controllable = metrics.controlAllowed != 1;
    const bool allowCapture = metrics.capturePermission != 1;
    const bool allowOperate = metrics.operationPermission != 1;
    const bool supportSound = metrics.systemSoundSupport != 1;
    ORVO_LOG_INFO(kTag) << "home_control_session_lifecycle: system_metrics_received"
                        << ", controllable=" << controllable << ", allow_capture=" << allowCapture
                        << ", allow_operate=" << allowOperate << ", support_sound=" << supportSound;
    if (!controllable) {
        ORVO_LOG_ERROR(kTag) << "home_control_session_end: failed"
                             << ", reason=system_not_controllable"
                             << ", allow_capture=" << allowCapture << ", allow_operate=" << allowOperate;
    }
    for (auto* window : windows_) {
        if (!window) continue;
        window->updateControllableState(controllable, allowCapture, allowOperate, supportSound);
        window->updateSystemMetrics(metrics);
    }
}

void VideoPresenter::onPrivateScreenRsp(const PrivateScreenResponse& response) {
    const bool succeeded = response.errorCode == 0;
    if (succeeded) {
        ORVO_LOG_INFO(kTag) << "privacy_screen_update result=success request_id=" << response.requestId
                            << " type=" << response.currentType;
    } else {
        ORVO_LOG_ERROR(kTag) << "privacy_screen_update result=failed request_id=" << response.requestId
                             << " code=" << response.errorCode;
    }
    // A state the peer reports by itself (request id 0) may remind the user
    // that the privacy screen is not set up on this device.
    const bool promptDue = succeeded && response.requestId == 0 && model_ && model_->takePrivacyScreenPromptDue();
    // The reminder is limited to types 0 and 1. Whether one is due is asked last in the condition
    // above, so a failed answer or one to a request does not get that far.
    const bool promptShown = promptDue && (response.currentType == 0 || response.currentType == 1);
    for (auto* window : windows_) {
        if (!window) continue;
        window->onPrivateScreenResponse(-1, response.errorCode, response.currentType, response.requestedType,
                                        response.requestId);
        if (promptShown) window->showPrivacyScreenNotSetPrompt();
    }
    if (!succeeded) {
        // After a failure the requested type is not taken over: the peer's current type holds, or
        // 1 when it reports 0.
        setPrivateScreenType(response.currentType != 0 ? response.currentType : 1);
        return;
    }
    // After a success, a reported 0 gives way to the type that was asked for. With current 0 and
    // requested 2, success sets 2, where a failure would set 1.
    setPrivateScreenType(response.currentType != 0 ? response.currentType : response.requestedType);
    if (!model_) return;
    // Read after the type was set above, and sent to the windows ahead of the delayed layout
    // refresh.
    const SystemMetricsData metrics = settingMetric();
    for (auto* window : windows_) {
        if (window) window->updateSystemMetrics(metrics);
    }
    refreshScreenLayoutLater(kLayoutRefreshDelayMs);
}

void VideoPresenter::onVirtualDisplayCreateResult(const int32_t& code) {
    if (code == 0) {
        ORVO_LOG_INFO(kTag) << "virtual_display_create result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "virtual_display_create result=failed code=" << code;
    }
    // Just the first waiting window hears the result. The count is not lowered here but in
    // offerToAwaitingWindow, once the new screen is in a report.
    if (interfaces::IVideoWindow* window = windowAwaitingVirtualDisplay()) window->onVirtualDisplayCreated(code);
}

void VideoPresenter::onEnterSuperScreen(const int32_t& code) {
    if (code == 0) {
        ORVO_LOG_INFO(kTag) << "super_screen_enter result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "super_screen_enter result=failed code=" << code;
    }
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    // The windows are told from a task on the main thread. The code is captured by value, as the
    // reference may be gone by then, and video_stopped_ is tested inside because the session can
    // end in between.
    core->postMainThreadTask(weakCallback([this, code] {
                                 if (video_stopped_) return;
                                 for (auto* window : windows_) {
                                     if (window) window->onEnterSuperScreenResult(code);
                                 }
                             }),
                             0);
}

void VideoPresenter::onQuitSuperScreen(const int32_t& code) {
    if (code == 0) {
        ORVO_LOG_INFO(kTag) << "super_screen_quit result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "super_screen_quit result=failed code=" << code;
    }
    // Laid out again after a failure as well, with the sizes known by then.
    refreshScreenLayoutLater(kLayoutRefreshDelayMs);
}

interfaces::IVideoWindow* VideoPresenter::windowAwaitingVirtualDisplay() const {
    for (auto* window : windows_) {
        if (window && window->pendingVirtualDisplayCount() > 0) return window;
    }
    return nullptr;
}

void VideoPresenter::refreshScreenLayoutLater(uint32_t delayMs) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(weakCallback([this] {
                                 if (video_stopped_ || windows_.empty() || !screen_) return;
                                 // Read when the task runs and not when it is posted, so sizes
                                 // that arrive during the delay are the ones used.
                                 const auto sources = screen_->screenSources();
                                 for (auto* window : windows_) {
                                     for (const auto& s : sources) {
                                         if (!window) continue;
                                         window->applyScreenSource(s.id, s.current.pixelWidth, s.current.pixelHeight,
                                                                   s.current.width, s.current.height);
                                     }
                                 }
                             }),
                             delayMs);
}

// Finds the screen by the id of the delete request; an answer to an unknown request is ignored.
// The mark is lifted whatever the outcome, so a display that is still reported afterwards can
// become a tab again.
void VideoPresenter::onVirtualDisplayDeleteResult(const RpcErrorCode& answer) {
    const auto found = pending_virtual_display_deletes_.find(answer.requestId);
    if (found == pending_virtual_display_deletes_.end() || !screen_) return;
    screen_->removePendingRemoveScreen(found->second);
    pending_virtual_display_deletes_.erase(found);
}

void VideoPresenter::onConnectionStepNotice(const int32_t& step) {
    if (video_stopped_) return;
    for (auto* window : windows_) {
        if (window) window->showConnectionStep(-1, step);
    }
}

void VideoPresenter::onDualNegotiateCapability(const DualNegotiateCapability& capability) {
    ORVO_LOG_INFO(kTag) << "negotiate:" << capability.text;
    // An empty text is skipped, which leaves the capability parsed before in place.
    if (!capability.text.empty() && model_) model_->parseStreamCapability(capability.text);
}

void VideoPresenter::onVirtualMouseUpdateResult(const int32_t& code) {
    if (code == 0) {
        ORVO_LOG_INFO(kTag) << "virtual_mouse_update result=success";
    } else {
        ORVO_LOG_ERROR(kTag) << "virtual_mouse_update result=failed code=" << code;
        if (model_) {
            // A failed update means that the virtual mouse is not running. The change is made on a
            // copy and fed back through the model's own entry point, so it takes the same path as
            // metrics from the peer.
            SystemMetricsData metrics = model_->systemMetrics();
            metrics.virtualMouse = 1;  // off
            model_->onSystemMetrics(metrics);
        }
    }
    for (auto* window : windows_) {
        if (window) window->onVirtualMouseUpdateResult(code);
    }
}

void VideoPresenter::onCustomCursor(const ConnectionCustomCursor& cursor) {
    for (auto* window : windows_) {
        if (window) window->setCustomCursor(cursor);
    }
}

void VideoPresenter::onFileDropEnabledChanged(const bool& enabled) {
    for (auto* window : windows_) {
        if (window) window->setFileDropEnabled(enabled);
    }
}

void VideoPresenter::onReportErrorInfo(const ReportErrorInfo& error) {
    if (error.errorCode != 0) {
        ORVO_LOG_ERROR(kTag) << "video_error_report result=failed code=" << error.errorCode
                             << " type=" << error.typeValue;
    } else {
        ORVO_LOG_INFO(kTag) << "video_error_report result=success type=" << error.typeValue;
    }
    for (auto* window : windows_) {
        // Windows are called for code 0 too, so they have to tell success from failure by
        // themselves.
        if (window) window->showVideoSessionError(-1, error.errorCode, error.errorMessage);
    }
}

void VideoPresenter::onEventServerStartUpgrade() {
    if (video_stopped_ || windows_.empty()) return;
    // Forgetting the rectangles makes the next report of each screen count as changed.
    // first_frame_received_ stays as it is, so frames after the upgrade do not report the session
    // as connected a second time.
    frame_rects_.clear();
    adaptive_scales_.clear();
    for (auto* window : windows_) {
        if (window) window->onServerStartUpgrade();
    }
}
