#pragma once

// The home window's registry of session windows: one group of windows per
// device and one per remote-assist connection. It opens the window of a
// session the home page starts (never a second group for a key that still
// has a live window), places it, makes clone windows for a registered
// window, and closes a device's windows or all of them. The manager never
// owns a window: windows delete themselves when closed, and the registry
// holds guarded pointers.
//
// Threading: GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QRect;

namespace client_core::video {
struct VideoSessionRequest;
}

class QScreen;

namespace client_ui::video_ui {

class VideoMainWindow;
struct VideoWindowCloneOptions;
struct SavedWindowGeometry;

struct SessionLaunchContext {
    std::string first;
    std::string second;
    std::string third;
    std::string fourth;
};

// A device control session the home page starts.
struct HomeControlSessionRequest {
    std::string deviceId;
    std::string source;
    bool viewMode = false;
    std::wstring displayName;
    std::string auxName;
    std::string remoteVersion;
    int32_t platform = 0;
    int32_t windowKind = 1;
    bool force = false;
};

class HomeVideoWindowManager : public QObject {
    Q_OBJECT

public:
    HomeVideoWindowManager();
    // Closes every window; deletes them when all closed, else leaves them
    // to their own close (logged).
    ~HomeVideoWindowManager() override;

    void startControlSession(const HomeControlSessionRequest& request, const SessionLaunchContext& launch,
                             int refreshRate);
    // The session of a remote-assist partner the remote-assistance page
    // connected (`session` carries the join reply's room and the code);
    // raises the partner's window instead when it is still open.
    void startRemoteAssistSession(const std::string& remoteAssistId, const QString& partnerName,
                                  const client_core::video::VideoSessionRequest& session);
    void closeDeviceWindows(const std::string& deviceId, bool byUser);
    bool closeAllDeviceWindows();
    void updateDeviceWindows(const std::string& deviceId, const QString& name, const std::string& version,
                             bool versionChanged);
    VideoMainWindow* cloneWindow(VideoMainWindow* source, const VideoWindowCloneOptions& options);

    // Remote-assistance windows, one group per partner id; the partner's
    // device id (the session's publisher) is the group's second id.
    // Brings the windows kept under `id` (or whose second id is `id`) to the
    // front; false when none is live or they are closing.
    bool activateRemoteAssistWindow(const QString& id);
    void closeRemoteAssistWindows(const QString& key);
    bool closeAllRemoteAssistWindows();
    // After the closes: runs every live window's stop-and-release gate and
    // forgets the windows that passed it (they delete themselves); true when
    // every window could be released.
    bool releaseAllWindows();
    int activeRemoteAssistWindowCount() const;
    std::vector<VideoMainWindow*> remoteAssistWindows(const QString& key) const;

    // The live windows of a device, in the order they were registered.
    std::vector<VideoMainWindow*> deviceWindows(const std::string& deviceId) const;
    bool isClosing() const { return closing_; }

    // The default placement in an available area: 80 % of its width and
    // 80 % of its height plus 40, centred.
    static QRect defaultPlacement(const QRect& available);

    // Where a device's saved placement is read and cleared; the user's
    // settings file unless replaced here. Without a store every window opens
    // at the default.
    using PlacementLoader = std::function<std::optional<SavedWindowGeometry>(const std::string& deviceId)>;
    using PlacementClearer = std::function<bool(const std::string& deviceId)>;
    void setPlacementStore(PlacementLoader load, PlacementClearer clear);

    // The screen the home window stands on, where a window without a usable
    // saved placement opens; the primary screen while there is none.
    using ScreenSource = std::function<QScreen*()>;
    void setHomeScreenSource(ScreenSource source);

public Q_SLOTS:
    // The boss key is about to hide every window of the client: each
    // session window drops its toast first.
    void onBossKeyAboutToHide();

private:
    struct WindowGroup {
        std::vector<QPointer<VideoMainWindow>> windows;
        std::string remoteAssistId;
        bool closing = false;
    };

    void registerNormalWindow(const std::string& deviceId, VideoMainWindow* window);
    void unregisterNormalWindow(const std::string& deviceId, QObject* window);
    void registerRemoteAssistWindow(const QString& key, const QString& secondId, VideoMainWindow* window);
    void unregisterRemoteAssistWindow(const QString& key, QObject* window);
    void setCloneFactory(VideoMainWindow* window);
    static void removeWindow(WindowGroup& group, QObject* window);
    // Tells a new window's session the local screen's size in pixels.
    static void reportLocalDisplay(VideoMainWindow* window, const std::string& deviceId);
    // Shows the window at the device's saved placement (none for an empty
    // id, or when it no longer fits), else at the default one on the
    // home window's screen; then in front.
    void showPlaced(VideoMainWindow* window, const std::string& savedPlacementOf);
    bool restoreSavedPlacement(const std::string& deviceId, VideoMainWindow* window);
    void placeAtDefault(VideoMainWindow* window) const;
    static VideoMainWindow* makeClone(VideoMainWindow* source, const VideoWindowCloneOptions& options);
    bool closeGroupWindows(WindowGroup& group);
    static void purgeDeadWindows(WindowGroup& group);
    static void bringGroupToFront(WindowGroup& group);
    static VideoMainWindow* firstLiveWindow(const WindowGroup& group);

    std::unordered_map<std::string, WindowGroup> deviceGroups_;
    std::map<QString, WindowGroup> remoteAssistGroups_;
    bool closing_ = false;
    PlacementLoader loadPlacement_;
    PlacementClearer clearPlacement_;
    ScreenSource homeScreen_;
};

}  // namespace client_ui::video_ui
