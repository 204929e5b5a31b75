#pragma once

// The controller's window for the remote terminals of one device. It shows
// what the terminal management presenter hands it (connection state,
// checks, a locked desktop, errors, the session list), forwards the user's
// actions to the presenter, and owns what is local to this desktop: the
// modal dialogs (one at a time, on a dimming overlay), the exit
// confirmation, launching terminal emulators and the local terminal hosts
// of the device. Opening a session never shows a terminal inside this
// window: it starts or raises a terminal emulator running orvo-cli.
//
// Ownership: created by HomeTerminalWindowManager without a parent, deletes
// itself on close; owns its presenter; the registry is the application's.
// Threading: GUI thread only; the presenter calls the view there.

#include <QHash>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "client_core/terminal/presenter/terminal_management_view.h"
#include "client_ui/uikit/widgets/windows/basic_main_window.h"

class QStackedLayout;

namespace terminal_management {
class TerminalManagementPresenter;
}

namespace client_ui::terminal {

class TerminalHostRegistry;
class TerminalPasswordDialog;
class TerminalRenameDialog;
class TerminalSessionListPage;
class TerminalStatePage;
class TerminalTitleBar;

class TerminalMainWindow : public ui_kit::BasicMainWindow, public terminal_management::ITerminalManagementView {
    Q_OBJECT
public:
    // The client core's presenter for the device.
    TerminalMainWindow(std::string deviceId, int platform, TerminalHostRegistry* registry,
                       QWidget* parent = nullptr);
    // With a presenter of the caller's (not started yet).
    TerminalMainWindow(std::string deviceId, int platform, TerminalHostRegistry* registry,
                       std::unique_ptr<terminal_management::TerminalManagementPresenter> presenter,
                       QWidget* parent = nullptr);
    ~TerminalMainWindow() override;

    // The address openTerminalHelp opens.
    static void setHelpUrl(const QString& url);
    bool hasBlockingOverlay() const;
    // Ends the local hosts of the device and closes their windows; the
    // window then closes without asking.
    void stopTerminalManagementForClose() { stopTerminalManagement(true); }
    QWidget* overlay() const { return overlay_; }

    // terminal_management::ITerminalManagementView
    void showState(const terminal_management::TerminalManagementViewState& state) override;
    void openTerminal(uint32_t sessionId) override;
    void sessionKilled(uint32_t sessionId) override;
    void showRenameDialog(uint32_t sessionId, const std::string& currentName) override;
    void showRenameError(int32_t reason) override;
    void closeRenameDialog() override;
    void showKillConfirmation(uint32_t sessionId, const std::string& name) override;
    void showUnlockError(bool wrongPassword) override;
    void showUnlockLockedOut() override;
    void showSessionLimitReached() override;
    void showConnectionFailed() override;
    void openRemoteControl() override;
    void openHelp() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void stopTerminalManagement(bool closeHostWindows);
    void syncSessionTitles(const terminal_management::TerminalManagementViewState& state);
    void showDialogOverlay(QWidget* dialog);
    void dismissDialogOverlay();
    void showPasswordDialog();
    void showTerminalUnavailableError();
    void showErrorBox(const QString& title, const QString& content, const QString& buttonText,
                      std::function<void()> done);
    void showExitConfirmation();
    void onPrimaryActionRequested();

    std::string deviceId_;
    int platform_;
    TerminalHostRegistry* registry_;
    std::unique_ptr<terminal_management::TerminalManagementPresenter> presenter_;
    terminal_management::TerminalManagementViewState lastViewState_;
    QHash<uint32_t, QString> sessionTitles_;
    TerminalTitleBar* titleBar_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    TerminalStatePage* statePage_ = nullptr;
    TerminalSessionListPage* sessionListPage_ = nullptr;
    QPointer<QWidget> overlay_;
    QPointer<TerminalPasswordDialog> passwordDialog_;
    QPointer<TerminalRenameDialog> renameDialog_;
    uint32_t renameSessionId_ = 0;
    uint32_t killSessionId_ = 0;
    bool titleSyncScheduled_ = false;
    bool stopping_ = false;
    bool exitConfirmOpen_ = false;
    bool connectionLost_ = false;
};

}  // namespace client_ui::terminal
