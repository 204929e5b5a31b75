#pragma once

// What the session menu's actions ask of the window they were opened from:
// the content window (prompts, mouse mode, file transfer, the view-only
// toolbar) and, through it, its session window (full screen, mini mode,
// tabs, toasts). The content window implements it; the menu finds it as the
// method object's parent, so an action whose window is gone finds nothing
// and refuses with a log line.
//
// GUI thread only.

#include <QSize>
#include <QString>

namespace client_ui::video_ui {

class VideoMenuHost {
public:
    virtual ~VideoMenuHost() = default;

    // The session window; false or nothing when the content window lies in
    // none.
    virtual bool hasSessionWindow() const = 0;
    virtual bool isChildWindow() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual bool isMiniMode() const = 0;
    virtual int devicePlatform() const = 0;
    virtual QString peerVersion() const = 0;
    virtual int screenTabCount() const = 0;
    virtual void forwardToTabs(int value) = 0;
    virtual void toggleMiniMode() = 0;
    virtual void requestMiniWindowOpacity(bool showPreview, const QString& source, double opacity) = 0;
    virtual void showToast(int kind, const QString& text, int seconds) = 0;
    virtual void showPrivacyScreensaverSettings() = 0;

    // The content window.
    virtual void quitControl() = 0;
    virtual void switchFullScreen() = 0;
    virtual void showOnlyVirtualScreenTip() = 0;
    virtual void showRemoveVirtualDisplayMessageBox(int screenId, const QString& name) = 0;
    virtual void requestVersionControlView(int screenId, bool anyScreen, int content) = 0;
    virtual void showSwitchSuperScreenMessageBox(int screenId) = 0;
    virtual void showFpsNotSupportSuperScreenMessageBox(int screenId, int requested, int effective) = 0;
    virtual void preparePrivacyScreensaverGuide() = 0;
    virtual void clearPendingPrivacyScreensaverRequest() = 0;
    virtual void startFileTransfer() = 0;
    virtual void requestMouseMode(int mode) = 0;
    virtual void closeViewingToolbar(const QString& source) = 0;
    // False when a macOS peer reported that it cannot provide sound.
    virtual bool peerProvidesSound() const = 0;
    // Pixel size of the local display showing the window; -1, -1 without one.
    virtual QSize localDisplaySize() const = 0;
};

}  // namespace client_ui::video_ui
