#pragma once

// The receiver of the session menu's item actions: one object per opening
// of the menu, a child of the content window it was opened from. The menu
// calls its invokables by name with the item's integer and text parameters;
// each turns the choice into one call on the session's presenter, on the
// window (through VideoMenuHost) or on the device's preferences, and refuses
// with a log line when what it needs is gone.
//
// The window is looked up again at every call (the parent, as VideoMenuHost),
// never kept. A menu kind of 4 stands for a window that may not steer the
// session: its actions behave as if there were no presenter.
//
// GUI thread only.

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

class VideoPresenter;

namespace client_core::config {
class ConfigStore;
}

namespace client_ui::video_ui {

class VideoMenuHost;
struct SessionMenuState;

class NewMenuMethodObject : public QObject {
    Q_OBJECT
public:
    NewMenuMethodObject(VideoPresenter* presenter, QString deviceId, int screenIndex, int menuKind, QObject* parent);

    // What the menu shows for this session, read now.
    SessionMenuState readState() const;
    bool isPeerFeatureSupported(int role, const QString& feature) const;

    VideoPresenter* presenter() const { return presenter_; }
    int screenIndex() const { return screenIndex_; }
    int menuKind() const { return menuKind_; }
    int qualityCode() const { return qualityCode_; }
    uint32_t customBitrate() const { return customBitrate_; }
    const std::string& qualityName() const { return qualityName_; }

    // Preferences go to this store; the client core's when not set.
    static void setConfigStoreForTesting(client_core::config::ConfigStore* store);
    // The fastest local display's refresh rate; the platform's by default.
    static void setMaxRefreshRateForTesting(int rate);

    Q_INVOKABLE void changeFullScreen(int int_param, const QString& str_param);
    Q_INVOKABLE void onToggleMiniWindow(int int_param, const QString& str_param);
    Q_INVOKABLE void changeScreenResolution(int int_param, const QString& str_param);
    Q_INVOKABLE void changeDpiScale(int int_param, const QString& str_param);
    Q_INVOKABLE void dpiScaleSetting(int int_param, const QString& str_param);
    Q_INVOKABLE void changeVideoQuality(int int_param, const QString& str_param);
    Q_INVOKABLE void changeFrameRate(int int_param, const QString& str_param);
    Q_INVOKABLE void changeWindowMode(int int_param, const QString& str_param);
    Q_INVOKABLE void onToggleViewMode(int int_param, const QString& str_param);
    Q_INVOKABLE void onShowNetworkStatus(int int_param, const QString& str_param);
    Q_INVOKABLE void onToggleViewModeToolbar(int int_param, const QString& str_param);
    Q_INVOKABLE void onUseRelay(int int_param, const QString& str_param);
    Q_INVOKABLE void onHideBall(int int_param, const QString& str_param);
    Q_INVOKABLE void switchToNextScreen(int int_param, const QString& str_param);
    Q_INVOKABLE void onWindowOpacityChanged(int int_param, const QString& str_param);
    Q_INVOKABLE void onVolumeChanged(int int_param, const QString& str_param);
    Q_INVOKABLE void quitControl(int int_param, const QString& str_param);
    Q_INVOKABLE void onControlledMute(int int_param, const QString& str_param);
    Q_INVOKABLE void onRestoreSoundAfterControll(int int_param, const QString& str_param);
    Q_INVOKABLE void onAutoLock(int int_param, const QString& str_param);
    Q_INVOKABLE void onPrivateScreen(int int_param, const QString& str_param);
    Q_INVOKABLE void onSetPrivacyScreensaver(int int_param, const QString& str_param);
    Q_INVOKABLE void onFileTransfer(int int_param, const QString& str_param);
    Q_INVOKABLE void changeColorSampling(int int_param, const QString& str_param);
    Q_INVOKABLE void enableHDR(int int_param, const QString& str_param);
    Q_INVOKABLE void quitSuperScreen(int int_param, const QString& str_param);
    Q_INVOKABLE void switchSuperScreen(int int_param, const QString& str_param);
    Q_INVOKABLE void onSmartMouse(int int_param, const QString& str_param);
    Q_INVOKABLE void onControlledMouse(int int_param, const QString& str_param);
    Q_INVOKABLE void onMasterControlMouse(int int_param, const QString& str_param);
    Q_INVOKABLE void removeVirtualDisplay(int int_param, const QString& str_param);
    Q_INVOKABLE void onToggleKeyboardPriority(int int_param, const QString& str_param);

private:
    VideoMenuHost* host() const;
    // The presenter when this window may steer the session, else null.
    VideoPresenter* steeringPresenter() const;
    void showRetryToast() const;
    void requestMouseModeFromItem(int currentState, int mode, const char* action);

    VideoPresenter* presenter_;
    QString deviceId_;
    int screenIndex_;
    int menuKind_;
    int devicePlatform_ = 0;
    QString peerVersion_;
    int qualityCode_ = -1;
    std::string qualityName_;
    uint32_t customBitrate_ = 0;
};

}  // namespace client_ui::video_ui
