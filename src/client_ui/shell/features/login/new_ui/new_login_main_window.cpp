// The presenter's headers use "emit" as a name, which Qt's keyword macro
// would erase: they come before every Qt header.
#include "client_core/login/presenter/login_presenter.h"
#include "client_ui/shell/features/login/new_ui/new_login_main_window.h"

#include <QDate>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/new_ui/login_resources.h"
#include "client_ui/shell/features/login/new_ui/normal_login_window.h"
#include "client_ui/shell/features/login/new_ui/one_click_login_pages.h"
#include "client_ui/shell/features/login/new_ui/user_agree_message_box.h"
#include "client_ui/shell/features/login/search_country/search_country_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/brand_logo.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "utils/log/log_line.h"

namespace client_ui::login {
namespace {

constexpr const char* kTag = "Client.Login";
// The window is larger than the box the user sees: kVisibleBox leaves 64 px left and right (808 -
// 64 - 680 = 64), 32 px on top and 96 px below (608 - 32 - 480). Child geometry in this class is
// in window coordinates, so it includes that offset. A change to either constant has to be carried
// into the literals in buildForm() and dragArea().
const QSize kWindowSize(808, 608);
const QRect kVisibleBox(64, 32, 680, 480);
// Both codes are handed to the message frame as its Enter code. onEnterKeyPressed() acts on 1
// alone, so a frame set up with 2 confirms nothing when Enter is pressed.
constexpr int kEnterClosesOnly = 2;
constexpr int kEnterConfirmsAgreement = 1;

// Holds the window that the free functions at the end talk to. The QPointer turns null by itself
// when that window is destroyed, so those functions test it on each call instead of keeping a
// copy.
QPointer<NewLoginMainWindow>& currentWindow() {
    static QPointer<NewLoginMainWindow> window;
    return window;
}

// One warning per kind and process: a window that is gone stays gone, and
// repeating the line for every later request would say nothing new.
void warnOnce(bool& warned, const char* line) {
    // The flag is a static inside each calling function, so a toast warning does not silence the
    // one for error dialogs.
    if (warned) return;
    warned = true;
    ORVO_LOG_WARN(kTag) << line;
}

// The year is read when the constructor calls this, so a window left open over New Year keeps the
// old one.
QString footerText() {
    return QStringLiteral("Copyright © 2016-%1 Hollin. All Rights Reserved.")
        .arg(QString::number(QDate::currentDate().year()));
}

}  // namespace

// Builds the empty frame only. No login page exists until setPresenter() supplies a presenter.
NewLoginMainWindow::NewLoginMainWindow(UserLoginType type, const QString& unique_id, const QString& source,
                                       QWidget* parent)
    : ui_kit::MessageContentWidget(kWindowSize, parent), initialType_(type), uniqueId_(unique_id), source_(source) {
    // Has to run before the ":/login/..." picture is loaded below, as a Qt resource path resolves
    // only once its resource is registered.
    registerLoginResources();
    // Creates closeBtn_ and infoMessageLabel_, which the lines below dereference without a check.
    buildForm();
    // The newest window takes over: from here on toasts and dialogs go to it, even if an older one
    // is still alive.
    currentWindow() = this;
    setFixedSize(kWindowSize);
    setObjectName(QStringLiteral("LoginMainWindow"));
    setWindowTitle(::ui_text::kKerrowin);
    closeBtn_->setIconPrefix(QStringLiteral("device/devicelist/add_dev_close"));
    infoMessageLabel_->setPlainText(footerText());
    roundedFrames_ = false;  // square window frames on Linux
    const double ratio = ui_kit::devicePixelRatioOf(this, true);
    // Scaled once here to device pixels, so that painting need not shrink the large picture each
    // time. At a ratio of 1.5 the 808 x 608 window gets a 1212 x 912 pixmap, and setting the same
    // ratio on it keeps its logical size at 808 x 608.
    background_ = QPixmap(roundedFrames_ ? QStringLiteral(":/login/new_login_bk@4x.png")
                                         : QStringLiteral(":/login/new_login_bk_win10@4x.png"))
                      .scaled(kWindowSize * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    background_.setDevicePixelRatio(ratio);
    connect(closeBtn_, &ui_kit::SvgPushButton::btnClicked, this, &NewLoginMainWindow::sigCloseWindow);
}

NewLoginMainWindow::~NewLoginMainWindow() {
    // The presenter calls back into this window while it unsubscribes.
    presenter_.reset();
    if (messageFrame_) messageFrame_->deleteLater();
}

void NewLoginMainWindow::buildForm() {
    loginLogoLabel_ = new ui_kit::BrandLogo(40, 20, this);
    loginLogoLabel_->setObjectName(QStringLiteral("loginLogoLabel"));
    // Centred where the logo's box (292, 44, 224 x 96) is.
    const int logoWidth = loginLogoLabel_->naturalWidth();
    // The midpoint stays at x = 404, half the window width, whatever the logo's width. A width of
    // 100 gives x = 292 + 62 = 354; a width above 224 makes the offset negative and spreads evenly
    // to both sides.
    loginLogoLabel_->setGeometry(292 + (224 - logoWidth) / 2, 44, logoWidth, 96);
    infoMessageLabel_ = new ui_kit::ThemedLabel(this);
    infoMessageLabel_->setObjectName(QStringLiteral("infoMessageLabel"));
    infoMessageLabel_->setGeometry(204, 472, 400, 18);
    ui_kit::applyLabelTextStyle(infoMessageLabel_, client::theme::kTextBlackAlpha89, 12, 400);
    infoMessageLabel_->setAlignment(Qt::AlignCenter);
    closeBtn_ = new ui_kit::SvgPushButton(this);
    closeBtn_->setObjectName(QStringLiteral("closeBtn"));
    closeBtn_->setGeometry(706, 38, 32, 32);
    closeBtn_->setStyleSheet(QString());
    stackedWidget_ = new QStackedWidget(this);
    stackedWidget_->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget_->setGeometry(64, 140, 680, 330);
    // QStackedWidget makes the first widget added the current one, so the empty "page" is what
    // shows until showLoginPage() runs. Login pages therefore start at index 2, but they are
    // selected by pointer, not by index.
    for (const char* name : {"page", "page_2"}) {
        auto* placeholder = new QWidget(stackedWidget_);
        placeholder->setObjectName(QLatin1String(name));
        stackedWidget_->addWidget(placeholder);
    }
}

void NewLoginMainWindow::setPresenter(std::unique_ptr<LoginPresenter> presenter) {
    // The separate reset matters: moving straight into presenter_ would install the new presenter
    // before the old one is destroyed, and callbacks from the old one's teardown would then reach
    // the new one. This way they find presenter_ null.
    presenter_.reset();
    presenter_ = std::move(presenter);
    if (!presenter_) return;
    // Needs presenter_ already in place, because building the SMS page reads the phone history
    // from it.
    showLoginPage(initialType_);
    presenter_->reportLoginPageShown();
}

void NewLoginMainWindow::updateTokenLoginContext(UserLoginType type, const QString& token, const QString& mobile) {
    // Logs only whether a mobile number is present; neither the number nor the token is written.
    ORVO_LOG_INFO(kTag) << "token_login_context updated login_type=" << static_cast<int>(type)
                        << " has_mobile=" << (mobile.isEmpty() ? 0 : 1);
    // The context goes to a page that has already been built and whose type matches. It is not
    // stored here, so a call made before showLoginPage() has created the page has no effect.
    if (type == kZoOneClickLogin && zoPage_) zoPage_->setTokenLoginContext(token, mobile);
    if (type == kPoBoOneClickLogin && poboPage_) poboPage_->setTokenLoginContext(token, mobile);
}

// Keeps the presenter's order; without a presenter the list is empty.
QStringList NewLoginMainWindow::phoneHistory() const {
    QStringList history;
    if (!presenter_) return history;
    for (const std::wstring& entry : presenter_->recentPhones()) history.append(QString::fromStdWString(entry));
    return history;
}

// Pages are created on first use and then reused, so each one's signals are connected once and it
// keeps its widget state when the user switches away and back.
void NewLoginMainWindow::showLoginPage(UserLoginType type) {
    QWidget* page = nullptr;
    switch (type) {
        case kZoOneClickLogin:
            if (!zoPage_) {
                zoPage_ = new ZoAcceleratorLoginPage(this);
                // The signal belongs to the shared OneClickLoginPage base, so it has the same name
                // on both one-click pages. The slot is what tells them apart: here it leads to
                // openPhoneLoginPage(), on the other page to switchToPhoneLoginFromPobo().
                connect(zoPage_, &OneClickLoginPage::sigSwitchToPoBoNormalLogin, this,
                        &NewLoginMainWindow::onSwitchToZoNormalLogin);
                connect(zoPage_, &OneClickLoginPage::sigMaskViewVisible, this, &NewLoginMainWindow::onMaskViewVisible);
                connect(zoPage_, &OneClickLoginPage::sigOneKeyLogin, this, &NewLoginMainWindow::onZoOneKeyLogin);
                stackedWidget_->addWidget(zoPage_);
            }
            page = zoPage_;
            break;
        case kPoBoOneClickLogin:
            if (!poboPage_) {
                poboPage_ = new PoBoOneClickLoginPage(this);
                connect(poboPage_, &OneClickLoginPage::sigSwitchToPoBoNormalLogin, this,
                        &NewLoginMainWindow::onSwitchToPoBoNormalLogin);
                connect(poboPage_, &OneClickLoginPage::sigMaskViewVisible, this,
                        &NewLoginMainWindow::onMaskViewVisible);
                connect(poboPage_, &OneClickLoginPage::sigOneKeyLogin, this, &NewLoginMainWindow::onOneKeyLogin);
                stackedWidget_->addWidget(poboPage_);
            }
            page = poboPage_;
            break;
        case kSmsQrLogin:
            if (!normalPage_) {
                // The history is a snapshot taken at creation; showing the page again does not
                // read it anew.
                normalPage_ = new NormalLoginWindow(phoneHistory(), initialType_, this);
                connectNormalPage();
                stackedWidget_->addWidget(normalPage_);
            }
            page = normalPage_;
            break;
        // An unknown type returns before the switch of page, so whatever was showing stays.
        default:
            ORVO_LOG_INFO(kTag) << "unknown login type, do nothing. Type: " << static_cast<int>(type);
            return;
    }
    stackedWidget_->setCurrentWidget(page);
}

// Call once per page: a second call would double the connections and send each request twice. The
// lambdas test presenter_ when the signal arrives, not when they are connected, so the page
// outlives a presenter that is replaced or removed.
void NewLoginMainWindow::connectNormalPage() {
    connect(normalPage_, &NormalLoginWindow::sendAreaCodeBtnClicked, this, &NewLoginMainWindow::onAreaCodeBtnClicked);
    connect(normalPage_, &NormalLoginWindow::sendReturnOriginalLogin, this,
            &NewLoginMainWindow::onReturnPreviousLoginPage);
    connect(normalPage_, &NormalLoginWindow::sendSmsCodeChanged, this, [this](const QString& code) {
        if (presenter_) presenter_->onSmsCodeTextChanged(code.toStdString());
    });
    connect(normalPage_, &NormalLoginWindow::sendSmsCodeRequested, this,
            [this](const QString& country, const QString& phone, bool accepted) {
                if (presenter_) presenter_->requestSmsCode(country.toStdString(), phone.toStdString(), accepted);
            });
    connect(normalPage_, &NormalLoginWindow::sendSmsLoginRequested, this,
            [this](const QString& country, const QString& phone, const QString& code, bool accepted) {
                if (presenter_)
                    presenter_->submitSmsLogin(country.toStdString(), phone.toStdString(), code.toStdString(),
                                               accepted);
            });
    connect(normalPage_, &NormalLoginWindow::sendDeletePhone, this, [this](const QString& entry) {
        // Goes back to a wide string, the form in which recentPhones() delivered the entry.
        if (presenter_) presenter_->removeRecentPhone(entry.toStdWString());
    });
    connect(normalPage_, &NormalLoginWindow::sendRefreshQrCode, this, [this] {
        if (presenter_) presenter_->refreshQrCode();
    });
}

SearchCountryWidget* NewLoginMainWindow::countryPicker() const { return countryPicker_; }
ui_kit::GlobalMessageFrame* NewLoginMainWindow::messageFrame() const { return messageFrame_; }
ui_kit::ToastWidget* NewLoginMainWindow::toast() const { return toast_; }

// The top 32 px strip of kVisibleBox, in window coordinates.
QRect NewLoginMainWindow::dragArea() const { return QRect(64, 32, 680, 32); }

QPoint NewLoginMainWindow::centeredPositionIn(int width, int height) const {
    // Centres the visible box, not the whole window, then subtracts the box's offset to get the
    // window's position. In a 1920 x 1080 area: x = 620 - 64 = 556 and y = 300 - 32 = 268, which
    // puts the box itself at (620, 300). An area smaller than the box gives negative coordinates.
    return QPoint((width - kVisibleBox.width()) / 2 - kVisibleBox.x(),
                  (height - kVisibleBox.height()) / 2 - kVisibleBox.y());
}

// --- Slots ---

void NewLoginMainWindow::onAreaCodeBtnClicked() {
    if (!countryPicker_) {
        countryPicker_ = new SearchCountryWidget(this);
        connect(countryPicker_, &SearchCountryWidget::sendItemSelected, this, &NewLoginMainWindow::onCountrySelected);
        connect(countryPicker_, &SearchCountryWidget::sendBackBtnClicked, this, &NewLoginMainWindow::onBackBtnClicked);
        // Queued, so sigCloseWindow goes out after the picker has returned from its own click
        // handling. With a direct call, a listener that destroys this window would delete the
        // picker in the middle of its signal.
        connect(countryPicker_, &SearchCountryWidget::sendCloseBtnClicked, this, &NewLoginMainWindow::onCountryClosed,
                Qt::QueuedConnection);
    }
    countryPicker_->show();
    countryPicker_->move(kVisibleBox.topLeft());
    countryPicker_->raise();
    countryPicker_->activateWindow();
}

void NewLoginMainWindow::onCountrySelected(const QString& country_code) {
    if (countryPicker_) countryPicker_->close();
    // With the pointer cleared, the next click on the area code builds a new picker instead of
    // showing this one again.
    countryPicker_ = nullptr;
    if (normalPage_) normalPage_->setCountryCode(country_code);
}

void NewLoginMainWindow::onBackBtnClicked() {
    if (countryPicker_) countryPicker_->close();
    countryPicker_ = nullptr;
}

// The picker's close button asks for the whole login window to close, whereas its back button only
// dismisses the picker.
void NewLoginMainWindow::onCountryClosed() { Q_EMIT sigCloseWindow(); }

// The value goes out inverted: a visible mask emits false, a hidden one true.
void NewLoginMainWindow::onMaskViewVisible(bool visible) { Q_EMIT sigBlockMove(!visible); }

void NewLoginMainWindow::onSwitchToPoBoNormalLogin() {
    // No page changes here; the stack moves to the phone page when showPhoneLoginPage() is called.
    if (presenter_) presenter_->switchToPhoneLoginFromPobo();
}

void NewLoginMainWindow::onOneKeyLogin(const QString& token, bool user_agreement_accepted) {
    if (presenter_) presenter_->submitPoboTokenLogin(token.toStdString(), user_agreement_accepted);
}

void NewLoginMainWindow::onSwitchToZoNormalLogin() {
    if (presenter_) presenter_->openPhoneLoginPage();
}

void NewLoginMainWindow::onZoOneKeyLogin(const QString& token, bool user_agreement_accepted) {
    if (presenter_) presenter_->submitZoTokenLogin(token.toStdString(), user_agreement_accepted);
}

void NewLoginMainWindow::onAgreeUserAgreement() {
    // Reached in two ways, from the box's OK button and from the Enter key through
    // onEnterKeyPressed().
    if (presenter_) presenter_->confirmUserAgreement();
}

void NewLoginMainWindow::onEnterKeyPressed(int param) {
    if (param == kEnterConfirmsAgreement) onAgreeUserAgreement();
}

// Goes back to the type given at construction, not to the page shown last.
void NewLoginMainWindow::onReturnPreviousLoginPage() { showLoginPage(initialType_); }

void NewLoginMainWindow::onErrorBoxClosed() {
    // The callback is taken out and the member cleared before it runs, because it may open another
    // dialog that stores a callback of its own; clearing afterwards would wipe that one. The
    // explicit nullptr is needed since a moved-from std::function has an unspecified value.
    std::function<void()> callback = std::move(pendingErrorBoxCallback_);
    pendingErrorBoxCallback_ = nullptr;
    if (callback) callback();
}

// --- ILoginWindow ---

void NewLoginMainWindow::showUserAgreementDialog() { showUserAgreementBox(); }

void NewLoginMainWindow::acceptAgreementOnPhonePage() {
    // Does nothing if the page was never built; the other calls that forward to a page follow the
    // same rule.
    if (normalPage_) normalPage_->checkUserAgreement();
}

void NewLoginMainWindow::acceptAgreementOnPoboPage() {
    if (poboPage_) poboPage_->checkUserAgreement();
}

void NewLoginMainWindow::acceptAgreementOnZoPage() {
    if (zoPage_) zoPage_->checkUserAgreement();
}

void NewLoginMainWindow::showInvalidPhoneHint() {
    // The dialog opens in currentWindow(), which need not be this window and which keeps the
    // callback. This window may be gone by the time the box closes, so the lambda holds a QPointer
    // instead of a bare this.
    QPointer<NewLoginMainWindow> self(this);
    showLoginErrorDialog(::ui_text::kPleaseEnterAValidPhoneNumber, [self] {
        if (self && self->normalPage_) self->normalPage_->focusPhoneEdit();
    });
}

void NewLoginMainWindow::onSmsCodeRequested() {
    if (normalPage_) normalPage_->startSmsCountdown();
}

void NewLoginMainWindow::setLoginButtonEnabled(bool enabled) {
    if (normalPage_) normalPage_->setLoginButtonEnabled(enabled);
}

void NewLoginMainWindow::disableLoginButton() {
    if (normalPage_) normalPage_->disableLoginButton();
}

void NewLoginMainWindow::showSmsRequestMismatch() {
    QPointer<NewLoginMainWindow> self(this);
    // The login button comes back only when the user closes the dialog, together with the focus on
    // the phone field.
    showLoginErrorDialog(::ui_text::kPhoneNumberChangedPleaseRequestANew, [self] {
        if (!self || !self->normalPage_) return;
        self->normalPage_->focusPhoneEdit();
        self->normalPage_->enableLoginButton();
    });
}

void NewLoginMainWindow::showResponseError(const LoginResponseDisplay& response) {
    if (response.ok) return;
    showLoginErrorDialog(loginErrorText(response), nullptr);
}

QString NewLoginMainWindow::loginErrorText(const LoginResponseDisplay& response) {
    // A message from the response wins; the generic connection text with the code filled in is
    // used only when the message is empty.
    if (!response.message.empty()) return QString::fromStdWString(response.message);
    return ::ui_text::kConnectionErrorErrorCode1.arg(QString::fromStdWString(response.code));
}

void NewLoginMainWindow::showQrCode(const LoginQrCodeDisplay& display) {
    if (normalPage_) normalPage_->showQrCodeState(display);
}

void NewLoginMainWindow::showPhoneLoginPage() { showLoginPage(kSmsQrLogin); }

void NewLoginMainWindow::onPoboLoginStarted() {
    if (poboPage_) poboPage_->startLoading();
}

void NewLoginMainWindow::onZoLoginStarted() {
    if (zoPage_) zoPage_->startLoading();
}

void NewLoginMainWindow::onSmsLoginFailed(const shared::misc::user_login::UserLoginInfo&) {
    showLoginErrorDialog(::ui_text::kIncorrectVerificationCodePleaseTryAgain, nullptr);
    // Enabled straight after the dialog call, not in a close callback as in
    // showSmsRequestMismatch().
    if (normalPage_) normalPage_->enableLoginButton();
}

void NewLoginMainWindow::onQrLoginFailed(const shared::misc::user_login::UserLoginInfo&) {
    showLoginErrorDialog(::ui_text::kLoginFailedPleaseTryAgain, nullptr);
}

void NewLoginMainWindow::onPoboLoginResult(bool success) {
    // Loading stops on both outcomes, before success or failure is told apart.
    if (poboPage_) poboPage_->stopLoading();
    if (success) {
        // Passes a default-built info, which is enough because onLoginSucceeded() ignores its
        // argument and emits the id and source stored at construction.
        static_cast<ILoginWindow*>(this)->onLoginSucceeded({});
        return;
    }
    showOneClickErrorToastLater();
}

void NewLoginMainWindow::onZoLoginResult(bool success) {
    if (zoPage_) zoPage_->stopLoading();
    if (success) {
        static_cast<ILoginWindow*>(this)->onLoginSucceeded({});
        return;
    }
    showOneClickErrorToastLater();
}

void NewLoginMainWindow::onLoginSucceeded(const shared::misc::user_login::UserLoginInfo&) {
    Q_EMIT sendLoginSuccess(uniqueId_, source_);
}

void NewLoginMainWindow::showOneClickErrorToastLater() {
    // A zero timeout runs the lambda once control is back in the event loop, after the current
    // call chain has unwound. With this as context, the toast is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, this, [] {
        showLoginToast(static_cast<int>(ui_kit::ToastType::kWarning), ::ui_text::kOneClickLoginErrorPleaseLogIn);
    });
}

// --- Frames, toasts and boxes ---

void NewLoginMainWindow::closeMessageFrame() {
    // The link to onErrorBoxClosed() is left in place here, so a close signal from the frame still
    // runs the pending callback, unlike when showMessageFrame() replaces a frame.
    if (messageFrame_) messageFrame_->close();
    messageFrame_ = nullptr;
}

// Shows one frame at a time, replacing the current one. Callers set pendingErrorBoxCallback_
// first, since onErrorBoxClosed() picks up whatever is stored when the frame reports its close.
void NewLoginMainWindow::showMessageFrame(ui_kit::MessageContentWidget* content, bool enterConfirms, int enterCode) {
    if (messageFrame_) {
        // The replaced frame's close must not run the new box's callback.
        disconnect(messageFrame_, nullptr, this, nullptr);
        messageFrame_->close();
    }
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, kVisibleBox.size(), this);
    messageFrame_ = frame;
    frame->setRoundedOverlay(true);
    if (enterConfirms) {
        frame->setEnterKeyConfirm(true, enterCode);
        connect(frame, &ui_kit::GlobalMessageFrame::sigOkBtnClicked, this, &NewLoginMainWindow::onEnterKeyPressed);
    }
    // Keeps the frame in step with the window; queued, so it repositions after the move event has
    // been handled.
    connect(this, &NewLoginMainWindow::sigWindowMoved, frame, &ui_kit::GlobalMessageFrame::onRefreshPosition,
            Qt::QueuedConnection);
    connect(frame, &ui_kit::GlobalMessageFrame::sigCloseWindow, this, &NewLoginMainWindow::onErrorBoxClosed);
    frame->move(kVisibleBox.topLeft());
    // The second argument is false while the window is hidden or minimized.
    frame->setContentWidget(content, isVisible() && !isMinimized(), false);
}

void showLoginToast(int kind, const QString& text) {
    static bool warned = false;
    NewLoginMainWindow* window = currentWindow();
    if (!window) return warnOnce(warned, "login_toast result=discarded reason=window_unavailable");
    // A new toast replaces the old one instead of stacking. deleteLater() leaves the old object
    // valid until the event loop runs, in case this call came from one of its own signals.
    if (window->toast_) {
        window->toast_->closeToast();
        window->toast_->deleteLater();
        window->toast_ = nullptr;
    }
    auto* toast =
        new ui_kit::ToastWidget(static_cast<ui_kit::ToastType>(kind), text, QString(), QPoint(-1, 40), false, window);
    window->toast_ = toast;
    toast->showToast(3);
}

void showLoginErrorDialog(const QString& text, std::function<void()> onClosed) {
    static bool warned = false;
    NewLoginMainWindow* window = currentWindow();
    // Without a window onClosed is dropped and never runs, so callers must not rely on it for work
    // that has to happen.
    if (!window) return warnOnce(warned, "login_error_dialog result=discarded reason=window_unavailable");
    auto* errorBox = new ui_kit::ErrorMessageBox(nullptr);
    // Backend messages are outside text: shown as they are, never as markup.
    errorBox->setPlainMessage(QString(), text);
    auto* box = new ui_kit::CommonContentBox(errorBox->size());
    box->setContentWidget(errorBox, 80);
    // Passes the inner box's close signal on to the outer box, the only one of the two that the
    // frame is given.
    QObject::connect(errorBox, &ui_kit::ErrorMessageBox::sigCloseWindow, box,
                     &ui_kit::CommonContentBox::sigCloseWindow);
    // Overwrites a callback still waiting from an earlier dialog, which then never runs.
    window->pendingErrorBoxCallback_ = std::move(onClosed);
    window->showMessageFrame(box, true, kEnterClosesOnly);
    ORVO_LOG_INFO(kTag) << "login_error_dialog result=shown";
}

void showUserAgreementBox() {
    static bool warned = false;
    NewLoginMainWindow* window = currentWindow();
    if (!window) return warnOnce(warned, "login_confirm_dialog result=discarded reason=window_unavailable");
    auto* agreeBox = new UserAgreeMessageBox(nullptr);
    QObject::connect(agreeBox, &UserAgreeMessageBox::sigOkClicked, window, &NewLoginMainWindow::onAgreeUserAgreement);
    auto* box = new ui_kit::CommonContentBox(agreeBox->size());
    box->setContentWidget(agreeBox, 80);
    QObject::connect(agreeBox, &UserAgreeMessageBox::sigCloseWindow, box, &ui_kit::CommonContentBox::sigCloseWindow);
    // Clears what a replaced error dialog may have left behind; otherwise closing the agreement
    // box would run that dialog's callback.
    window->pendingErrorBoxCallback_ = nullptr;
    window->showMessageFrame(box, true, kEnterConfirmsAgreement);
}

void NewLoginMainWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Draws into the full window rectangle, so a pixmap made for another pixel ratio is stretched
    // to fit and the window stays covered.
    painter.drawPixmap(rect(), background_);
    QWidget::paintEvent(event);
}

void NewLoginMainWindow::moveEvent(QMoveEvent* event) {
    // Emitted for every move event; an open message frame listens to it to follow the window.
    Q_EMIT sigWindowMoved();
    QWidget::moveEvent(event);
}

}  // namespace client_ui::login
