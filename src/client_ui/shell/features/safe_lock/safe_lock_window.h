#pragma once

// The window that covers the client while the client lock is in force: a
// locked page (lock picture, title, account, unlock-now button) and an
// unlock page (the security password or an SMS verification code). It is
// the lock presenter's view; every decision about credentials is the
// presenter's. The window never closes itself: it asks its owner with
// sigCloseWindow, and a close request from the desktop is refused.
//
// Threading: GUI thread only.

#include "client_core/safe_lock/presenter/safe_lock_views.h"

#include <QPixmap>
#include <QPointer>
#include <memory>

#include "client_ui/uikit/widgets/windows/basic_main_window.h"

class QFrame;
class QLineEdit;
class QParallelAnimationGroup;
class QTimer;

namespace client_core::safe_lock {
class SafeLockPresenter;
}
namespace ui_kit {
class BrandLogo;
class GlobalMessageFrame;
class MediaLabel;
class SvgLabel;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
class ToastWidget;
class TransparentTextButton;
}  // namespace ui_kit

namespace client_ui::safe_lock {

class SafeLockWindow : public ui_kit::BasicMainWindow, public client_core::safe_lock::ISafeLockView {
    Q_OBJECT
public:
    SafeLockWindow(std::shared_ptr<client_core::safe_lock::SafeLockPresenter> presenter, bool remoteAssistTrigger,
                   QWidget* parent = nullptr);
    ~SafeLockWindow() override;

    // On sign-out: closes an open error box and asks the owner to close.
    void closeWindow();
    bool disconnectRequested() const { return disconnectRequested_; }

    // ISafeLockView
    void unlockWithoutCredential() override;
    void showCredentialEntry() override;
    void onUnlockSucceeded(int method) override;
    void showUnlockError(const client_core::safe_lock::SafeLockErrorInfo& error) override;
    void onVerifyCodeSent() override;
    void showUnlockMode(const client_core::safe_lock::SafeLockModeState& state) override;

    // Named children, for the tests.
    QWidget* displayContainer() const { return displayContainer_; }
    QWidget* inputContainer() const { return inputContainer_; }
    ui_kit::TextPushButton* unlockNowButton() const { return unlockNowBtn_; }
    ui_kit::TextPushButton* confirmButton() const { return confirmUnlockBtn_; }
    QLineEdit* passwordEdit() const { return passwordEdit_; }
    QLineEdit* verifyCodeEdit() const { return verifyCodeEdit_; }
    ui_kit::TransparentTextButton* getVerifyCodeButton() const { return getVerifyCodeBtn_; }
    ui_kit::ThemedLabel* forgotPasswordLabel() const { return forgotPasswordLabel_; }
    QWidget* forgotPasswordUnderline() const { return linkUnderline_; }
    ui_kit::SvgPushButton* passwordToggleButton() const { return passwordToggle_; }
    ui_kit::SvgPushButton* minimizeButton() const { return btnMin_; }
    ui_kit::SvgPushButton* hideButton() const { return btnClose_; }
    ui_kit::GlobalMessageFrame* errorFrame() const;
    ui_kit::ToastWidget* toast() const;

    // The countdown's tick (tests shorten it).
    static void setCountdownIntervalForTesting(int ms);

Q_SIGNALS:
    void sigCloseWindow();
    // The shell's minimise and hide of the client, asked from the title bar.
    void sigMinimizeRequested();
    void sigHideRequested();

public Q_SLOTS:
    void onUnlockNowClicked();
    void onConfirmUnlockClicked();
    void onAnimationStep1Finished();
    void onPasswordToggle();
    void onForgotPasswordClicked();
    void onGetVerifyCodeClicked();
    void onCountdownTick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void onSizeRefreshed() override;

private:
    void buildForm();
    void reloadImages();
    void relayout();
    void showErrorBox(const QString& text);
    void closeErrorFrame();
    void startCountdown();
    void resetCountdown();
    void setLinkState(int colorToken, bool underline);

    std::shared_ptr<client_core::safe_lock::SafeLockPresenter> presenter_;
    bool remoteAssistTrigger_;
    bool disconnectRequested_ = false;
    bool closeAllowed_ = false;
    QPixmap lockedBackground_;
    QPixmap unlockBackground_;
    QPointer<ui_kit::GlobalMessageFrame> errorFrame_;
    QPointer<ui_kit::ToastWidget> toast_;
    // Each group deletes itself when it stops.
    QPointer<QParallelAnimationGroup> step1_;
    QPointer<QParallelAnimationGroup> step2_;
    QTimer* countdown_ = nullptr;
    int remainingSeconds_ = 0;
    QPoint dragOffset_;
    bool dragging_ = false;
    // The X window carries a picture of the window until it is painted.
    bool paintedBackground_ = false;

    QWidget* whiteBox_ = nullptr;
    ui_kit::BrandLogo* logoLabel_ = nullptr;
    QWidget* displayContainer_ = nullptr;
    ui_kit::MediaLabel* lockIcon_ = nullptr;
    ui_kit::ThemedLabel* lockedTitle_ = nullptr;
    ui_kit::ThemedLabel* lockedDesc_ = nullptr;
    ui_kit::MediaLabel* remoteAssistLockIcon_ = nullptr;
    ui_kit::ThemedLabel* phoneLabelDisplay_ = nullptr;
    ui_kit::TextPushButton* unlockNowBtn_ = nullptr;
    QWidget* inputContainer_ = nullptr;
    ui_kit::ThemedLabel* lockedTitleSmall_ = nullptr;
    ui_kit::ThemedLabel* lockedDescSmall_ = nullptr;
    ui_kit::ThemedLabel* phoneLabelInput_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    ui_kit::SvgPushButton* passwordToggle_ = nullptr;
    ui_kit::SvgLabel* horLineLabel_ = nullptr;
    QLineEdit* verifyCodeEdit_ = nullptr;
    QFrame* verifySeparatorLine_ = nullptr;
    ui_kit::TransparentTextButton* getVerifyCodeBtn_ = nullptr;
    ui_kit::TextPushButton* confirmUnlockBtn_ = nullptr;
    ui_kit::ThemedLabel* forgotPasswordLabel_ = nullptr;
    QWidget* linkUnderline_ = nullptr;
    ui_kit::SvgPushButton* btnClose_ = nullptr;
    ui_kit::SvgPushButton* btnMin_ = nullptr;
    ui_kit::MediaLabel* lockIconSmall_ = nullptr;
};

}  // namespace client_ui::safe_lock
