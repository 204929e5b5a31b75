#pragma once

// The phone and QR-code page of the login window. The left half signs in by
// scanning a QR code with a phone; the right half by phone number and SMS
// code, with the remembered-number menu, the area-code button and the
// agreement box. The page decides nothing: it reports the user's requests
// as signals and the login window drives it back. GUI thread only.

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include "client_ui/shell/features/login/new_ui/login_types.h"

class QLineEdit;
class QTimer;
struct LoginQrCodeDisplay;

namespace ui_kit {
class HtmlLabel;
class IconTextCheckButton;
class MediaLabel;
class SpinIconWidget;
class SvgLabel;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
class TransparentTextButton;
}  // namespace ui_kit

namespace client_ui::login {

class AreaCodeButton;

class NormalLoginWindow : public QWidget {
    Q_OBJECT
public:
    NormalLoginWindow(const QStringList& history, UserLoginType initialType, QWidget* parent = nullptr);

    // Driven by the login window.
    void setCountryCode(const QString& code);
    void checkUserAgreement();
    void focusPhoneEdit();
    void startSmsCountdown();
    void setLoginButtonEnabled(bool enabled);
    void disableLoginButton();
    void enableLoginButton();
    void showQrCodeState(const LoginQrCodeDisplay& display);
    void setHistoryButtonVisible(bool visible);
    void showQrCodeExpired();

    // The QR area: 0 loading, 1 ready, 2 scanned, 3 failed, 4 expired.
    void setQrCodeState(int state, const QString& url);
    int qrCodeState() const { return qrState_; }
    const QStringList& history() const { return history_; }

    // Named children, for the window and its tests.
    AreaCodeButton* areaCodeButton() const { return areaCodeButton_; }
    QLineEdit* phoneNumberEdit() const { return phoneNumberEdit_; }
    QLineEdit* smsCodeNumberEdit() const { return smsCodeNumberEdit_; }
    ui_kit::TransparentTextButton* sendSmsCodeButton() const { return sendSmsCodeBtn_; }
    ui_kit::TextPushButton* loginButton() const { return loginBtn_; }
    ui_kit::SvgPushButton* clearPhoneButton() const { return clearPhoneNumber_; }
    ui_kit::SvgPushButton* historyButton() const { return historyPhoneNumber_; }
    ui_kit::SvgPushButton* returnButton() const { return returnPreviousLoginBtn_; }
    ui_kit::IconTextCheckButton* agreementCheckButton() const { return userAgreeCheckBtn_; }
    ui_kit::MediaLabel* qrCodeLabel() const { return qrCodeLabl_; }
    ui_kit::ThemedLabel* qrStateLabel() const { return errorLabel_; }
    ui_kit::TransparentTextButton* qrRetryButton() const { return errorRetryBtn_; }
    QWidget* smsLoginWidget() const { return smsLoginWidget_; }

    // The resend countdown's tick (tests shorten it).
    static void setCountdownIntervalForTesting(int ms);

Q_SIGNALS:
    void sendAreaCodeBtnClicked();
    void sendReturnOriginalLogin();
    void sendSmsCodeChanged(QString code);
    void sendSmsCodeRequested(QString country_code, QString phone_number, bool user_agreement_accepted);
    void sendSmsLoginRequested(QString country_code, QString phone_number, QString verification_code,
                               bool user_agreement_accepted);
    void sendDeletePhone(QString phone_number);
    void sendRefreshQrCode();

public Q_SLOTS:
    void onLineEditTextChanged(const QString& text);
    void onLineEditPressed();
    void onHistoryMenuClicked();
    void onSendVerficationCodeClicked();
    void onSendSmsTimeOut();
    void onMenuItemClicked(const QString& phone_number);
    void onDeleteBtnClicked(const QString& phone_number);
    void onHistoryMenuClosed();
    void validateSmsCode();
    void onRefreshQrCode();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildForm();
    void setupDigitInput(QLineEdit* edit, const QString& placeholder);
    void setupReturnButton(UserLoginType initialType);
    void setupDividerPixmap();
    void fitPlaceholders();
    void showQrImage(const QString& url);

    QStringList history_;
    QTimer* countdown_ = nullptr;
    int countdownValue_ = 59;
    int qrState_ = -1;
    QPixmap divider_;

    ui_kit::ThemedLabel* scanLabelTitle_;
    ui_kit::ThemedLabel* codeLoginTitle_;
    QWidget* qrCodeWidget_;
    ui_kit::MediaLabel* qrCodeLabl_;
    ui_kit::SpinIconWidget* loadingIcon_;
    ui_kit::SvgLabel* errorIcon_;
    ui_kit::ThemedLabel* errorLabel_;
    ui_kit::ThemedLabel* errorLabel2_;
    ui_kit::TransparentTextButton* errorRetryBtn_;
    ui_kit::HtmlLabel* scanLabelTips_;
    QWidget* smsLoginWidget_;
    AreaCodeButton* areaCodeButton_;
    QLineEdit* phoneNumberEdit_;
    ui_kit::SvgPushButton* clearPhoneNumber_;
    ui_kit::SvgPushButton* historyPhoneNumber_;
    ui_kit::SvgLabel* horLineLabelPhone_;
    QLineEdit* smsCodeNumberEdit_;
    ui_kit::SvgLabel* verLineLabelCode_;
    ui_kit::TransparentTextButton* sendSmsCodeBtn_;
    ui_kit::SvgLabel* horLineLabelCode_;
    ui_kit::TextPushButton* loginBtn_;
    ui_kit::SvgPushButton* returnPreviousLoginBtn_;
    ui_kit::IconTextCheckButton* userAgreeCheckBtn_;
    ui_kit::HtmlLabel* userAgrmentLabel_;
};

}  // namespace client_ui::login
