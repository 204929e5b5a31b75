/*
 * Builds and drives a fixed-size sign-in page with a QR code on the left and a phone number and
 * SMS code form on the right. User actions leave as signals carrying the raw field contents.
 * Answers come back through calls such as setCountryCode, startSmsCountdown, setLoginButtonEnabled
 * and showQrCodeState, so the page itself never decides whether a number or code is right. Changes
 * to the QR area go through setQrCodeState, which picks the visible widgets for each state. The
 * constructor's order matters: widgets are created first, then given their placeholders and
 * styles, then measured and moved.
 */
#include "client_ui/shell/features/login/new_ui/normal_login_window.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QRegExpValidator>
#include <QTimer>
#include <QUrl>

#include "client_core/login/presenter/login_window.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/new_ui/agreement_widgets.h"
#include "client_ui/shell/features/login/new_ui/area_code_button.h"
#include "client_ui/shell/features/login/new_ui/history_phone_menu.h"
#include "client_ui/shell/features/login/new_ui/login_resources.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/placeholder_colour.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

#include <algorithm>

namespace client_ui::login {
namespace {

constexpr const char* kTag = "Client.Login";
// Read once per page, when the constructor sets up its timer. Changing it later leaves existing
// pages at their old pace.
int gCountdownIntervalMs = 1000;
// The first number shown. Zero is shown too, so the send button stays disabled for 60 intervals,
// not 59.
constexpr int kCountdownStart = 59;
// Left edges of the 24-pixel clear button. Beside the history button it covers x 238 to 262,
// ending 4 pixels before that button's 266. Alone, it takes over the history button's own place.
const QPoint kClearBesideHistory(238, 8);
const QPoint kClearAlone(266, 8);
// What a line edit keeps beside its text: its margins and the cursor.
constexpr int kEditTextRoom = 6;

ui_kit::ThemedLabel* qrLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextBlackAlpha154, 12, 400);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The unfocused picture comes first in the list and the focused one second. eventFilter flips
// between them as the matching field gains and loses focus.
ui_kit::SvgLabel* underline(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new ui_kit::SvgLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setSvgList({QStringLiteral("device/common/hor_line_unchecked"),
                       QStringLiteral("device/common/hor_line_checked")});
    return label;
}

constexpr int kDigitInputPixelSize = 14;
// The smallest size a placeholder that finds no room shrinks to.
constexpr int kSmallestPlaceholderPixelSize = 12;

// The style sheet carries the font size, and a style sheet's font wins over setFont. Changing the
// size therefore means applying a whole new sheet, as fitPlaceholder does.
QString digitInputStyle(int pixelSize) {
    return ui_kit::resolveThemeColorTokens(
        QStringLiteral("QLineEdit{background:@ThemeColor(kTextBlackAlpha0);border:none;color:@ThemeColor(kTextBlackAlpha230);"
                       "font-size:%1px;font-family:'Microsoft YaHei UI';selection-background-color:@ThemeColor(kTextBrand);}")
            .arg(pixelSize));
}

// The width `edit` needs to show its placeholder whole.
int placeholderWidth(QLineEdit* edit) {
    // The style sheet's font reaches edit->font() only once the widget is polished. Without this,
    // an edit that has not been shown yet would be measured with the wrong font.
    edit->ensurePolished();
    return QFontMetrics(edit->font()).horizontalAdvance(edit->placeholderText()) + kEditTextRoom;
}

// Widens `edit` up to `room` for its placeholder; a placeholder that still
// does not fit is set a little smaller.
void fitPlaceholder(QLineEdit* edit, int room) {
    // std::clamp needs its lower bound not to exceed its upper one, so the upper bound is raised
    // to the current width when the room is smaller. The edit therefore never gets narrower here.
    edit->resize(std::clamp(placeholderWidth(edit), edit->width(), std::max(edit->width(), room)), edit->height());
    // Each pass applies the next smaller size and the condition then measures again. Starting from
    // 14, it tries 13 and then 12 and stops at the first that fits; at 12 it stops either way.
    for (int size = kDigitInputPixelSize - 1; placeholderWidth(edit) > edit->width() && size >= kSmallestPlaceholderPixelSize;
         --size)
        edit->setStyleSheet(digitInputStyle(size));
}

// Without a focus policy, a click on such a button leaves the keyboard focus, and so the
// highlighted underline, in the field the user was typing in.
void setupFlatTextButton(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setContextMenuPolicy(Qt::NoContextMenu);
    button->setFlat(true);
}

}  // namespace

// Call this before constructing the page it should affect. The value is shared by pages built
// afterwards, until it is set again.
void NormalLoginWindow::setCountdownIntervalForTesting(int ms) { gCountdownIntervalMs = ms; }

// buildForm has to run before the rest, which uses the widgets it creates without checking them.
// Signals that must reach the owner are not sent from here directly but from timers started at the
// end, since nobody can have connected to the page yet.
NormalLoginWindow::NormalLoginWindow(const QStringList& history, UserLoginType initialType, QWidget* parent)
    : QWidget(parent), history_(history) {
    registerLoginResources();
    buildForm();
    connect(areaCodeButton_, &AreaCodeButton::btnClicked, this, &NormalLoginWindow::sendAreaCodeBtnClicked);
    setupDigitInput(phoneNumberEdit_, ::ui_text::kEnterYourPhoneNumber);
    setupDigitInput(smsCodeNumberEdit_, ::ui_text::kEnterVerificationCode3);
    // Comes after both setupDigitInput calls, because it measures the placeholder texts in the
    // font that those calls install.
    fitPlaceholders();

    // Clearing the field also hides this button: clear() raises textChanged with an empty text,
    // which onLineEditTextChanged turns into a hidden button.
    connect(clearPhoneNumber_, &ui_kit::SvgPushButton::btnClicked, phoneNumberEdit_, &QLineEdit::clear);
    connect(historyPhoneNumber_, &ui_kit::SvgPushButton::btnClicked, this, &NormalLoginWindow::onHistoryMenuClicked);
    clearPhoneNumber_->hide();
    setHistoryButtonVisible(!history_.isEmpty());

    connect(sendSmsCodeBtn_, &QPushButton::clicked, this, &NormalLoginWindow::onSendVerficationCodeClicked);
    connect(loginBtn_, &QPushButton::clicked, this, &NormalLoginWindow::validateSmsCode);
    connect(returnPreviousLoginBtn_, &ui_kit::SvgPushButton::btnClicked, this,
            &NormalLoginWindow::sendReturnOriginalLogin);
    // Moves the login button and the SMS form for pages that can go back to a one-click login, so
    // it must follow buildForm, which sets the normal positions.
    setupReturnButton(initialType);

    ui_kit::setLinkLabelText(userAgrmentLabel_, [this] { return mainline::buildAgreementText(userAgrmentLabel_); });
    mainline::fitAgreementHeight(userAgrmentLabel_, userAgrmentLabel_->height());
    connect(userAgrmentLabel_, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    ui_kit::setLinkLabelText(scanLabelTips_, [this] {
        const QString style = ui_kit::buildTextStyle(scanLabelTips_->textColor(), scanLabelTips_->textPixelSize(), 19,
                                                     scanLabelTips_->fontWeight(),
                                                     QStringLiteral("margin:0"));
        // Escaping has to come before the line breaks are put in. In the other order the inserted
        // <br> tags would be escaped as well and appear as text.
        QString tips = ::ui_text::kUseTheKerrowinAppToScanAnd.toHtmlEscaped();
        tips.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        return QStringLiteral("<p align=\"center\" style=\"%1\">%2</p>").arg(style, tips);
    });

    loadingIcon_->setImageName(QStringLiteral("login/scan_code_login_loading"));
    loadingIcon_->setSpinning(true);
    setQrCodeState(0, QString());

    countdown_ = new QTimer(this);
    countdown_->setInterval(gCountdownIntervalMs);
    connect(countdown_, &QTimer::timeout, this, &NormalLoginWindow::onSendSmsTimeOut);
    setupDividerPixmap();
    connect(errorRetryBtn_, &QPushButton::clicked, this, &NormalLoginWindow::onRefreshQrCode);

    // Runs from the event loop after construction, so the creator has had time to connect to
    // sendRefreshQrCode and the first QR code request is not lost. With the page as context, the
    // call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, &NormalLoginWindow::sendRefreshQrCode);
    // Focus is also set after construction. The event filter is already installed by then, so the
    // first FocusIn is counted and the phone underline lights up.
    QTimer::singleShot(10, this, [this] { phoneNumberEdit_->setFocus(); });
}

// Creates the widgets at fixed coordinates within the 680 by 330 page. Texts that depend on state,
// such as the QR error lines, are filled in later by setQrCodeState. Children of qrCodeWidget_ and
// smsLoginWidget_ use coordinates relative to those containers.
void NormalLoginWindow::buildForm() {
    setObjectName(QStringLiteral("NormalLoginWindowClass"));
    setFixedSize(680, 330);

    scanLabelTitle_ = new ui_kit::ThemedLabel(this);
    scanLabelTitle_->setObjectName(QStringLiteral("scanLabelTitle"));
    scanLabelTitle_->setGeometry(30, 6, 280, 24);
    codeLoginTitle_ = new ui_kit::ThemedLabel(this);
    codeLoginTitle_->setObjectName(QStringLiteral("codeLoginTitle"));
    codeLoginTitle_->setGeometry(370, 6, 280, 24);
    for (auto [label, text] : {std::pair{scanLabelTitle_, &::ui_text::kScanToLogIn},
                               std::pair{codeLoginTitle_, &::ui_text::kSMSLogin}}) {
        label->setTextPixelSize(16);
        label->setFontWeight(700);
        label->setAlignment(Qt::AlignCenter);
        label->setPlainText(*text);
    }

    qrCodeWidget_ = new QWidget(this);
    qrCodeWidget_->setObjectName(QStringLiteral("qrCodeWidget"));
    qrCodeWidget_->setGeometry(80, 50, 180, 180);
    qrCodeWidget_->setAttribute(Qt::WA_StyledBackground);
    // The selector matches the object name set above, so renaming the widget would lose its white
    // rounded background. Selecting by name also keeps the style off the child widgets.
    qrCodeWidget_->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "#qrCodeWidget{border:none;border-radius:6px;background-color:@ThemeColor(kFillSolidWhite);}")));
    qrCodeLabl_ = new ui_kit::MediaLabel(qrCodeWidget_);
    qrCodeLabl_->setObjectName(QStringLiteral("qrCodeLabl"));
    // A 12-pixel margin on each side of the 180-pixel square leaves 156 for the code. showQrImage
    // takes its target size from this width.
    qrCodeLabl_->setGeometry(12, 12, 156, 156);
    qrCodeLabl_->setScaledContents(true);
    loadingIcon_ = new ui_kit::SpinIconWidget(QSize(44, 44), qrCodeWidget_);
    loadingIcon_->setObjectName(QStringLiteral("loadingIcon"));
    loadingIcon_->setGeometry(68, 58, 44, 44);
    errorIcon_ = new ui_kit::SvgLabel(qrCodeWidget_);
    errorIcon_->setObjectName(QStringLiteral("errorIcon"));
    errorIcon_->setGeometry(68, 46, 44, 44);
    errorLabel_ = qrLabel(qrCodeWidget_, "errorLabel", QRect(0, 86, 180, 16));
    errorLabel2_ = qrLabel(qrCodeWidget_, "errorLabel_2", QRect(0, 104, 180, 16));
    errorLabel2_->setPlainText(::ui_text::kPleaseConfirmLoginOnYourPhone);
    errorRetryBtn_ = new ui_kit::TransparentTextButton(qrCodeWidget_);
    errorRetryBtn_->setObjectName(QStringLiteral("errorRetryBtn"));
    errorRetryBtn_->setGeometry(58, 124, 64, 16);
    errorRetryBtn_->setButtonType(ui_kit::TransparentTextButton::kVerificationCode);
    errorRetryBtn_->setTextPixelSize(12);
    errorRetryBtn_->setUnderlineOnHover(true);
    setupFlatTextButton(errorRetryBtn_);

    scanLabelTips_ = new ui_kit::HtmlLabel(this);
    scanLabelTips_->setObjectName(QStringLiteral("scanLabelTips"));
    // Wider than its 142-pixel design, centred on the same axis: the
    // desktop's CJK fonts run wider than the design's and clipped the line.
    scanLabelTips_->setGeometry(59, 254, 220, 38);
    ui_kit::applyLabelTextStyle(scanLabelTips_, client::theme::kTextBlackAlpha154, 12, 400);
    scanLabelTips_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // The Chinese caption breaks where its text says; the English one is a
    // single sentence that wraps at the label's width.
    scanLabelTips_->setWordWrap(true);

    // The phone and code fields share one container, so setupReturnButton can shift the whole form
    // with a single move.
    smsLoginWidget_ = new QWidget(this);
    smsLoginWidget_->setObjectName(QStringLiteral("smsLoginWidget"));
    smsLoginWidget_->setGeometry(360, 48, 300, 100);
    areaCodeButton_ = new AreaCodeButton(smsLoginWidget_);
    areaCodeButton_->setObjectName(QStringLiteral("areaCodeButton"));
    areaCodeButton_->move(10, 8);
    phoneNumberEdit_ = new QLineEdit(smsLoginWidget_);
    phoneNumberEdit_->setObjectName(QStringLiteral("phoneNumberEdit"));
    phoneNumberEdit_->setGeometry(90, 10, 140, 20);
    // The limit for the mainland area code. setCountryCode raises it to 13 for other codes.
    phoneNumberEdit_->setMaxLength(11);
    clearPhoneNumber_ = new ui_kit::SvgPushButton(smsLoginWidget_);
    clearPhoneNumber_->setObjectName(QStringLiteral("clearPhoneNumber"));
    clearPhoneNumber_->setGeometry(QRect(kClearBesideHistory, QSize(24, 24)));
    clearPhoneNumber_->setIconPrefix(QStringLiteral("login/clear_phone"));
    historyPhoneNumber_ = new ui_kit::SvgPushButton(smsLoginWidget_);
    historyPhoneNumber_->setObjectName(QStringLiteral("historyPhoneNumber"));
    historyPhoneNumber_->setGeometry(266, 8, 24, 24);
    historyPhoneNumber_->setIconPrefix(QStringLiteral("login/history_phone"));
    horLineLabelPhone_ = underline(smsLoginWidget_, "horLineLabelPhone", QRect(10, 38, 280, 1));
    smsCodeNumberEdit_ = new QLineEdit(smsLoginWidget_);
    smsCodeNumberEdit_->setObjectName(QStringLiteral("smsCodeNumberEdit"));
    smsCodeNumberEdit_->setGeometry(10, 56, 150, 20);
    smsCodeNumberEdit_->setMaxLength(6);
    verLineLabelCode_ = new ui_kit::SvgLabel(smsLoginWidget_);
    verLineLabelCode_->setObjectName(QStringLiteral("verLineLabelCode"));
    verLineLabelCode_->setGeometry(170, 50, 1, 30);
    verLineLabelCode_->setSvg(QStringLiteral("login/short_ver_line"));
    sendSmsCodeBtn_ = new ui_kit::TransparentTextButton(smsLoginWidget_);
    sendSmsCodeBtn_->setObjectName(QStringLiteral("sendSmsCodeBtn"));
    sendSmsCodeBtn_->setGeometry(182, 56, 96, 20);
    sendSmsCodeBtn_->setButtonType(ui_kit::TransparentTextButton::kVerificationCode);
    sendSmsCodeBtn_->setText(::ui_text::kSendCode);
    setupFlatTextButton(sendSmsCodeBtn_);
    horLineLabelCode_ = underline(smsLoginWidget_, "horLineLabelCode", QRect(10, 84, 280, 1));

    loginBtn_ = new ui_kit::TextPushButton(this);
    loginBtn_->setObjectName(QStringLiteral("loginBtn"));
    loginBtn_->setGeometry(370, 198, 280, 32);
    loginBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    loginBtn_->setText(::ui_text::kLogIn3);
    loginBtn_->setFocusPolicy(Qt::ClickFocus);
    // The page never enables this button by itself. It reports edits of the code through
    // sendSmsCodeChanged and waits for setLoginButtonEnabled or enableLoginButton.
    loginBtn_->setEnabled(false);
    returnPreviousLoginBtn_ = new ui_kit::SvgPushButton(this);
    returnPreviousLoginBtn_->setObjectName(QStringLiteral("returnPreviousLoginBtn"));
    // Overlaps the login button's normal place, which spans y 198 to 230. The two fit together
    // only after setupReturnButton has moved the login button up to 166, where it ends at 198 and
    // leaves a 12-pixel gap.
    returnPreviousLoginBtn_->setGeometry(370, 210, 280, 36);
    userAgreeCheckBtn_ = mainline::createAgreementCheckButton(this);
    userAgreeCheckBtn_->setObjectName(QStringLiteral("userAgreeCheckBtn"));
    userAgreeCheckBtn_->move(370, 256);
    userAgrmentLabel_ = new ui_kit::HtmlLabel(this);
    userAgrmentLabel_->setObjectName(QStringLiteral("userAgrmentLabel"));
    userAgrmentLabel_->setGeometry(390, 254, 260, 38);
    ui_kit::applyLabelTextStyle(userAgrmentLabel_, client::theme::kTextGray98, 12, 400);
    userAgrmentLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    userAgrmentLabel_->setWordWrap(true);
    // QLabel emits linkActivated only while it does not open links itself, and the constructor's
    // handler depends on that signal.
    userAgrmentLabel_->setOpenExternalLinks(false);
}

// Gives both number fields the same font, style, digit filter and handlers. The handlers tell the
// two fields apart by sender(), so one pair of slots serves both.
void NormalLoginWindow::setupDigitInput(QLineEdit* edit, const QString& placeholder) {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setWeight(QFont::Normal);
    edit->setFont(font);
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setStyleSheet(digitInputStyle(kDigitInputPixelSize));
    edit->setPlaceholderText(placeholder);
    ui_kit::keepPlaceholderColour(edit, ui_kit::themeColor(client::theme::kTextBlackAlpha89), QPalette::All);
    // Lets the user type digits only. An empty field counts as unfinished input, and QLineEdit
    // does not emit returnPressed for that, so Enter in an empty field does nothing.
    edit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$"), Qt::CaseSensitive), edit));
    connect(edit, &QLineEdit::textChanged, this, &NormalLoginWindow::onLineEditTextChanged);
    connect(edit, &QLineEdit::returnPressed, this, &NormalLoginWindow::onLineEditPressed);
    // Needed for the underlines: eventFilter watches the focus events of these two edits.
    edit->installEventFilter(this);
}

// The design's fields hold the Chinese placeholders; the English ones run
// longer. The phone field may reach under the clear button, which shows
// only once a number is typed and the placeholder is gone; the code field
// pushes the divider and the send button to its right.
void NormalLoginWindow::fitPlaceholders() {
    // The history button stays while the field is empty.
    fitPlaceholder(phoneNumberEdit_, historyPhoneNumber_->x() - phoneNumberEdit_->x());
    // For example, a placeholder that needs 170 pixels in the 150-pixel field gives a growth of
    // 20. The divider then moves from x 170 to 190 and the send button's left edge from 182 to
    // 202.
    const int grow = placeholderWidth(smsCodeNumberEdit_) - smsCodeNumberEdit_->width();
    if (grow <= 0) return;
    smsCodeNumberEdit_->resize(smsCodeNumberEdit_->width() + grow, smsCodeNumberEdit_->height());
    verLineLabelCode_->move(verLineLabelCode_->x() + grow, verLineLabelCode_->y());
    const QRect send = sendSmsCodeBtn_->geometry();
    // Only the left edge moves. The right edge stays in line with the form, so the button becomes
    // narrower by the same amount.
    sendSmsCodeBtn_->setGeometry(send.adjusted(grow, 0, 0, 0));
}

// Pages that did not start from a one-click login have nothing to return to, so the button is
// hidden and the layout from buildForm stays. Otherwise the login button moves up by 32 pixels and
// the form by 10 to make room.
void NormalLoginWindow::setupReturnButton(UserLoginType initialType) {
    if (initialType != kPoBoOneClickLogin && initialType != kZoOneClickLogin) {
        returnPreviousLoginBtn_->hide();
        return;
    }
    returnPreviousLoginBtn_->setIconPrefix(initialType == kZoOneClickLogin ? QStringLiteral("login/zo_return_login")
                                                                           : QStringLiteral("login/pobo_return_login"));
    returnPreviousLoginBtn_->show();
    loginBtn_->move(370, 166);
    smsLoginWidget_->move(360, 38);
}

// Prepares the vertical line that paintEvent draws between the two halves. If the picture cannot
// be loaded, divider_ stays null and no line is painted.
void NormalLoginWindow::setupDividerPixmap() {
    const double ratio = ui_kit::devicePixelRatioOf(this, true);
    QPixmap source(QStringLiteral(":/login/long_ver_line@4x.png"));
    if (source.isNull()) return;
    // Scaled to physical pixels so that the line stays sharp on dense screens. At a ratio of 2 the
    // picture becomes 2 by 560 pixels, and the ratio set below makes it count as 1 by 280 again.
    divider_ = source.scaled(QSize(1, 280) * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    divider_.setDevicePixelRatio(ratio);
}

// The two buttons change together: whenever the history button goes, the clear button slides into
// its place. Whether the clear button itself is visible depends on the phone text and is not
// touched here.
void NormalLoginWindow::setHistoryButtonVisible(bool visible) {
    historyPhoneNumber_->setVisible(visible);
    clearPhoneNumber_->move(visible ? kClearBesideHistory : kClearAlone);
}

// The length limit follows the code: 11 digits for the mainland code and 13 for others. QLineEdit
// cuts text that is already too long, so going from a 13-digit foreign number to the mainland code
// drops its last two digits.
void NormalLoginWindow::setCountryCode(const QString& code) {
    areaCodeButton_->setAreaCode(code);
    phoneNumberEdit_->setMaxLength(areaCodeButton_->isMainlandCode() ? 11 : 13);
}

void NormalLoginWindow::checkUserAgreement() { userAgreeCheckBtn_->setChecked(true); }

void NormalLoginWindow::focusPhoneEdit() { phoneNumberEdit_->setFocus(); }

// The direct call shows the first number at once instead of after one interval, and it needs
// countdownValue_ set beforehand. It shows 59 and leaves 58 for the first tick. Calling this
// during a countdown starts it again from 59.
void NormalLoginWindow::startSmsCountdown() {
    smsCodeNumberEdit_->setFocus();
    countdownValue_ = kCountdownStart;
    sendSmsCodeBtn_->setEnabled(false);
    onSendSmsTimeOut();
    countdown_->start();
}

void NormalLoginWindow::onSendSmsTimeOut() {
    // Zero is still displayed, and the value then drops to -1. The next tick lands here, stops the
    // timer and gives the send button back.
    if (countdownValue_ < 0) {
        countdown_->stop();
        sendSmsCodeBtn_->setEnabled(true);
        sendSmsCodeBtn_->setText(::ui_text::kSendCode);
        countdownValue_ = kCountdownStart;
        return;
    }
    sendSmsCodeBtn_->setText(::ui_text::kResend + QStringLiteral(" (") + QString::number(countdownValue_) +
                             QStringLiteral(")"));
    --countdownValue_;
}

// The button's enabled state also guards the Enter key, because validateSmsCode checks it before
// sending anything.
void NormalLoginWindow::setLoginButtonEnabled(bool enabled) { loginBtn_->setEnabled(enabled); }
void NormalLoginWindow::disableLoginButton() { loginBtn_->setEnabled(false); }
void NormalLoginWindow::enableLoginButton() { loginBtn_->setEnabled(true); }

// Translates the presenter's display into a page state. The link is used only for kQrShown, and a
// state not listed here is shown as a failed load rather than ignored.
void NormalLoginWindow::showQrCodeState(const LoginQrCodeDisplay& display) {
    switch (display.state) {
        case kQrLoading:
        case kQrScanned:
        case kQrExpired: setQrCodeState(display.state, QString()); return;
        case kQrShown: setQrCodeState(kQrShown, QString::fromStdString(display.jumpUrl)); return;
        default: setQrCodeState(kQrFailed, QString());
    }
}

void NormalLoginWindow::showQrCodeExpired() { setQrCodeState(kQrExpired, QString()); }

// The single place that decides what the QR square shows. A state outside the range from
// kQrLoading to kQrExpired is ignored and the previous picture stays. Since the widgets are shared
// between states, each branch sets the texts and positions it needs rather than relying on the
// last state.
void NormalLoginWindow::setQrCodeState(int state, const QString& url) {
    if (state < kQrLoading || state > kQrExpired) return;
    qrState_ = state;
    const bool loading = state == kQrLoading;
    const bool ready = state == kQrShown;
    const bool scanned = state == kQrScanned;
    loadingIcon_->setVisible(loading);
    loadingIcon_->setSpinning(loading);
    qrCodeLabl_->setVisible(ready);
    errorIcon_->setVisible(!loading && !ready);
    errorLabel_->setVisible(!ready);
    errorLabel2_->setVisible(scanned);
    errorRetryBtn_->setVisible(!loading && !ready);
    if (loading) {
        errorLabel_->setPlainText(::ui_text::kLoading);
        errorLabel_->move(0, 106);
    } else if (ready) {
        // showQrImage may call setQrCodeState again with kQrFailed when no code can be made.
        // Nothing after this call touches the widgets, so that nested change stands.
        showQrImage(url);
    } else if (scanned) {
        errorIcon_->changeSvg(QStringLiteral("login/scan_code_login_success"));
        // This state has one more text line than the failed one, so everything sits closer to the
        // top: icon at 36 to 80, title at 84 to 100, second line at 104 to 120 and button from
        // 124, with 4 pixels between them.
        errorIcon_->move(68, 36);
        errorLabel_->setPlainText(::ui_text::kScanSuccessful);
        errorLabel_->move(0, 84);
        errorRetryBtn_->setText(::ui_text::kBackToQRCode);
        errorRetryBtn_->move(58, 124);
    } else {
        errorIcon_->changeSvg(QStringLiteral("login/scan_code_login_failed"));
        // Without the second line the stack is shorter and starts lower: icon at 48 to 92, label
        // at 96 to 112 and button from 116.
        errorIcon_->move(68, 48);
        errorLabel_->setPlainText(state == kQrExpired ? ::ui_text::kQRCodeExpired : ::ui_text::kFailedToLoadQRCode);
        errorLabel_->move(0, 96);
        errorRetryBtn_->setText(state == kQrExpired ? ::ui_text::kClickToRefresh : ::ui_text::kClickToRetry);
        errorRetryBtn_->move(58, 116);
    }
}

// With no link the label is emptied, so that a code from an earlier link does not stay on screen,
// and a warning is logged.
void NormalLoginWindow::showQrImage(const QString& url) {
    if (url.isEmpty()) {
        qrCodeLabl_->clear();
        ORVO_LOG_WARN(kTag) << "login_link_open result=ignored reason=url_missing";
        return;
    }
    QImage image = ui_kit::makeQrImage(url, 10);
    if (image.isNull()) {
        // A link too long for any code: offer a new one instead of a blank square.
        setQrCodeState(kQrFailed, QString());
        return;
    }
    image.setDevicePixelRatio(4);
    // The 156-pixel label gives a side of 624 image pixels, which at a pixel ratio of 4 matches
    // the label's size again. The extra pixels keep the code crisp on dense screens.
    const int side = qrCodeLabl_->width() * 4;
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    qrCodeLabl_->setPixmap(QPixmap::fromImage(image));
}

// Works only as a slot, because it relies on sender(); a direct call would match neither field.
// Edits of the phone number stay inside the page, while edits of the code are announced so that
// the owner can decide on the login button.
void NormalLoginWindow::onLineEditTextChanged(const QString& text) {
    if (sender() == phoneNumberEdit_) {
        clearPhoneNumber_->setVisible(!text.isEmpty());
    } else if (sender() == smsCodeNumberEdit_) {
        Q_EMIT sendSmsCodeChanged(text);
    }
}

// Enter does what the button for that field does: it requests a code from the phone field and
// signs in from the code field.
void NormalLoginWindow::onLineEditPressed() {
    if (sender() == phoneNumberEdit_) {
        onSendVerficationCodeClicked();
    } else if (sender() == smsCodeNumberEdit_) {
        validateSmsCode();
    }
}

void NormalLoginWindow::onSendVerficationCodeClicked() {
    // Enter in the phone field reaches this slot without going through the button, so the disabled
    // state has to be checked here. Otherwise Enter could request another code during the
    // countdown.
    if (!sendSmsCodeBtn_->isEnabled()) return;
    Q_EMIT sendSmsCodeRequested(areaCodeButton_->areaCode(), phoneNumberEdit_->text(), userAgreeCheckBtn_->isChecked());
}

// Despite its name, this does not examine the code. It passes on the area code, number, code and
// agreement state as they are, provided the login button is enabled, which matters for the Enter
// key.
void NormalLoginWindow::validateSmsCode() {
    if (!loginBtn_->isEnabled()) return;
    Q_EMIT sendSmsLoginRequested(areaCodeButton_->areaCode(), phoneNumberEdit_->text(), smsCodeNumberEdit_->text(),
                               userAgreeCheckBtn_->isChecked());
}

// Builds a new menu from the current history_ on each click, so entries deleted earlier are not
// offered again. The arrow icon stays expanded until the menu reports that it has closed.
void NormalLoginWindow::onHistoryMenuClicked() {
    historyPhoneNumber_->changeIconPrefix(QStringLiteral("login/history_phone_expand"));
    auto* menu = new HistoryPhoneMenu(history_, this);
    // Queued, so the slots run from the event loop after the menu's own handler has returned, not
    // in the middle of it.
    connect(menu, &HistoryPhoneMenu::menuItemClicked, this, &NormalLoginWindow::onMenuItemClicked, Qt::QueuedConnection);
    connect(menu, &HistoryPhoneMenu::deleteBtnClicked, this, &NormalLoginWindow::onDeleteBtnClicked,
            Qt::QueuedConnection);
    connect(menu, &HistoryPhoneMenu::sigCloseWindow, this, &NormalLoginWindow::onHistoryMenuClosed,
            Qt::QueuedConnection);
    menu->showAt(mapToGlobal(QPoint(431, 92)));
}

// An entry with no area code keeps the one currently chosen. Setting the number raises
// textChanged, which also brings up the clear button.
void NormalLoginWindow::onMenuItemClicked(const QString& phone_number) {
    const HistoryEntryParts parts = splitHistoryEntry(phone_number);
    // The limit follows the entry's own code before the number goes in: a
    // longer foreign number under the "+86" limit would be cut short.
    if (!parts.areaCode.isNull()) setCountryCode(parts.areaCode);
    phoneNumberEdit_->setText(parts.number);
}

// The whole entry is passed on and compared, including any area code, and removeOne drops just the
// first equal one. When the last entry goes, the history button disappears and the clear button
// moves into its place.
void NormalLoginWindow::onDeleteBtnClicked(const QString& phone_number) {
    Q_EMIT sendDeletePhone(phone_number);
    history_.removeOne(phone_number);
    setHistoryButtonVisible(!history_.isEmpty());
}

void NormalLoginWindow::onHistoryMenuClosed() {
    historyPhoneNumber_->changeIconPrefix(QStringLiteral("login/history_phone"));
}

// The one button under the QR square leads here in the failed, expired and scanned states, so
// "back to QR code" also requests a fresh code.
void NormalLoginWindow::onRefreshQrCode() { Q_EMIT sendRefreshQrCode(); }

// toggleSvg flips the picture rather than setting it, so each underline depends on focus-in and
// focus-out events coming in turn. The events are passed on to the base class, since the edits
// still need them for their cursor.
bool NormalLoginWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (watched == phoneNumberEdit_) horLineLabelPhone_->toggleSvg();
        if (watched == smsCodeNumberEdit_) horLineLabelCode_->toggleSvg();
    }
    return QWidget::eventFilter(watched, event);
}

void NormalLoginWindow::paintEvent(QPaintEvent* event) {
    if (!divider_.isNull()) {
        QPainter painter(this);
        // The target rectangle is in widget units and the source in the picture's own pixels, so
        // the whole picture lands on the 1 by 280 line at any pixel ratio. x 339 is next to the
        // middle of the 680-pixel page.
        painter.drawPixmap(QRectF(339, 12, 1, 280), divider_, QRectF(divider_.rect()));
    }
    QWidget::paintEvent(event);
}

}  // namespace client_ui::login
