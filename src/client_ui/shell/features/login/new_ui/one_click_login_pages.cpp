/*
 * Builds the one-click sign-in page that two products share and tracks its loading state. A token
 * and mobile number are set first; a click then emits the token together with the state of the
 * agreement box, and the page waits for startLoading and stopLoading to be called from outside.
 * The two subclasses differ only in the factory they pass for the main button. One counter,
 * loadingGeneration_, ties each timeout to the loading state that started it.
 */
#include "client_ui/shell/features/login/new_ui/one_click_login_pages.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "client_ui/shell/features/login/new_ui/agreement_widgets.h"
#include "client_ui/shell/features/login/new_ui/login_submit_button.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::login {
namespace {
int gLoadingTimeoutMs = 5000;
constexpr int kMaskFrom = 3;
constexpr int kMaskLength = 6;
}  // namespace

// An 11-character 13812345678 is shown as 138******78. QString::replace stops at the end of the
// text, so the 7-character 1234567 loses its last four and becomes 123******, nine characters
// long. Shorter texts, the empty one included, come back as they are.
QString maskedMobile(const QString& mobile) {
    if (mobile.size() < 7) return mobile;
    QString masked = mobile;
    masked.replace(kMaskFrom, kMaskLength, QStringLiteral("******"));
    return masked;
}

// Both pages read this one value, and only when startLoading runs, so a timer already waiting
// keeps its old length.
void OneClickLoginPage::setLoadingTimeoutForTesting(int ms) { gLoadingTimeoutMs = ms; }

OneClickLoginPage::OneClickLoginPage(LoginSubmitButton* (*makeButton)(QWidget*), QWidget* parent)
    : QWidget(parent),
      accountLabel_(new ui_kit::ThemedLabel(this)),
      loginButton_(makeButton(this)),
      otherLoginButton_(mainline::createOtherLoginButton(this)),
      checkButton_(mainline::createAgreementCheckButton(this)),
      agreementLabel_(mainline::createAgreementLabel(this)) {
    setFixedSize(680, 330);
    // Qt paints no style sheet background for a plain QWidget subclass without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    ui_kit::applyLabelTextStyle(accountLabel_, client::theme::kTextBlackAlpha255, 14, 400);
    accountLabel_->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    column->addSpacing(42);
    column->addWidget(accountLabel_);
    column->addSpacing(30);
    column->addWidget(loginButton_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(otherLoginButton_, 0, Qt::AlignHCenter);
    column->addSpacing(68);
    auto* agreementRow = new QHBoxLayout();
    agreementRow->setContentsMargins(0, 0, 0, 0);
    agreementRow->setSpacing(4);
    agreementRow->addStretch();
    auto* tickColumn = new QVBoxLayout();
    tickColumn->setContentsMargins(0, 0, 0, 0);
    tickColumn->addSpacing(2);
    tickColumn->addWidget(checkButton_);
    tickColumn->addStretch();
    agreementRow->addLayout(tickColumn);
    auto* textColumn = new QVBoxLayout();
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    textColumn->addWidget(agreementLabel_);
    textColumn->addStretch();
    agreementRow->addLayout(textColumn);
    agreementRow->addStretch();
    column->addLayout(agreementRow);
    column->addStretch();

    connect(loginButton_, &QPushButton::clicked, this, &OneClickLoginPage::onLoginBtnClicked);
    connect(otherLoginButton_, &ui_kit::SvgPushButton::btnClicked, this,
            &OneClickLoginPage::sigSwitchToPoBoNormalLogin);
    connect(agreementLabel_, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
}

// Must come before the first click, as token_ starts out empty and onLoginBtnClicked emits
// whatever it holds.
void OneClickLoginPage::setTokenLoginContext(const QString& token, const QString& mobile) {
    token_ = token;
    mobile_ = mobile;
    accountLabel_->setPlainText(maskedMobile(mobile));
}

void OneClickLoginPage::startLoading() {
    loginButton_->setButtonEnabled(false);
    loginButton_->startLoading();
    // Only the newest loading state may end itself: an earlier state's
    // timer firing later would otherwise cut a second sign-in short.
    const int generation = ++loadingGeneration_;
    // A start at 0 s takes generation 1, stopLoading makes it 2 and a new start at 3 s takes 3:
    // the first timer fires at 5 s, sees 1 against 3 and returns, and the second ends its own
    // state at 8 s. With the page as context object, the timer is dropped if the page is destroyed
    // first.
    QTimer::singleShot(gLoadingTimeoutMs, this, [this, generation] {
        if (generation != loadingGeneration_) return;
        loginButton_->setButtonEnabled(true);
        loginButton_->stopLoading();
    });
}

void OneClickLoginPage::stopLoading() {
    // Outdates the pending timer, so that it cannot end a loading state started after this call.
    ++loadingGeneration_;
    loginButton_->setButtonEnabled(true);
    loginButton_->stopLoading();
}

void OneClickLoginPage::checkUserAgreement() { checkButton_->setChecked(true); }

void OneClickLoginPage::onLoginBtnClicked() {
    // One sign-in at a time: a click that reaches the page while the
    // button turns would submit the same token twice.
    if (loginButton_->isLoading()) return;
    Q_EMIT sigOneKeyLogin(token_, checkButton_->isChecked());
}

PoBoOneClickLoginPage::PoBoOneClickLoginPage(QWidget* parent)
    : OneClickLoginPage(&mainline::createPoboOneKeyLoginButton, parent) {}

ZoAcceleratorLoginPage::ZoAcceleratorLoginPage(QWidget* parent)
    : OneClickLoginPage(&mainline::createZoOneKeyLoginButton, parent) {}

}  // namespace client_ui::login
