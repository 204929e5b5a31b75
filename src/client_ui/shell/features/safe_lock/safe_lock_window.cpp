// The presenter's headers come before every Qt header: the client core's
// signal type has a member named like Qt's "emit" keyword.
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/features/safe_lock/painted_window_background.h"
#include "client_ui/shell/features/safe_lock/safe_lock_resources.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWindow>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/controls/placeholder_colour.h"
#include "client_ui/uikit/labels/brand_logo.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::safe_lock {
namespace {

using client_core::safe_lock::kUnlockWithPassword;
using client_core::safe_lock::kUnlockWithVerifyCode;

// The geometries in buildForm are written for this size, and both background pictures are scaled
// to it, so a change here has to be carried through there.
const QSize kWindowSize(680, 480);
// Not a constant, because tests shorten it. It is read when a countdown starts, so a new value
// does not touch one that is already running.
int gCountdownIntervalMs = 1000;
// First number shown on the button. The ticks that follow show 58 down to 1 and the 59th tick
// frees the button, so with 1000 ms ticks the wait is about 59 s.
constexpr int kCountdownStart = 59;
// The two steps run one after the other, so the password entry gets the focus about 350 ms after
// the change of page begins.
constexpr int kStep1Ms = 250;
constexpr int kStep2Ms = 100;

QFont titleFont() {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setWeight(88);
    return font;
}

QFont bodyFont() {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setWeight(50);
    return font;
}

// The parent owns the new label and `geometry` is in the parent's coordinates. `title` picks the
// font and nothing else; size and weight are set by the caller.
ui_kit::ThemedLabel* label(QWidget* parent, const char* name, const QRect& geometry, bool title) {
    auto* widget = new ui_kit::ThemedLabel(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    widget->setFont(title ? titleFont() : bodyFont());
    return widget;
}

ui_kit::MediaLabel* picture(QWidget* parent, const char* name, const QRect& geometry) {
    auto* widget = new ui_kit::MediaLabel(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// Both limits act while the user types: a character that cannot fit the pattern is dropped, so
// "12a" in the code entry stays "12". The validator also gates returnPressed, which QLineEdit
// emits only for acceptable input. As both patterns need at least one character, Return in an
// empty entry starts no unlock.
QLineEdit* lineEdit(QWidget* parent, const char* name, const QRect& geometry, int maxLength, const QString& pattern) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    edit->setFont(bodyFont());
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setMaxLength(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    edit->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QLineEdit{background:@ThemeColor(kTextBlackAlpha0);border-width:0;border-style:outset;"
        "color:@ThemeColor(kTextBlackAlpha230);font-size:14px;font-family:'Microsoft YaHei UI';"
        "selection-background-color:@ThemeColor(kTextBrand);}")));
    ui_kit::keepPlaceholderColour(edit, ui_kit::themeColor(client::theme::kTextBlackAlpha89));
    return edit;
}

// Scales to device pixels and then marks the pixmap with the ratio, so its laid-out size is
// unchanged: 180x180 at ratio 1.5 becomes 270x270 pixels that still take up 180x180. The aspect
// ratio is not kept. An image that cannot be loaded gives a null pixmap, which paintEvent tests
// for.
QPixmap scaledPicture(const QString& path, const QSize& size, double ratio) {
    const QImage image(path);
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image.scaled(qRound(size.width() * ratio), qRound(size.height() * ratio),
                                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Shrinks the label to the width of its text and centres that; a 100 px text in a 680 px container
// lands at x = 290. The width is taken from the current text and font, so this has to run again
// after either changes. The y position and height are kept, so callers may move a label vertically
// beforehand.
void centerOnText(QLabel* widget, int containerWidth) {
    const int width = widget->fontMetrics().horizontalAdvance(widget->text());
    widget->setGeometry((containerWidth - width) / 2, widget->y(), width, widget->height());
}

void centerHorizontally(QWidget* widget, int containerWidth) {
    widget->move((containerWidth - widget->width()) / 2, widget->y());
}

// The widget owns the effect, and setting a new one deletes the one before. Opacity is put at
// `from` right away, so the widget cannot flash at full strength before the animation starts. The
// effect stays on the widget afterwards; whoever runs the animation removes it when finished.
QPropertyAnimation* fade(QWidget* widget, qreal from, qreal to, int ms, QObject* parent) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", parent);
    animation->setDuration(ms);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

}  // namespace

// Applies to every lock window in the process, from its next startCountdown on.
void SafeLockWindow::setCountdownIntervalForTesting(int ms) { gCountdownIntervalMs = ms; }

SafeLockWindow::SafeLockWindow(std::shared_ptr<client_core::safe_lock::SafeLockPresenter> presenter,
                               bool remoteAssistTrigger, QWidget* parent)
    : ui_kit::BasicMainWindow(parent), presenter_(std::move(presenter)), remoteAssistTrigger_(remoteAssistTrigger) {
    // The order matters: the pictures must be registered before reloadImages loads them, and the
    // form must exist before the window is sized, because a resize runs relayout, which
    // dereferences the child widgets.
    registerSafeLockResources();
    buildForm();
    setObjectName(QStringLiteral("SafeLockWindow"));
    setFixedWindowSize(kWindowSize);
    setWindowTitle(::ui_text::kKerrowin);
    // The selector matches the object name set above, and paintEvent draws this gradient. Renaming
    // the object would lose the background.
    setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral(
        "QWidget#SafeLockWindow{background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
        "@ThemeColor(kFillSafeLockGradientStart), stop: 1 @ThemeColor(kFillSafeLockGradientEnd));}")));

    lockedTitle_->setPlainText(::ui_text::kClientLocked);
    lockedTitleSmall_->setPlainText(::ui_text::kClientLocked);
    lockedDesc_->setPlainText(::ui_text::kPreventsSettingsFromBeingModifiedEnsuringData);
    lockedDescSmall_->setPlainText(::ui_text::kPreventsSettingsFromBeingModifiedEnsuringData);
    passwordEdit_->setPlaceholderText(::ui_text::kPleaseEnterTheSecurityPassword);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // Stays empty when there is no core, model context or login model; the window then opens with
    // blank account labels.
    QString account;
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
        if (core->modelContext() && core->modelContext()->loginModel())
            account = QString::fromStdWString(core->modelContext()->loginModel()->displayName());
    }
    phoneLabelDisplay_->setPlainText(account);
    phoneLabelInput_->setPlainText(account);
    unlockNowBtn_->setText(::ui_text::kUnlockNow);
    confirmUnlockBtn_->setText(::ui_text::kConfirmUnlock);
    reloadImages();

    // A child of the entry, so it hides and moves along with it. At 32x28 in the 316x40 entry it
    // lands at (286, 6), and the right text margin of 32 keeps typed text from running under it.
    passwordToggle_ = new ui_kit::SvgPushButton(passwordEdit_);
    passwordToggle_->setFixedSize(32, 28);
    passwordToggle_->setCursor(Qt::PointingHandCursor);
    passwordToggle_->setIconPrefix(QStringLiteral("safe_lock/password_hide"));
    passwordToggle_->move(passwordEdit_->width() - passwordToggle_->width() + 2,
                          (passwordEdit_->height() - passwordToggle_->height()) / 2);
    passwordEdit_->setTextMargins(0, 0, passwordToggle_->width(), 0);
    connect(passwordToggle_, &ui_kit::SvgPushButton::btnClicked, this, &SafeLockWindow::onPasswordToggle);

    btnMin_->setIconPrefix(QStringLiteral("safe_lock/min"));
    connect(btnMin_, &ui_kit::SvgPushButton::btnClicked, this, &SafeLockWindow::sigMinimizeRequested);
    btnClose_->setIconPrefix(QStringLiteral("safe_lock/close"));
    // Both title buttons only emit a request. The window neither minimises nor hides itself, so
    // its owner has to connect these signals.
    connect(btnClose_, &ui_kit::SvgPushButton::btnClicked, this, &SafeLockWindow::sigHideRequested);
    connect(unlockNowBtn_, &QPushButton::clicked, this, &SafeLockWindow::onUnlockNowClicked);
    connect(confirmUnlockBtn_, &QPushButton::clicked, this, &SafeLockWindow::onConfirmUnlockClicked);
    // Return in either entry shares the button's slot, which picks the credential by the
    // presenter's unlock mode and not by the sender.
    connect(passwordEdit_, &QLineEdit::returnPressed, this, &SafeLockWindow::onConfirmUnlockClicked);
    connect(verifyCodeEdit_, &QLineEdit::returnPressed, this, &SafeLockWindow::onConfirmUnlockClicked);
    // The presenter is told just whether the entry is empty, never the text. Whether the confirm
    // button is enabled comes back through showUnlockMode.
    connect(passwordEdit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { presenter_->onPasswordTextChanged(text.isEmpty()); });
    connect(verifyCodeEdit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { presenter_->onVerifyCodeTextChanged(text.isEmpty()); });
    connect(getVerifyCodeBtn_, &QPushButton::clicked, this, &SafeLockWindow::onGetVerifyCodeClicked);
    countdown_ = new QTimer(this);
    connect(countdown_, &QTimer::timeout, this, &SafeLockWindow::onCountdownTick);

    confirmUnlockBtn_->setEnabled(false);
    getVerifyCodeBtn_->setButtonType(ui_kit::TransparentTextButton::kVerificationCode);
    // Makes a link out of a plain label: eventFilter turns its hover, press and release events
    // into colours and a click.
    forgotPasswordLabel_->installEventFilter(this);
    forgotPasswordLabel_->setFixedHeight(20);
    linkUnderline_ = new QWidget(inputContainer_);
    linkUnderline_->setFixedHeight(1);
    linkUnderline_->hide();
    // Touches the label and the underline, so it has to come after both exist.
    setLinkState(client::theme::kTextBrand, false);

    passwordEdit_->installEventFilter(this);
    verifyCodeEdit_->installEventFilter(this);
    verifyCodeEdit_->setPlaceholderText(::ui_text::kEnterVerificationCode3);
    getVerifyCodeBtn_->setText(::ui_text::kSendCode2);
    // The window starts in password mode, so the widgets for the code are put away here without
    // waiting for a showUnlockMode call.
    verifyCodeEdit_->hide();
    getVerifyCodeBtn_->hide();
    verifySeparatorLine_->hide();
    forgotPasswordLabel_->setPlainText(::ui_text::kForgotPasswordUnlockWithCode);
    horLineLabel_->setSvgList({QStringLiteral("device/common/hor_line_unchecked"),
                               QStringLiteral("device/common/hor_line_checked")});

    displayContainer_->show();
    inputContainer_->hide();
    whiteBox_->hide();

    // The view is set before initialize, so calls the presenter makes from there reach this
    // window. By now all widgets exist, which those calls rely on.
    presenter_->setView(this);
    presenter_->initialize(remoteAssistTrigger_);
    // With no credential to ask for, the page offers to disconnect instead. Title and description
    // move up 10 px, from 180 and 215 to 170 and 205, to leave room for the extra picture at y =
    // 249.
    if (presenter_->canUnlockWithoutCredential()) {
        remoteAssistLockIcon_->show();
        lockedTitle_->move(lockedTitle_->x(), 170);
        lockedDesc_->move(lockedDesc_->x(), 205);
        unlockNowBtn_->setText(::ui_text::kDisconnect);
    }
    // Comes last because the texts and positions set above decide the centring.
    relayout();
}

SafeLockWindow::~SafeLockWindow() {
    // The presenter is shared and can outlive the window, so it must let go of its view here or it
    // would call a destroyed object.
    if (presenter_) presenter_->detachView(this);
}

// Creates the child widgets at their base positions; the constructor adds texts, icons and
// connections afterwards. Siblings made later lie on top, which puts the white box lowest. Both
// containers start at y = 32, below the title strip, so the password entry at y = 240 is at 272 in
// the window.
void SafeLockWindow::buildForm() {
    whiteBox_ = new QWidget(this);
    whiteBox_->setObjectName(QStringLiteral("whiteBox"));
    whiteBox_->setGeometry(0, 160, 680, 320);
    whiteBox_->setAttribute(Qt::WA_StyledBackground);
    whiteBox_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#whiteBox{background-color: @ThemeColor(kFillSolidWhite);border-bottom-left-radius: 10px;"
                       "border-bottom-right-radius: 10px;}")));
    logoLabel_ = new ui_kit::BrandLogo(16, 12, this);
    logoLabel_->setObjectName(QStringLiteral("logoLabel"));
    logoLabel_->setGeometry(16, 0, logoLabel_->naturalWidth(), 32);

    displayContainer_ = new QWidget(this);
    displayContainer_->setObjectName(QStringLiteral("displayContainer"));
    displayContainer_->setGeometry(0, 32, 680, 480);
    lockIcon_ = picture(displayContainer_, "lockIcon", QRect(250, 0, 180, 180));
    lockedTitle_ = label(displayContainer_, "lockedTitle", QRect(271, 180, 138, 29), true);
    lockedTitle_->setTextPixelSize(23);
    lockedTitle_->setFontWeight(700);
    lockedDesc_ = label(displayContainer_, "lockedDesc", QRect(210, 215, 260, 16), false);
    ui_kit::applyLabelTextStyle(lockedDesc_, client::theme::kTextBlackAlpha154, 12, 400);
    remoteAssistLockIcon_ = picture(displayContainer_, "remote_assist_lock_icon", QRect(237, 249, 206, 24));
    remoteAssistLockIcon_->hide();
    phoneLabelDisplay_ = label(displayContainer_, "phoneLabelDisplay", QRect(210, 304, 260, 24), true);
    phoneLabelDisplay_->setTextPixelSize(16);
    phoneLabelDisplay_->setFontWeight(700);
    phoneLabelDisplay_->setAlignment(Qt::AlignCenter);
    unlockNowBtn_ = new ui_kit::TextPushButton(displayContainer_);
    unlockNowBtn_->setObjectName(QStringLiteral("unlockNowBtn"));
    unlockNowBtn_->setGeometry(240, 348, 200, 32);
    unlockNowBtn_->setFont(bodyFont());
    unlockNowBtn_->setCursor(Qt::PointingHandCursor);
    unlockNowBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    unlockNowBtn_->setTextPixelSize(14);

    inputContainer_ = new QWidget(this);
    inputContainer_->setObjectName(QStringLiteral("inputContainer"));
    inputContainer_->setGeometry(0, 32, 680, 480);
    inputContainer_->hide();
    lockedTitleSmall_ = label(inputContainer_, "lockedTitleSmall", QRect(144, 24, 138, 29), true);
    lockedTitleSmall_->setTextPixelSize(23);
    lockedTitleSmall_->setFontWeight(700);
    lockedDescSmall_ = label(inputContainer_, "lockedDescSmall", QRect(144, 61, 260, 16), false);
    ui_kit::applyLabelTextStyle(lockedDescSmall_, client::theme::kTextBlackAlpha154, 12, 400);
    phoneLabelInput_ = label(inputContainer_, "phoneLabelInput", QRect(266, 188, 145, 30), true);
    phoneLabelInput_->setTextPixelSize(24);
    phoneLabelInput_->setFontWeight(700);
    passwordEdit_ = lineEdit(inputContainer_, "passwordEdit", QRect(182, 240, 316, 40), 16,
                             QStringLiteral("[\\x20-\\x7E]+"));
    horLineLabel_ = new ui_kit::SvgLabel(inputContainer_);
    horLineLabel_->setObjectName(QStringLiteral("horLineLabel"));
    horLineLabel_->setGeometry(182, 279, 316, 1);
    // Code entry, separator and button share the password entry's place: 196 + 1 + 119 = 316, the
    // same width from the same x = 182, so the line below fits both modes.
    verifyCodeEdit_ = lineEdit(inputContainer_, "verifyCodeEdit", QRect(182, 240, 196, 40), 6,
                               QStringLiteral("[0-9]+$"));
    verifySeparatorLine_ = new QFrame(inputContainer_);
    verifySeparatorLine_->setObjectName(QStringLiteral("verifySeparatorLine"));
    verifySeparatorLine_->setGeometry(378, 245, 1, 30);
    verifySeparatorLine_->setFrameShape(QFrame::NoFrame);
    verifySeparatorLine_->setStyleSheet(
        ui_kit::resolveThemeColorTokens(QStringLiteral("background-color: @ThemeColor(kFillBlackAlpha23);")));
    getVerifyCodeBtn_ = new ui_kit::TransparentTextButton(inputContainer_);
    getVerifyCodeBtn_->setObjectName(QStringLiteral("getVerifyCodeBtn"));
    getVerifyCodeBtn_->setGeometry(379, 240, 119, 40);
    getVerifyCodeBtn_->setFont(bodyFont());
    getVerifyCodeBtn_->setCursor(Qt::PointingHandCursor);
    confirmUnlockBtn_ = new ui_kit::TextPushButton(inputContainer_);
    confirmUnlockBtn_->setObjectName(QStringLiteral("confirmUnlockBtn"));
    confirmUnlockBtn_->setGeometry(182, 300, 316, 32);
    confirmUnlockBtn_->setFont(bodyFont());
    confirmUnlockBtn_->setCursor(Qt::PointingHandCursor);
    confirmUnlockBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    forgotPasswordLabel_ = label(inputContainer_, "forgotPasswordLabel", QRect(182, 408, 316, 20), false);
    ui_kit::applyLabelTextStyle(forgotPasswordLabel_, client::theme::kTextBrand, 12, 400);
    forgotPasswordLabel_->setAlignment(Qt::AlignCenter);
    forgotPasswordLabel_->setCursor(Qt::PointingHandCursor);
    // Stays hidden until the presenter offers the alternative with a wrong-password error;
    // showUnlockMode changes its text but does not show it.
    forgotPasswordLabel_->hide();

    btnClose_ = new ui_kit::SvgPushButton(this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    btnClose_->setGeometry(632, 0, 48, 32);
    btnMin_ = new ui_kit::SvgPushButton(this);
    btnMin_->setObjectName(QStringLiteral("btnMin"));
    btnMin_->setGeometry(584, 0, 48, 32);
    // A child of the window and not of the input container: it reaches from y = -10 to 170, and a
    // container that begins at 32 would cut off its top.
    lockIconSmall_ = picture(this, "lockIconSmall", QRect(398, -10, 180, 180));
    lockIconSmall_->hide();
}

// Loads at the current device pixel ratio, so it runs again from onSizeRefreshed. It sets pixmaps
// only and does not request a repaint.
void SafeLockWindow::reloadImages() {
    const double ratio = ui_kit::devicePixelRatioOf(this, true);
    const QPixmap lock = scaledPicture(QStringLiteral(":/safe_lock/lock_icon.png"), QSize(180, 180), ratio);
    lockIcon_->setPixmap(lock);
    lockIconSmall_->setPixmap(lock);
    remoteAssistLockIcon_->setPixmap(
        scaledPicture(QStringLiteral(":/safe_lock/remote_assist_auto_lock.png"), QSize(206, 24), ratio));
    lockedBackground_ = scaledPicture(QStringLiteral(":/safe_lock/safe_locked.png"), kWindowSize, ratio);
    unlockBackground_ = scaledPicture(QStringLiteral(":/safe_lock/safe_unlock.png"), kWindowSize, ratio);
}

// Recomputes horizontal positions from current texts and widths and leaves y values as they are.
// Call it after any change to a centred label's text, or the label keeps the width of the old one.
void SafeLockWindow::relayout() {
    const int w = displayContainer_->width();
    const int wi = inputContainer_->width();
    centerOnText(lockedTitle_, w);
    centerOnText(lockedDesc_, w);
    for (QWidget* widget : {static_cast<QWidget*>(lockIcon_), static_cast<QWidget*>(phoneLabelDisplay_),
                            static_cast<QWidget*>(unlockNowBtn_), static_cast<QWidget*>(remoteAssistLockIcon_)})
        centerHorizontally(widget, w);
    centerOnText(phoneLabelInput_, wi);
    centerHorizontally(passwordEdit_, wi);
    centerHorizontally(confirmUnlockBtn_, wi);
    centerOnText(forgotPasswordLabel_, wi);
    const QFontMetrics metrics(forgotPasswordLabel_->font());
    linkUnderline_->setGeometry(
        forgotPasswordLabel_->x(),
        forgotPasswordLabel_->y() + (forgotPasswordLabel_->height() - metrics.ascent() - metrics.descent()) / 2 +
            metrics.ascent() + 3,
        forgotPasswordLabel_->width(), 1);
    // Entry and button are centred as one block: (680 - 196 - 119) / 2 gives x = 182 in whole
    // pixels, and the button follows at 378.
    verifyCodeEdit_->move((wi - verifyCodeEdit_->width() - getVerifyCodeBtn_->width()) / 2, verifyCodeEdit_->y());
    getVerifyCodeBtn_->move(verifyCodeEdit_->x() + verifyCodeEdit_->width(), getVerifyCodeBtn_->y());
    for (QWidget* widget : {whiteBox_, displayContainer_, inputContainer_}) centerHorizontally(widget, width());
}

ui_kit::GlobalMessageFrame* SafeLockWindow::errorFrame() const { return errorFrame_; }
ui_kit::ToastWidget* SafeLockWindow::toast() const { return toast_; }

// Announces the end without closing anything: closeEvent ignores close requests, so taking the
// window away is left to the receiver of the signal.
void SafeLockWindow::closeWindow() {
    closeErrorFrame();
    Q_EMIT sigCloseWindow();
}

// May be called with no box open. The pointer is cleared at once because the key handlers swallow
// keys for as long as it is set.
void SafeLockWindow::closeErrorFrame() {
    if (errorFrame_) errorFrame_->close();
    errorFrame_ = nullptr;
}

// --- ISafeLockView ---

void SafeLockWindow::unlockWithoutCredential() {
    // Set before the call and even when there is no delegate, in which case nothing else happens
    // here.
    disconnectRequested_ = true;
    // The lock ends with the session: the window stays until the window
    // manager closes it.
    if (home::IMainWindowDelegate* home = home::mainWindowDelegate()) home->terminateIncomingConnection();
}

void SafeLockWindow::showCredentialEntry() {
    // A second click or Return during the first step is dropped; otherwise two sets of animations
    // would drive the same widgets. After that step the locked page is hidden and can ask no more.
    if (step1_ && step1_->state() == QAbstractAnimation::Running) return;
    whiteBox_->show();
    // The calls from here to the small lock's raise() fix the stacking, from the bottom: white
    // box, locked page, input page, title buttons, small lock. The rising box thus slides in
    // behind both pages.
    whiteBox_->lower();
    displayContainer_->stackUnder(inputContainer_);
    whiteBox_->stackUnder(displayContainer_);
    inputContainer_->raise();
    btnClose_->raise();
    btnMin_->raise();

    step1_ = new QParallelAnimationGroup(this);
    auto* rise = new QPropertyAnimation(whiteBox_, "geometry", step1_);
    rise->setDuration(kStep1Ms);
    rise->setEasingCurve(QEasingCurve::OutQuad);
    // QRect built from two points includes both corners, hence the -1. The start rectangle, (0,
    // 480) to (679, 479), has height 0 just below the window; the end, (0, 160) to (679, 479), is
    // 320 high.
    rise->setStartValue(QRect(QPoint(0, height()), QPoint(width() - 1, height() - 1)));
    rise->setEndValue(QRect(QPoint(0, 160), QPoint(width() - 1, 479)));
    step1_->addAnimation(rise);
    step1_->addAnimation(fade(displayContainer_, 1.0, 0.0, kStep1Ms, step1_));
    // These three wait for the second step. They are hidden before their container is shown, so
    // they do not fade in with it.
    phoneLabelInput_->hide();
    passwordEdit_->hide();
    confirmUnlockBtn_->hide();
    lockIconSmall_->show();
    lockIconSmall_->raise();
    step1_->addAnimation(fade(lockIconSmall_, 0.0, 1.0, kStep1Ms, step1_));
    inputContainer_->show();
    step1_->addAnimation(fade(inputContainer_, 0.0, 1.0, kStep1Ms, step1_));
    connect(step1_, &QAbstractAnimation::finished, this, &SafeLockWindow::onAnimationStep1Finished);
    // The group deletes itself and its animations when it stops. The opacity effects belong to the
    // widgets and are removed in onAnimationStep1Finished.
    step1_->start(QAbstractAnimation::DeleteWhenStopped);
}

void SafeLockWindow::onAnimationStep1Finished() {
    // Dropping the effects lets the widgets paint directly again and clears the containers before
    // their children get effects of their own.
    for (QWidget* widget : {displayContainer_, inputContainer_, static_cast<QWidget*>(lockIconSmall_)})
        widget->setGraphicsEffect(nullptr);
    // More than a visual step: paintEvent picks the background by this widget's visibility, and
    // keyPressEvent stops treating Return as a request to open the entry.
    displayContainer_->hide();
    step2_ = new QParallelAnimationGroup(this);
    for (QWidget* widget : {static_cast<QWidget*>(phoneLabelInput_), static_cast<QWidget*>(passwordEdit_),
                            static_cast<QWidget*>(confirmUnlockBtn_)}) {
        widget->show();
        step2_->addAnimation(fade(widget, 0.0, 1.0, kStep2Ms, step2_));
    }
    connect(step2_, &QAbstractAnimation::finished, this, [this] {
        for (QWidget* widget : {static_cast<QWidget*>(phoneLabelInput_), static_cast<QWidget*>(passwordEdit_),
                                static_cast<QWidget*>(confirmUnlockBtn_)})
            widget->setGraphicsEffect(nullptr);
        // Focus comes after the fade, when the entry is fully drawn. The FocusIn this brings also
        // switches the line under the entry, by way of eventFilter.
        passwordEdit_->setFocus(Qt::OtherFocusReason);
        update();
        ORVO_LOG_INFO("Client.SafeLock") << "safe_lock_window action=password_entry result=focused";
    });
    step2_->start(QAbstractAnimation::DeleteWhenStopped);
}

// An unknown method is ignored and the window stays locked. A success by code also stops the
// resend countdown, so no tick changes the button afterwards.
void SafeLockWindow::onUnlockSucceeded(int method) {
    if (method != kUnlockWithPassword && method != kUnlockWithVerifyCode) return;
    if (method == kUnlockWithVerifyCode) resetCountdown();
    closeErrorFrame();
    Q_EMIT sigCloseWindow();
}

// A refused credential stays in its entry, selected, so the next typing replaces it. The box
// disables the entries while it is open, and its close handler hands the focus back. Kinds without
// a case show nothing.
void SafeLockWindow::showUnlockError(const client_core::safe_lock::SafeLockErrorInfo& error) {
    switch (error.kind) {
        case client_core::safe_lock::kWrongPassword:
            showErrorBox(::ui_text::kIncorrectPasswordPleaseTryAgain);
            passwordEdit_->selectAll();
            passwordEdit_->setFocus(Qt::OtherFocusReason);
            if (error.showAlternative) {
                forgotPasswordLabel_->show();
                // The link has been hidden until now, and its width and underline must match its
                // current text.
                relayout();
            }
            return;
        case client_core::safe_lock::kVerifyCodeRejected:
            showErrorBox(::ui_text::kIncorrectVerificationCodePleaseTryAgain2);
            verifyCodeEdit_->selectAll();
            verifyCodeEdit_->setFocus(Qt::OtherFocusReason);
            return;
        case client_core::safe_lock::kSmsCodeRequestFailed:
            showErrorBox(::ui_text::kSendFailedPleaseTryAgainLater);
            return;
        default: return;
    }
}

// Runs when the code has been sent, not when the button is clicked, so a failed request leaves the
// button free for another try. An earlier toast is closed first, so two never overlap; deleteLater
// puts off its deletion until control is back in the event loop.
void SafeLockWindow::onVerifyCodeSent() {
    if (toast_) {
        toast_->closeToast();
        toast_->deleteLater();
    }
    toast_ = new ui_kit::ToastWidget(ui_kit::ToastType::kInfo, ::ui_text::kVerificationCodeSent, QString(),
                                     QPoint(-1, 48), true, this);
    toast_->showToast(3);
    startCountdown();
}

// The presenter's one way to switch modes and to enable the confirm button. For an unknown mode
// the widgets stay as they are, but the enabled state is still applied. The link's text names the
// mode a click would lead to, not the current one.
void SafeLockWindow::showUnlockMode(const client_core::safe_lock::SafeLockModeState& state) {
    if (state.mode == kUnlockWithPassword || state.mode == kUnlockWithVerifyCode) {
        const bool password = state.mode == kUnlockWithPassword;
        passwordEdit_->setVisible(password);
        passwordToggle_->setVisible(password);
        verifyCodeEdit_->setVisible(!password);
        getVerifyCodeBtn_->setVisible(!password);
        verifySeparatorLine_->setVisible(!password);
        forgotPasswordLabel_->setPlainText(password ? ::ui_text::kForgotPasswordUnlockWithCode
                                                    : ::ui_text::kUnlockWithSecurityPassword);
        (password ? passwordEdit_ : verifyCodeEdit_)->setFocus(Qt::OtherFocusReason);
        // The two link texts differ in width, so the label and its underline have to be measured
        // again.
        relayout();
    }
    confirmUnlockBtn_->setEnabled(state.confirmEnabled);
}

// --- Slots ---

void SafeLockWindow::onUnlockNowClicked() { presenter_->unlockNow(); }

// Any mode other than password counts as verification code. An empty entry is ignored without a
// message. The outcome does not come back as a return value; the presenter reports it through
// onUnlockSucceeded or showUnlockError.
void SafeLockWindow::onConfirmUnlockClicked() {
    if (presenter_->unlockMode() != kUnlockWithPassword) {
        const QString code = verifyCodeEdit_->text();
        if (!code.isEmpty()) presenter_->unlockWithVerifyCode(code.toStdString());
        return;
    }
    const QString password = passwordEdit_->text();
    if (!password.isEmpty()) presenter_->unlockWithPassword(password.toStdWString());
}

// `hidden` is the state before the click, so both lines below pick the opposite one. The entry's
// text is untouched.
void SafeLockWindow::onPasswordToggle() {
    const bool hidden = passwordEdit_->echoMode() == QLineEdit::Password;
    passwordEdit_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    passwordToggle_->changeIconPrefix(hidden ? QStringLiteral("safe_lock/password_show")
                                             : QStringLiteral("safe_lock/password_hide"));
}

void SafeLockWindow::onForgotPasswordClicked() { presenter_->toggleUnlockMode(); }

void SafeLockWindow::onGetVerifyCodeClicked() { presenter_->requestSmsCode(); }

// Disables the button for the whole countdown, so no new code can be requested until it ends.
// Starting a timer that already runs restarts it, so a second call begins again at 59.
void SafeLockWindow::startCountdown() {
    remainingSeconds_ = kCountdownStart;
    getVerifyCodeBtn_->setEnabled(false);
    getVerifyCodeBtn_->setText(::ui_text::kResend1s.arg(remainingSeconds_));
    countdown_->start(gCountdownIntervalMs);
}

// Works on the value before the tick: 59 becomes 58 and is shown, 2 becomes 1 and is shown, and at
// 1 the countdown ends, so the button never shows 0.
void SafeLockWindow::onCountdownTick() {
    const int value = remainingSeconds_;
    remainingSeconds_ = value - 1;
    if (value <= 1) {
        resetCountdown();
        return;
    }
    getVerifyCodeBtn_->setText(::ui_text::kResend1s.arg(remainingSeconds_));
}

// Used both when the time runs out and after an unlock by code. Stopping an idle timer does
// nothing, so it may be called without a countdown.
void SafeLockWindow::resetCountdown() {
    countdown_->stop();
    remainingSeconds_ = 0;
    getVerifyCodeBtn_->setEnabled(true);
    getVerifyCodeBtn_->setText(::ui_text::kSendCode2);
}

// Closes an open box first, so two never stack. The message goes into a content box and that into
// a frame as large as the window, laid over it from (0, 0).
void SafeLockWindow::showErrorBox(const QString& text) {
    closeErrorFrame();
    auto* errorBox = new ui_kit::ErrorMessageBox(nullptr);
    errorBox->setPlainMessage(QString(), text);
    auto* box = new ui_kit::CommonContentBox(errorBox->size());
    box->setContentWidget(errorBox, 80);
    connect(errorBox, &ui_kit::ErrorMessageBox::sigCloseWindow, box, &ui_kit::CommonContentBox::sigCloseWindow);
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, size(), this);
    errorFrame_ = frame;
    // Covering the widgets stops the mouse alone; disabling them also keeps Tab and typing from
    // reaching the entries and buttons under the box.
    for (QWidget* widget : {displayContainer_, inputContainer_, static_cast<QWidget*>(btnMin_),
                            static_cast<QWidget*>(btnClose_)})
        widget->setEnabled(false);
    // Undoes the disabling, and must list the same widgets. Enabling comes before the focus, since
    // a disabled entry cannot take it; the entry is chosen by the mode at closing time.
    connect(frame, &ui_kit::GlobalMessageFrame::sigCloseWindow, this, [this] {
        for (QWidget* widget : {displayContainer_, inputContainer_, static_cast<QWidget*>(btnMin_),
                                static_cast<QWidget*>(btnClose_)})
            widget->setEnabled(true);
        (presenter_->unlockMode() == kUnlockWithPassword ? passwordEdit_ : verifyCodeEdit_)
            ->setFocus(Qt::OtherFocusReason);
    });
    frame->move(0, 0);
    frame->raise();
    frame->setContentWidget(box, true, false);
}

// Sets text and underline from the same theme token, so the two always match in colour. The token
// arrives as an int and is cast without a range check, so pass theme constants only.
void SafeLockWindow::setLinkState(int colorToken, bool underline) {
    const auto token = static_cast<client::theme::ThemeColorToken>(colorToken);
    forgotPasswordLabel_->setTextColor(token);
    linkUnderline_->setStyleSheet(
        QStringLiteral("background-color:%1;").arg(ui_kit::cssRgba(ui_kit::themeColor(token))));
    linkUnderline_->setVisible(underline);
}

// --- Events ---

bool SafeLockWindow::eventFilter(QObject* watched, QEvent* event) {
    // Hover, press and leave only restyle the link and pass on to the label. The release does the
    // work, switching the unlock mode, and is consumed so the label does not handle it as well.
    if (watched == forgotPasswordLabel_) {
        switch (event->type()) {
            case QEvent::Enter: setLinkState(client::theme::kTextBrandAlpha204, true); break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:  // the second press of a double click
                setLinkState(client::theme::kTextBrandHover, true);
                break;
            case QEvent::MouseButtonRelease:
                setLinkState(client::theme::kTextBrandAlpha204, true);
                onForgotPasswordClicked();
                return true;
            case QEvent::Leave: setLinkState(client::theme::kTextBrand, false); break;
            default: break;
        }
        return ui_kit::BasicMainWindow::eventFilter(watched, event);
    }
    // The line is toggled, not set, so it depends on FocusIn and FocusOut coming in pairs. Moving
    // from one entry to the other toggles twice and leaves it highlighted. Handling one of the two
    // events alone would invert it.
    if ((watched == passwordEdit_ || watched == verifyCodeEdit_) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        horLineLabel_->toggleSvg();
    }
    return ui_kit::BasicMainWindow::eventFilter(watched, event);
}

void SafeLockWindow::mousePressEvent(QMouseEvent* event) {
    // A drag starts only where no visible child lies under the pointer. The page containers cover
    // everything from y = 32 down, which leaves the free part of the title strip.
    if (event->button() != Qt::LeftButton || childAt(event->pos()) != nullptr) return;
    // The distance from the frame's corner to the pointer stays fixed during the drag, so the
    // window does not jump to the pointer on the first move.
    dragOffset_ = event->globalPos() - frameGeometry().topLeft();
    dragging_ = true;
    event->accept();
}

void SafeLockWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    QPoint target = event->globalPos() - dragOffset_;
    if (QScreen* screen = QGuiApplication::screenAt(event->globalPos())) {
        const QRect area = screen->availableGeometry();
        // Keeps a strip of about 32 px on the screen under the pointer, so the window can be
        // caught again. With an area from 0 to 1919, x stays between 0 - 680 + 32 = -648 and 1887.
        // When no screen lies under the pointer, the position is not limited.
        target.setX(qBound(area.left() - width() + 32, target.x(), area.right() - 32));
        target.setY(qBound(area.top() - height() + 32, target.y(), area.bottom() - 32));
    }
    move(target);
    event->accept();
}

void SafeLockWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    event->accept();
}

void SafeLockWindow::keyPressEvent(QKeyEvent* event) {
    // Keys are swallowed while an error box is open, so Return cannot start an unlock behind it.
    if (errorFrame_) {
        event->accept();
        return;
    }
    // A visible display container means the locked page. It stays visible during the first
    // animation step, where showCredentialEntry drops the repeated request.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && displayContainer_->isVisible()) {
        presenter_->unlockNow();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SafeLockWindow::keyReleaseEvent(QKeyEvent* event) {
    if (errorFrame_) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void SafeLockWindow::showEvent(QShowEvent* event) {
    ui_kit::BasicMainWindow::showEvent(event);
    // Shown before the server maps the window: its first frame is this
    // picture, not the desktop under it.
    setPaintedWindowBackground(this);
    // Set on each show, so that the first paint after the window is exposed removes the background
    // again.
    paintedBackground_ = true;
}

void SafeLockWindow::paintEvent(QPaintEvent*) {
    // The temporary background is removed only once the window is exposed; an earlier paint leaves
    // it in place, because it is still what covers the desktop.
    if (paintedBackground_ && windowHandle() != nullptr && windowHandle()->isExposed()) {
        clearPaintedWindowBackground(this);
        paintedBackground_ = false;
    }
    QPainter painter(this);
    // The style sheet's gradient: a widget subclass paints its own sheet.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // During the first animation step both pages are visible, and the locked picture wins until
    // that page is hidden. If a picture failed to load, the gradient drawn above remains as the
    // background.
    if (displayContainer_->isVisible() && !lockedBackground_.isNull()) {
        painter.drawPixmap(QRect(0, 0, width(), height()), lockedBackground_);
        return;
    }
    // The picture fills the top 40 percent, 192 of 480 px. The white box begins at 160 and covers
    // its last 32 px, so no gap shows between them.
    if (inputContainer_->isVisible() && !unlockBackground_.isNull())
        painter.drawPixmap(QRect(0, 0, width(), static_cast<int>(height() * 0.4)), unlockBackground_);
}

void SafeLockWindow::resizeEvent(QResizeEvent* event) {
    ui_kit::BasicMainWindow::resizeEvent(event);
    relayout();
}

void SafeLockWindow::closeEvent(QCloseEvent* event) {
    // The lock holds until the presenter accepts a credential: a close
    // from the desktop (Alt+F4, a taskbar's close) must not take it away.
    event->ignore();
}

// Reloads the pictures for the current pixel ratio, then makes the window one pixel larger and
// sets it back on the next turn of the event loop. Setting the same size again would cause no
// resize, and doing both at once could merge them into none. At 681 px, (681 - 680) / 2 is still
// 0, so the containers do not shift meanwhile.
void SafeLockWindow::onSizeRefreshed() {
    reloadImages();
    setFixedSize(kWindowSize + QSize(1, 1));
    QPointer<SafeLockWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->setFixedSize(kWindowSize);
        self->update();
    });
}

}  // namespace client_ui::safe_lock
