#pragma once

// The client's sign-in window: it hosts the phone/QR-code page and the two
// one-click pages in a stack, opens the country picker, the agreement box,
// error boxes and toasts over itself, and implements the login presenter's
// window interface. It owns the presenter. A finished sign-in is reported
// by sendLoginSuccess with the unique id and source it was created with.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "client_core/login/presenter/login_window.h"
#include "client_ui/shell/features/login/new_ui/login_types.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

class LoginPresenter;
class QStackedWidget;

namespace ui_kit {
class BrandLogo;
class GlobalMessageFrame;
class SvgLabel;
class SvgPushButton;
class ThemedLabel;
class ToastWidget;
}  // namespace ui_kit

namespace client_ui::login {

class NormalLoginWindow;
class PoBoOneClickLoginPage;
class SearchCountryWidget;
class ZoAcceleratorLoginPage;

class NewLoginMainWindow : public ui_kit::MessageContentWidget, public ILoginWindow {
    Q_OBJECT
public:
    NewLoginMainWindow(UserLoginType type, const QString& unique_id, const QString& source, QWidget* parent = nullptr);
    ~NewLoginMainWindow() override;

    void setPresenter(std::unique_ptr<LoginPresenter> presenter);
    LoginPresenter* presenter() const { return presenter_.get(); }
    void updateTokenLoginContext(UserLoginType type, const QString& token, const QString& mobile);
    QStringList phoneHistory() const;
    void closeMessageFrame();
    void showLoginPage(UserLoginType type);

    // ui_kit::MessageContentWidget
    QRect dragArea() const override;
    QPoint centeredPositionIn(int width, int height) const override;

    // ILoginWindow
    void showUserAgreementDialog() override;
    void acceptAgreementOnPhonePage() override;
    void acceptAgreementOnPoboPage() override;
    void acceptAgreementOnZoPage() override;
    void showInvalidPhoneHint() override;
    void onSmsCodeRequested() override;
    void setLoginButtonEnabled(bool enabled) override;
    void disableLoginButton() override;
    void showSmsRequestMismatch() override;
    void showResponseError(const LoginResponseDisplay& response) override;
    void showQrCode(const LoginQrCodeDisplay& display) override;
    void showPhoneLoginPage() override;
    void onPoboLoginStarted() override;
    void onZoLoginStarted() override;
    void onSmsLoginFailed(const shared::misc::user_login::UserLoginInfo& info) override;
    void onQrLoginFailed(const shared::misc::user_login::UserLoginInfo& info) override;
    void onPoboLoginResult(bool success) override;
    void onZoLoginResult(bool success) override;
    void onLoginSucceeded(const shared::misc::user_login::UserLoginInfo& info) override;

    // The text of a failed response's error box.
    static QString loginErrorText(const LoginResponseDisplay& response);

    // For tests and the shell.
    NormalLoginWindow* normalLoginPage() const { return normalPage_; }
    PoBoOneClickLoginPage* poboLoginPage() const { return poboPage_; }
    ZoAcceleratorLoginPage* zoLoginPage() const { return zoPage_; }
    SearchCountryWidget* countryPicker() const;
    ui_kit::GlobalMessageFrame* messageFrame() const;
    ui_kit::ToastWidget* toast() const;
    QStackedWidget* stackedWidget() const { return stackedWidget_; }
    ui_kit::SvgPushButton* closeButton() const { return closeBtn_; }

Q_SIGNALS:
    void sendLoginSuccess(QString unique_id, QString source);
    void sigWindowMoved();

public Q_SLOTS:
    void onAreaCodeBtnClicked();
    void onCountrySelected(const QString& country_code);
    void onBackBtnClicked();
    void onCountryClosed();
    void onMaskViewVisible(bool visible);
    void onSwitchToPoBoNormalLogin();
    void onOneKeyLogin(const QString& token, bool user_agreement_accepted);
    void onSwitchToZoNormalLogin();
    void onZoOneKeyLogin(const QString& token, bool user_agreement_accepted);
    void onAgreeUserAgreement();
    void onEnterKeyPressed(int param);
    void onReturnPreviousLoginPage();
    void onErrorBoxClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void buildForm();
    void connectNormalPage();
    void showMessageFrame(ui_kit::MessageContentWidget* content, bool enterConfirms, int enterCode);
    void showOneClickErrorToastLater();

    // Process-wide operations on the most recently built login window.
    friend void showLoginToast(int kind, const QString& text);
    friend void showLoginErrorDialog(const QString& text, std::function<void()> onClosed);
    friend void showUserAgreementBox();

    const UserLoginType initialType_;
    const QString uniqueId_;
    const QString source_;
    ui_kit::BrandLogo* loginLogoLabel_ = nullptr;
    ui_kit::ThemedLabel* infoMessageLabel_ = nullptr;
    ui_kit::SvgPushButton* closeBtn_ = nullptr;
    QStackedWidget* stackedWidget_ = nullptr;
    NormalLoginWindow* normalPage_ = nullptr;
    PoBoOneClickLoginPage* poboPage_ = nullptr;
    ZoAcceleratorLoginPage* zoPage_ = nullptr;
    QPointer<SearchCountryWidget> countryPicker_;
    std::unique_ptr<LoginPresenter> presenter_;
    QPixmap background_;
    bool roundedFrames_ = false;
    QPointer<ui_kit::ToastWidget> toast_;
    QPointer<ui_kit::GlobalMessageFrame> messageFrame_;
    std::function<void()> pendingErrorBoxCallback_;
};

// The toast, error box and agreement box of the current login window; each
// logs one warning per process and shows nothing while no window exists.
void showLoginToast(int kind, const QString& text);
void showLoginErrorDialog(const QString& text, std::function<void()> onClosed);
void showUserAgreementBox();

}  // namespace client_ui::login
