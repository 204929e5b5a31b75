#pragma once

// The two one-click pages of the login window: a user signed in to one of
// the maker's other products signs in here with that product's account
// token. Both show the account's mobile number partly masked, the one-click
// button, the other-login button and the agreement row; they only emit
// signals, the login window drives them back. GUI thread only.

#include <QString>
#include <QWidget>

namespace ui_kit {
class HtmlLabel;
class IconTextCheckButton;
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::login {

class LoginSubmitButton;

// The mobile number as the pages show it: numbers of 7 characters or more
// get the 6 characters from index 3 replaced by "******".
QString maskedMobile(const QString& mobile);

class OneClickLoginPage : public QWidget {
    Q_OBJECT
public:
    void setTokenLoginContext(const QString& token, const QString& mobile);
    // The button turns and is disabled until stopLoading or, without an
    // answer, 5 seconds later.
    void startLoading();
    void stopLoading();
    void checkUserAgreement();

    ui_kit::ThemedLabel* accountLabel() const { return accountLabel_; }
    LoginSubmitButton* loginButton() const { return loginButton_; }
    ui_kit::SvgPushButton* otherLoginButton() const { return otherLoginButton_; }
    ui_kit::IconTextCheckButton* agreementCheckButton() const { return checkButton_; }

    // How long a loading state lasts without an answer.
    static void setLoadingTimeoutForTesting(int ms);

Q_SIGNALS:
    void sigOneKeyLogin(QString token, bool user_agreement_accepted);
    void sigSwitchToPoBoNormalLogin();
    void sigMaskViewVisible(bool visible);

public Q_SLOTS:
    void onLoginBtnClicked();

protected:
    OneClickLoginPage(LoginSubmitButton* (*makeButton)(QWidget*), QWidget* parent);

private:
    QString token_;
    QString mobile_;
    ui_kit::ThemedLabel* accountLabel_;
    LoginSubmitButton* loginButton_;
    ui_kit::SvgPushButton* otherLoginButton_;
    ui_kit::IconTextCheckButton* checkButton_;
    ui_kit::HtmlLabel* agreementLabel_;
    int loadingGeneration_ = 0;
};

class PoBoOneClickLoginPage : public OneClickLoginPage {
    Q_OBJECT
public:
    explicit PoBoOneClickLoginPage(QWidget* parent = nullptr);
};

class ZoAcceleratorLoginPage : public OneClickLoginPage {
    Q_OBJECT
public:
    explicit ZoAcceleratorLoginPage(QWidget* parent = nullptr);
};

}  // namespace client_ui::login
