#pragma once

// What the session menu shows, read once when the menu opens: the remote
// screen the menu acts on, the session's video settings, the controlled
// side's reported state, the device's preferences and the window's state.
// Plain values; the entry builders (session_menu_entries.h) turn them into a
// change list, so the menu's contents can be checked without a session.

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <optional>

namespace client_ui::video_ui {

// One display mode of a remote screen: the size, and the size in the remote
// desktop's pixels (a HiDPI mode has twice or more the pixels of its size).
struct DisplayMode {
    int width = 0;
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;

    bool sameAs(const DisplayMode& o) const {
        return width == o.width && height == o.height && pixelWidth == o.pixelWidth && pixelHeight == o.pixelHeight;
    }
};

// Remote platform codes.
inline constexpr int kPlatformWindows = 1;
inline constexpr int kPlatformMacOs = 4;
inline constexpr int kPlatformLinux = 8;
inline constexpr int kPlatformVivirIdizavi = 51;

struct SessionMenuState {
    bool hasPresenter = false;
    int menuKind = 1;
    int platform = 0;
    bool remoteAssist = false;

    // Features: `supported` are listed for the peer's platform and known to
    // its version; `listed` only listed for the platform.
    QSet<QString> supported;
    QSet<QString> listed;
    bool supports(const QString& feature) const { return supported.contains(feature); }
    bool lists(const QString& feature) const { return listed.contains(feature); }
    int captureSettingLevel = 0;

    // The remote screen.
    DisplayMode currentMode;
    DisplayMode originalMode;
    QVector<DisplayMode> modes;
    bool superScreen = false;
    bool virtualScreen = false;
    bool builtInDisplay = true;
    int currentScale = 100;
    int recommendedScale = 100;
    QVector<int> scales;
    QString screenDisplayName;
    int screenIndex = 0;
    int localWidth = -1;  // the local display showing the window
    int localHeight = -1;

    // Video settings of the session.
    bool viewing = false;
    bool viewToolbarVisible = false;
    int videoMode = 1;  // 0 original size, 1 fit to window
    bool customZoom = false;
    int autoQualityLevel = 0;
    int qualityLevel = 4;
    int frameRate = 60;
    std::optional<int> maxCustomBitrate;
    int storedCustomBitrate = 30;  // Mbit/s
    bool trueColorAvailable = false;
    bool trueColorOn = false;
    bool hdrOn = false;
    bool relayInUse = false;
    int mouseMode = 0;  // 0 smart, 1 local mouse, 2 remote mouse

    // What the controlled side reported; 0 not reported.
    int muteCode = 0;
    int restoreSoundCode = 0;
    bool autoLockOn = false;
    int autoLockCode = 0;
    int privacyMode = 1;  // 0 off, 2 screensaver, 3 display off

    // Preferences.
    double playbackVolume = 1.0;  // 0..1
    double miniWindowOpacity = 1.0;
    bool showNetworkStatus = true;
    bool floatingBallShown = true;
    int keyboardPriority = 0;

    // The session window.
    bool fullScreen = false;
    bool childWindow = false;
    bool peerProvidesSound = true;

    // Current shortcut display texts by action id; absent without a
    // keyboard manager.
    std::optional<QHash<QString, QString>> shortcuts;
};

}  // namespace client_ui::video_ui
