#include "client_ui/shell/features/video_ui/home_video_window_manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "client_core/config/config_store.h"
#include "client_core/config/video_window_placement.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/window_placement.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.VideoMgr";

// The device's connection model, made for the request when the home page
// has not made it yet; false when the client core cannot.
bool hasControlConnection(const HomeControlSessionRequest& request) {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (request.deviceId.empty() || !core || !core->modelContext()) return false;
    auto model = core->modelContext()->findConnectionModel(request.deviceId, false);
    if (!model) {
        model = core->modelContext()
                    ->ensureControlConnectionModel(request.deviceId, request.platform, request.auxName)
                    .lock();
    }
    return model != nullptr;
}

// The user's settings file, where a closing session window keeps its
// placement; none without the client core.
std::optional<client_core::config::UserSettingsFile> userSettingsFile() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    client_core::config::ConfigStore* store = core ? core->configStore() : nullptr;
    if (!store) return std::nullopt;
    return client_core::config::UserSettingsFile(store->userSettingsFile());
}

std::optional<SavedWindowGeometry> loadPlacementFromUserSettings(const std::string& deviceId) {
    const auto file = userSettingsFile();
    if (!file) return std::nullopt;
    const auto saved = client_core::config::readVideoWindowPlacement(*file, deviceId);
    if (!saved) return std::nullopt;
    return SavedWindowGeometry{saved->x,
                               saved->y,
                               saved->width,
                               saved->height,
                               saved->contentWidth,
                               saved->contentHeight,
                               saved->screenLeft,
                               saved->screenTop,
                               saved->screenRight,
                               saved->screenBottom};
}

bool clearPlacementInUserSettings(const std::string& deviceId) {
    const auto file = userSettingsFile();
    return file && client_core::config::removeVideoWindowPlacement(*file, deviceId);
}

}  // namespace

HomeVideoWindowManager::HomeVideoWindowManager()
    : loadPlacement_(loadPlacementFromUserSettings), clearPlacement_(clearPlacementInUserSettings) {}

HomeVideoWindowManager::~HomeVideoWindowManager() {
    closing_ = true;
    std::vector<QPointer<VideoMainWindow>> all;
    for (auto& [id, group] : deviceGroups_) {
        for (const auto& window : group.windows) {
            if (window) all.push_back(window);
        }
    }
    for (auto& [key, group] : remoteAssistGroups_) {
        for (const auto& window : group.windows) {
            if (window) all.push_back(window);
        }
    }
    bool allClosed = true;
    for (const auto& window : all) {
        if (window && !window->closeSessionWindow()) allClosed = false;
    }
    if (!allClosed) {
        ORVO_LOG_WARN(kTag) << "video_window_shutdown result=blocked reason=stop_completion_unconfirmed";
        // No window is left behind: each goes through its own close, which
        // tries again once the engine answers and then deletes the window.
        for (const auto& window : all) {
            if (window) window->requestCloseAsBusinessTransition();
        }
        return;
    }
    deviceGroups_.clear();
    remoteAssistGroups_.clear();
    for (const auto& window : all) delete window.data();
}

QRect HomeVideoWindowManager::defaultPlacement(const QRect& available) {
    const int width = std::max(1, available.width() * 8 / 10);
    const int height = std::clamp(available.height() * 8 / 10 + 40, 1, std::max(1, available.height()));
    return QRect(available.left() + (available.width() - width) / 2,
                 available.top() + (available.height() - height) / 2, width, height);
}

void HomeVideoWindowManager::startControlSession(const HomeControlSessionRequest& request,
                                                 const SessionLaunchContext& /*launch*/, int refreshRate) {
    if (closing_ || request.deviceId.empty()) return;
    if (!hasControlConnection(request)) {
        ORVO_LOG_WARN(kTag) << "home_control_session_start result=failed reason=connection_model_unavailable device_id="
                            << request.deviceId;
        return;
    }
    if (auto found = deviceGroups_.find(request.deviceId); found != deviceGroups_.end()) {
        purgeDeadWindows(found->second);
        if (found->second.windows.empty()) {
            deviceGroups_.erase(found);
        } else {
            if (found->second.closing) return;
            bringGroupToFront(found->second);
            if (request.viewMode && request.windowKind == 1) {
                VideoMainWindow* first = firstLiveWindow(found->second);
                if (!first) {
                    ORVO_LOG_WARN(kTag) << "view_mode_entry result=ignored reason=window_unavailable device_id="
                                        << request.deviceId;
                } else if (!first->presenter()) {
                    ORVO_LOG_WARN(kTag) << "view_mode_entry result=ignored reason=presenter_unavailable device_id="
                                        << request.deviceId;
                } else {
                    ORVO_LOG_INFO(kTag) << "view_mode_entry result=existing_window_requested device_id="
                                        << request.deviceId;
                    first->presenter()->requestInitialViewMode(true);
                }
            }
            return;
        }
    }
    auto* window = new VideoMainWindow(QString::fromStdString(request.deviceId),
                                       QString::fromStdString(request.auxName), request.windowKind);
    const std::string nameUtf8 = QString::fromStdWString(request.displayName).toStdString();
    if (!window->initialise(nameUtf8, QString::fromStdWString(request.displayName),
                            QString::fromStdString(request.remoteVersion), request.platform)) {
        window->closeSessionWindow();
        delete window;
        ORVO_LOG_WARN(kTag) << "home_control_session_start result=failed reason=window_initialization_failed";
        return;
    }
    reportLocalDisplay(window, request.deviceId);
    if (window->presenter()) window->presenter()->requestInitialViewMode(request.viewMode);
    client_core::video::VideoSessionRequest session;
    session.remoteAssist = false;
    session.forceJoin = request.force;
    session.viewMode = request.viewMode;
    session.refreshRate = refreshRate;
    session.source = request.source;
    window->startVideoSession(session);
    registerNormalWindow(request.deviceId, window);
    showPlaced(window, request.deviceId);
}

void HomeVideoWindowManager::startRemoteAssistSession(const std::string& remoteAssistId, const QString& partnerName,
                                                      const client_core::video::VideoSessionRequest& session) {
    if (closing_ || remoteAssistId.empty()) return;
    const QString key = QString::fromStdString(remoteAssistId);
    if (auto found = remoteAssistGroups_.find(key); found != remoteAssistGroups_.end()) {
        purgeDeadWindows(found->second);
        if (!found->second.windows.empty()) {
            if (!found->second.closing) bringGroupToFront(found->second);
            return;
        }
        remoteAssistGroups_.erase(found);
    }
    const VideoSessionOptions& options = session.remoteAssistOptions;
    if (options.code != 0 || options.publisher_device_id.empty()) {
        ORVO_LOG_WARN(kTag) << "home_remote_assist_open result=failed reason=invalid_connection_request";
        return;
    }
    const QString name = partnerName.isEmpty() ? key : partnerName;
    auto* window = new VideoMainWindow(key, QString(), 2);
    if (!window->initialise(name.toStdString(), name, QString::fromStdString(options.publisher_version_name),
                            options.publisher_platform)) {
        window->closeSessionWindow();
        delete window;
        ORVO_LOG_WARN(kTag) << "remote_assist_session_start result=failed reason=window_initialization_failed";
        return;
    }
    reportLocalDisplay(window, remoteAssistId);
    window->startVideoSession(session);
    registerRemoteAssistWindow(key, QString::fromStdString(options.publisher_device_id), window);
    // Assisted sessions get no remembered placement: centred on the screen.
    showPlaced(window, {});
    ORVO_LOG_INFO(kTag) << "remote_assist_session_start result=window_opened";
}

void HomeVideoWindowManager::setPlacementStore(PlacementLoader load, PlacementClearer clear) {
    loadPlacement_ = std::move(load);
    clearPlacement_ = std::move(clear);
}

void HomeVideoWindowManager::setHomeScreenSource(ScreenSource source) { homeScreen_ = std::move(source); }

bool HomeVideoWindowManager::restoreSavedPlacement(const std::string& deviceId, VideoMainWindow* window) {
    if (!loadPlacement_) return false;
    const std::optional<SavedWindowGeometry> saved = loadPlacement_(deviceId);
    if (!saved) {
        if (clearPlacement_ && clearPlacement_(deviceId)) {
            ORVO_LOG_WARN(kTag) << "video_window_restore result=fallback reason=incomplete_config cleared=1";
        }
        return false;
    }
    std::vector<PlacementScreen> screens;
    std::vector<QScreen*> qscreens;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (!screen) continue;
        screens.push_back({screen->name(), screen->geometry(), screen->availableGeometry()});
        qscreens.push_back(screen);
    }
    const PlacementCheck check = checkSavedPlacement(*saved, screens);
    if (check.failure.empty()) {
        if (window->windowHandle()) window->windowHandle()->setScreen(qscreens[check.screen]);
        window->resize(check.placement.size());
        window->move(check.placement.topLeft());
        if (qscreens[check.screen]->availableGeometry().contains(window->geometry())) return true;
    }
    const std::string reason = check.failure.empty() ? "work_area_check_failed" : check.failure;
    const bool wasCleared = clearPlacement_ && clearPlacement_(deviceId);
    ORVO_LOG_WARN(kTag) << "video_window_restore result=fallback reason=" << reason
                        << " cleared=" << (wasCleared ? 1 : 0);
    return false;
}

void HomeVideoWindowManager::reportLocalDisplay(VideoMainWindow* window, const std::string& deviceId) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QSize monitor = screen ? screen->geometry().size() * screen->devicePixelRatio() : QSize();
    // The video mode the user last chose for the device (adaptive unless
    // original size was chosen).
    client_core::ClientCore* core = client_core::ClientCore::instance();
    client_core::config::ConfigStore* store = core ? core->configStore() : nullptr;
    const int adaptMode = store ? store->userDevicePreferences().adaptMode(deviceId) : 1;
    window->setLocalDisplayInfo(monitor.width(), monitor.height(), adaptMode);
}

void HomeVideoWindowManager::showPlaced(VideoMainWindow* window, const std::string& savedPlacementOf) {
    window->show();
    if (savedPlacementOf.empty() || !restoreSavedPlacement(savedPlacementOf, window)) placeAtDefault(window);
    window->raise();
    window->activateWindow();
}

void HomeVideoWindowManager::placeAtDefault(VideoMainWindow* window) const {
    QScreen* screen = homeScreen_ ? homeScreen_() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        ORVO_LOG_ERROR(kTag) << "video_window_restore result=failed reason=default_screen_unavailable";
        return;
    }
    const QRect available = screen->availableGeometry();
    ORVO_LOG_INFO(kTag) << "video_window_restore default_screen name=" << screen->name().toStdString()
                        << " geometry=" << available.x() << "," << available.y() << "," << available.width() << "x"
                        << available.height();
    if (available.width() <= 0 || available.height() <= 0) return;
    const QRect placement = defaultPlacement(available);
    if (window->windowHandle()) window->windowHandle()->setScreen(screen);
    window->resize(placement.size());
    window->move(placement.topLeft());
}

void HomeVideoWindowManager::registerNormalWindow(const std::string& deviceId, VideoMainWindow* window) {
    WindowGroup& group = deviceGroups_[deviceId];
    group.windows.emplace_back(window);
    setCloneFactory(window);
    connect(window, &QObject::destroyed, this,
            [this, deviceId](QObject* gone) { unregisterNormalWindow(deviceId, gone); });
}

void HomeVideoWindowManager::setCloneFactory(VideoMainWindow* window) {
    QPointer<HomeVideoWindowManager> self(this);
    window->setCloneWindowFactory([self](VideoMainWindow* source, const VideoWindowCloneOptions& options) {
        return self ? self->cloneWindow(source, options) : nullptr;
    });
}

void HomeVideoWindowManager::removeWindow(WindowGroup& group, QObject* window) {
    auto& windows = group.windows;
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [window](const QPointer<VideoMainWindow>& w) {
                                     return !w || static_cast<QObject*>(w.data()) == window;
                                 }),
                  windows.end());
}

void HomeVideoWindowManager::registerRemoteAssistWindow(const QString& key, const QString& secondId,
                                                        VideoMainWindow* window) {
    WindowGroup& group = remoteAssistGroups_[key];
    group.remoteAssistId = secondId.toStdString();
    group.windows.emplace_back(window);
    setCloneFactory(window);
    connect(window, &QObject::destroyed, this, [this, key](QObject* gone) { unregisterRemoteAssistWindow(key, gone); });
}

void HomeVideoWindowManager::unregisterRemoteAssistWindow(const QString& key, QObject* window) {
    auto found = remoteAssistGroups_.find(key);
    if (found == remoteAssistGroups_.end()) return;
    removeWindow(found->second, window);
    if (found->second.windows.empty()) remoteAssistGroups_.erase(found);
}

bool HomeVideoWindowManager::activateRemoteAssistWindow(const QString& id) {
    if (closing_ || id.isEmpty()) return false;
    auto found = remoteAssistGroups_.find(id);
    if (found == remoteAssistGroups_.end()) {
        found = std::find_if(remoteAssistGroups_.begin(), remoteAssistGroups_.end(),
                             [&](const auto& entry) { return entry.second.remoteAssistId == id.toStdString(); });
    }
    if (found == remoteAssistGroups_.end()) return false;
    purgeDeadWindows(found->second);
    if (found->second.windows.empty()) {
        remoteAssistGroups_.erase(found);
        return false;
    }
    if (found->second.closing) return false;
    bringGroupToFront(found->second);
    return true;
}

void HomeVideoWindowManager::closeRemoteAssistWindows(const QString& key) {
    if (closing_) return;
    auto found = remoteAssistGroups_.find(key);
    if (found != remoteAssistGroups_.end()) closeGroupWindows(found->second);
}

bool HomeVideoWindowManager::closeAllRemoteAssistWindows() {
    if (closing_) return true;
    std::vector<QString> keys;
    for (const auto& [key, group] : remoteAssistGroups_) keys.push_back(key);
    bool all = true;
    for (const auto& key : keys) {
        auto found = remoteAssistGroups_.find(key);
        if (found != remoteAssistGroups_.end() && !closeGroupWindows(found->second)) all = false;
    }
    return all;
}

bool HomeVideoWindowManager::releaseAllWindows() {
    bool all = true;
    const auto release = [&all](WindowGroup& group) {
        auto& windows = group.windows;
        windows.erase(std::remove_if(windows.begin(), windows.end(),
                                     [&all](const QPointer<VideoMainWindow>& window) {
                                         if (!window) return true;
                                         if (window->closeSessionWindow()) return true;
                                         all = false;
                                         return false;
                                     }),
                      windows.end());
    };
    const auto releaseGroups = [&release](auto& groups) {
        for (auto it = groups.begin(); it != groups.end();) {
            release(it->second);
            it = it->second.windows.empty() ? groups.erase(it) : std::next(it);
        }
    };
    releaseGroups(deviceGroups_);
    releaseGroups(remoteAssistGroups_);
    if (!all) ORVO_LOG_WARN(kTag) << "video_window_release result=partial reason=stop_completion_unconfirmed";
    return all;
}

int HomeVideoWindowManager::activeRemoteAssistWindowCount() const {
    int count = 0;
    for (const auto& [key, group] : remoteAssistGroups_) {
        if (!group.closing && firstLiveWindow(group)) ++count;
    }
    return count;
}

std::vector<VideoMainWindow*> HomeVideoWindowManager::remoteAssistWindows(const QString& key) const {
    std::vector<VideoMainWindow*> live;
    auto found = remoteAssistGroups_.find(key);
    if (found == remoteAssistGroups_.end()) return live;
    for (const auto& window : found->second.windows) {
        if (window) live.push_back(window.data());
    }
    return live;
}

void HomeVideoWindowManager::unregisterNormalWindow(const std::string& deviceId, QObject* window) {
    auto found = deviceGroups_.find(deviceId);
    if (found == deviceGroups_.end()) return;
    removeWindow(found->second, window);
    if (found->second.windows.empty()) deviceGroups_.erase(found);
}

VideoMainWindow* HomeVideoWindowManager::cloneWindow(VideoMainWindow* source, const VideoWindowCloneOptions& options) {
    if (closing_ || !source) return nullptr;
    const auto holds = [source](const WindowGroup& group) {
        return !group.closing && std::any_of(group.windows.begin(), group.windows.end(),
                                             [source](const auto& w) { return w && w.data() == source; });
    };
    for (auto& [deviceId, group] : deviceGroups_) {
        if (!holds(group)) continue;
        VideoMainWindow* window = makeClone(source, options);
        if (window) registerNormalWindow(deviceId, window);
        return window;
    }
    for (auto& [key, group] : remoteAssistGroups_) {
        if (!holds(group)) continue;
        VideoMainWindow* window = makeClone(source, options);
        if (window) registerRemoteAssistWindow(key, QString::fromStdString(group.remoteAssistId), window);
        return window;
    }
    ORVO_LOG_WARN(kTag) << "video_window_clone result=failed reason=source_not_registered";
    return nullptr;
}

VideoMainWindow* HomeVideoWindowManager::makeClone(VideoMainWindow* source, const VideoWindowCloneOptions& options) {
    auto* window = new VideoMainWindow(source->deviceId(), source->sessionText(), source->sessionKind());
    if (source->clone(window, options)) return window;
    window->closeSessionWindow();
    delete window;
    return nullptr;
}

bool HomeVideoWindowManager::closeGroupWindows(WindowGroup& group) {
    group.closing = true;
    const auto windows = group.windows;  // a close may unregister meanwhile
    bool all = true;
    for (const auto& window : windows) {
        if (window && !window->requestCloseAsBusinessTransition()) all = false;
    }
    return all;
}

void HomeVideoWindowManager::closeDeviceWindows(const std::string& deviceId, bool byUser) {
    if (closing_) return;
    auto found = deviceGroups_.find(deviceId);
    if (found == deviceGroups_.end()) return;
    if (byUser) {
        for (const auto& window : found->second.windows) {
            if (window) window->closeControlWindowByUserSlot(true);
        }
    }
    // The group may go while its windows close: work on a copy of the key.
    const std::string key = deviceId;
    auto again = deviceGroups_.find(key);
    if (again != deviceGroups_.end()) closeGroupWindows(again->second);
}

bool HomeVideoWindowManager::closeAllDeviceWindows() {
    if (closing_) return true;
    std::vector<std::string> keys;
    for (const auto& [id, group] : deviceGroups_) keys.push_back(id);
    bool all = true;
    for (const auto& key : keys) {
        auto found = deviceGroups_.find(key);
        if (found != deviceGroups_.end() && !closeGroupWindows(found->second)) all = false;
    }
    return all;
}

void HomeVideoWindowManager::updateDeviceWindows(const std::string& deviceId, const QString& name,
                                                 const std::string& version, bool versionChanged) {
    auto found = deviceGroups_.find(deviceId);
    if (found == deviceGroups_.end()) return;
    for (const auto& window : found->second.windows) {
        if (!window) continue;
        window->updateDeviceName(name);
        if (versionChanged) window->updateControlledVersion(QString::fromStdString(version));
    }
}

std::vector<VideoMainWindow*> HomeVideoWindowManager::deviceWindows(const std::string& deviceId) const {
    std::vector<VideoMainWindow*> live;
    auto found = deviceGroups_.find(deviceId);
    if (found == deviceGroups_.end()) return live;
    for (const auto& window : found->second.windows) {
        if (window) live.push_back(window.data());
    }
    return live;
}

void HomeVideoWindowManager::purgeDeadWindows(WindowGroup& group) {
    group.windows.erase(std::remove_if(group.windows.begin(), group.windows.end(), [](const auto& w) { return !w; }),
                        group.windows.end());
}

void HomeVideoWindowManager::bringGroupToFront(WindowGroup& group) {
    for (const auto& window : group.windows) {
        if (!window) continue;
        window->bringBackFromMinimised();
        window->show();
        window->raise();
        window->activateWindow();
    }
}

VideoMainWindow* HomeVideoWindowManager::firstLiveWindow(const WindowGroup& group) {
    for (const auto& window : group.windows) {
        if (window) return window.data();
    }
    return nullptr;
}

void HomeVideoWindowManager::onBossKeyAboutToHide() {
    const auto dropToasts = [](const WindowGroup& group) {
        for (const QPointer<VideoMainWindow>& window : group.windows) {
            if (window) window->onBossKeyAboutToHide();
        }
    };
    for (const auto& [deviceId, group] : deviceGroups_) dropToasts(group);
    for (const auto& [key, group] : remoteAssistGroups_) dropToasts(group);
}

}  // namespace client_ui::video_ui
