#pragma once

// The client's home window: a fixed-size frameless window with the title bar
// on top and the home content below. assemble() binds the home presenters
// to it once; the shell's window manager then shows it and listens to its
// shown, hidden and minimised signals.
//
// It holds the one message window that floats over it (prompts, error
// boxes, the in-window login): showing one closes the one before. A login
// window that goes away without a sign-in (replaced, or closed by itself)
// runs that login's cancel callback once.
// It reminds users who are not signed in to sign in: once a day (checked
// every ten minutes) and once after a remote-assistance session.
//
// Threading: GUI thread only. Work for the next show runs 50 ms after the
// window is shown; posted work is dropped with the window.

#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/widgets/windows/basic_main_window.h"

class QTimer;

namespace ui_kit {
class GlobalMessageFrame;
class MessageContentWidget;
}  // namespace ui_kit

namespace client_ui::home {

class HomeAccountView;
class HomePageAssembler;
class HomePageContent;
class HomePageTitle;

class HomePageMainWindow : public ui_kit::BasicMainWindow {
    Q_OBJECT

public:
    static constexpr int kRemindIntervalMs = 600000;
    static constexpr int kShowTaskDelayMs = 50;

    explicit HomePageMainWindow(QWidget* parent = nullptr);
    ~HomePageMainWindow() override;

    // Runs once: a null assembler or a second call does nothing.
    void assemble(std::unique_ptr<HomePageAssembler> assembler);
    bool isAssembled() const { return assembler_ != nullptr; }

    HomePageContent* content() const { return content_; }
    HomePageTitle* titleBar() const { return titleBar_; }
    HomeAccountView* accountView() const;

    void forwardWindowAction(int action);
    bool closeAllSessionWindows();

    // The message window. frameType tags it (see MessageWindowType);
    // returns the new frame, or null for a null widget.
    ui_kit::GlobalMessageFrame* showMessageWindow(ui_kit::MessageContentWidget* widget, bool windowModal,
                                                  bool autoClose, int frameType, bool dragDisabled);
    void closeMessageWindow();
    int getExistGlobalWindowType() const;
    ui_kit::GlobalMessageFrame* messageWindow() const;

    // The in-window login. Its cancel callback runs when another message
    // window replaces it; its success callback once, after a sign-in of
    // this very request.
    void showLoginWindow(int loginType, const QString& token, const QString& mobile, const QString& source,
                         std::function<void()> onSuccess, std::function<void()> onCancel);
    const QString& pendingLoginId() const { return pendingLoginId_; }
    ui_kit::GlobalMessageFrame* showUserLoginMessageBox(const UserLoginMessageOptions& options);
    void processRemindLogin();
    void remindLoginAfterRemoteAssist();

Q_SIGNALS:
    void sigWindowHidden();
    void sigWindowShown();
    void sigWindowMinimized();
    // The title bar's close button: the shell closes to the tray or quits.
    void sigCloseWindow();
    void sigLoginRequested();

public Q_SLOTS:
    void onRemindLoginTimeout();
    void onConfirmShowLoginDialog();
    void onLoginSuccess(const QString& uniqueId, const QString& source);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool isMoveResizeBlocked() const override;

private:
    void onGlobalMessageWindowClosing(int frameType);
    // The title bar's "upgrade ready" button: the prepared version's prompt
    // with its change log; only its confirm button installs.
    void showUpgradePrompt(const QString& clickSource, const QString& version);
    void clearPendingLogin();
    void startRemindLoginTimer();
    void showLoginReminder();
    bool isShownOnScreen() const;
    int loginIdentityState() const;

    std::unique_ptr<HomePageAssembler> assembler_;
    HomePageTitle* titleBar_ = nullptr;
    HomePageContent* content_ = nullptr;
    QPointer<HomeAccountView> accountView_;
    QPointer<ui_kit::GlobalMessageFrame> messageWindow_;
    QPointer<QTimer> remindTimer_;
    QString pendingLoginId_;
    std::function<void()> pendingLoginSuccess_;
    std::function<void()> pendingLoginCancel_;
    std::mutex pendingShowTasksMutex_;
    std::vector<std::function<void()>> pendingShowTasks_;
};

}  // namespace client_ui::home
