#pragma once

// The file-transfer window of one remote device: a frameless top-level
// window that shows a loading page while its session starts, then the
// content page with both sides and the transfer list, and lays its prompts,
// toasts and waiting panels over both. It owns the device's presenter and
// is its view. Widgets inside find it by its object name
// ("FileTransferMainWindow") and use its toast, prompts and device id.
//
// At most one prompt shows at a time: a new prompt closes the open one
// without an answer. Once the session ended by a disconnection
// (`terminated`) no prompt is shown and no answer is acted on.
//
// Threading: GUI thread only; the presenter delivers every view call there.

#include <QPointer>
#include <QStringList>
#include <memory>
#include <string>

#include "client_core/file_transfer/presenter/file_transfer_view.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/widgets/windows/basic_main_window.h"

#include "client_ui/shell/features/file_transfer/element/message_box_window.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

class QStackedWidget;

namespace file_transfer {
class FileTransferPresenter;
}

namespace client_ui::file_transfer {

class FileTransferContentWindow;
class FileTransferTitle;
class LoadingWidget;

class FileTransferMainWindow : public ui_kit::BasicMainWindow, public ::file_transfer::IFileTransferView {
    Q_OBJECT
public:
    FileTransferMainWindow(const QString& deviceId, const std::string& source, QWidget* parent = nullptr);
    ~FileTransferMainWindow() override;

    void openFileTransferSession(bool forceCleanRoom, int refreshRate);
    QString controlledDeviceId() const { return m_controlledDeviceId; }

    void showToast(int kind, const QString& text, const QString& buttonText, int seconds);
    void showMessageBox(MessageBoxCallback callback, const QString& title, const QString& content,
                        const QString& button1, const QString& button2, const QString& button3);
    void showConflictBox(ConflictBoxCallback callback, const QStringList& names);
    // Whether the peer can pause and resume; asks the user to update the
    // peer when it cannot.
    bool supportResumableTransfer(const QString& title, const QString& content);

    // --- IFileTransferView ---
    void onReportErrorInfo(const ReportErrorInfo& info) override;
    void onPbConnected() override;
    void onNotifyConnectedError(const NotifyConnectedError& error) override;
    void onConnectErrorMessage(const ConnectErrorMessage& error) override;
    void onDeviceDisconnected() override;
    void onControlledUpgradeStarted() override;
    void onControlledUpgradeDownloaded() override;
    void onSystemMetrics(const SystemMetricsData& metrics) override;
    void onControlledUpgradeResult(std::int32_t result) override;
    void onTaskStateChanged(const ::file_transfer::TaskStateChange& event) override;
    void onTaskProgressChanged(const ::file_transfer::TaskProgressChange& event) override;
    void showFileAccessNotice(bool denied) override;
    void onSpeedStateChanged(std::uint32_t) override {}
    void onConnectionStepNotice(std::int32_t step) override;

    // For tests and the shell.
    std::shared_ptr<::file_transfer::FileTransferPresenter> presenter() const { return presenter_; }
    FileTransferContentWindow* contentWindow() const { return contentWindow_; }
    LoadingWidget* loadingWidget() const { return loadingWidget_; }
    FileTransferTitle* titleWidget() const { return titleWidget_; }
    QStackedWidget* stackedWidget() const { return stackedWidget_; }
    MessageBoxWindow* messageBox() const { return messageBox_; }
    MultiMessageBoxWindow* conflictBox() const { return conflictBox_; }
    ui_kit::ToastWidget* toast() const { return toast_; }
    ui_kit::UpgradeLoadingWidget* upgradePanel() const { return upgradePanel_; }
    ui_kit::GlobalMessageFrame* commandFrame() const { return commandFrame_; }
    ui_kit::GlobalMessageFrame* errorFrame() const { return errorFrame_; }
    bool isTerminated() const { return terminated_; }

Q_SIGNALS:
    void sendResized(QSize new_size);
    void sendCloseWindow();
    void windowClosing(client_ui::file_transfer::FileTransferMainWindow* window);

public Q_SLOTS:
    void onMinBtnClicked();
    void onCloseBtnClicked();
    void onMaxBtnClicked();
    void onRestoreBtnClicked();
    void onWindowStateChanged(Qt::WindowState window_state);
    void onDisconnectMessageBoxOkBtnClicked();
    void onToastBtnClicked();
    void showDisconnectMessageBox();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showRightPage();
    void checkResumableFeature();
    void showNotControllableBox();
    void showCommandBox(const QString& title, const QString& content, const QString& confirmText,
                        const QString& cancelText, bool withIcon, std::function<void()> confirmAction);
    void closePrompts();
    MessageBoxWindow* openMessageBox();
    void reportEnter();
    void reportStart(bool success);
    QString deviceGroup() const { return m_controlledDeviceId; }

    FileTransferTitle* titleWidget_ = nullptr;
    QStackedWidget* stackedWidget_ = nullptr;
    LoadingWidget* loadingWidget_ = nullptr;
    FileTransferContentWindow* contentWindow_ = nullptr;
    QString localDeviceName_;
    QString peerDeviceName_;
    QString m_controlledDeviceId;
    QPointer<ui_kit::ToastWidget> toast_;
    bool connected_ = false;
    bool terminated_ = false;
    QPointer<MessageBoxWindow> messageBox_;
    QPointer<MultiMessageBoxWindow> conflictBox_;
    QPointer<ui_kit::GlobalMessageFrame> errorFrame_;
    QPointer<ui_kit::CommonContentBox> errorBox_;
    QPointer<ui_kit::GlobalMessageFrame> commandFrame_;
    QPointer<ui_kit::CommonContentBox> commandBox_;
    QPointer<ui_kit::UpgradeLoadingWidget> upgradePanel_;
    std::shared_ptr<::file_transfer::FileTransferPresenter> presenter_;
    std::string source_;
    std::int64_t enterTimeMs_ = 0;
    bool startReportPending_ = false;
    int lastErrorCode_ = -1;
    bool notControllableShown_ = false;
    bool iconsRefreshed_ = false;
};

}  // namespace client_ui::file_transfer
