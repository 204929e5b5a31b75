/*
 * Shows a notice that explains a delay: a card with text, a checkbox and an OK button, and an icon
 * ball overlapping its upper edge. The outer window turns a reason code into a text and an icon
 * and hands the text to the inner card. The answer travels the other way: OK makes the card emit
 * its checkbox state, and the window passes it on in a signal of its own. Neither class hides
 * itself on OK, so that is left to whoever receives the signal.
 */
#include "client_ui/shell/features/video_ui/panels/delay_reason_window.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log.h"

#include <QMouseEvent>
#include <QPainter>

namespace client_ui::video_ui {

namespace {

constexpr char kTag[] = "Client.Control";
constexpr char kNetworkIcon[] = "common/message_box/delay_reason_network";
constexpr char kCapabilityIcon[] = "common/message_box/delay_reason_capability";
constexpr char kUnchecked[] = "file_transfer/checkbox/file_transfer_item_unchecked";
constexpr char kChecked[] = "file_transfer/checkbox/file_transfer_item_checked";

// Maps codes 1 to 9 to table entries 0 to 8 and gives null for any other code. The order of the
// table is the meaning of the codes: a new text goes at the end, together with a higher upper
// bound. The table holds addresses, so the strings are not copied and the caller must not delete
// the result.
const QString* reasonText(int reason) {
    static const QString* const kTexts[] = {
        &ui_text::kHighNetworkLatencyIsDetectedPleaseTry,    &ui_text::kHighNetworkLatencyIsDetectedPleaseTry2,
        &ui_text::kHighNetworkLatencyIsDetectedPleaseTry3,   &ui_text::kLimitedByDevicePerformanceTheImageMay,
        &ui_text::kLimitedByDevicePerformanceTheImageMay2,   &ui_text::kLimitedByDevicePerformanceTheImageMay3,
        &ui_text::kTheGraphicsCardDriverVersionOnThe,        &ui_text::kHighResourceConsumptionOnTheClientDevice,
        &ui_text::kHighResourceConsumptionOnTheControlDevice};
    return reason >= 1 && reason <= 9 ? kTexts[reason - 1] : nullptr;
}

// Turns the widget into a frameless tool window that stays out of the focus order, so the notice
// does not take the keyboard from the session. Changing window flags hides a widget that is
// already shown, so this belongs before the first show.
void makeNoticeWindow(QWidget* widget) {
    widget->setWindowFlags(widget->windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setCursor(Qt::ArrowCursor);
    widget->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

DelayReasonTips::DelayReasonTips(QWidget* parent) : QWidget(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("DelayReasonTipsClass"));
    resize(348, 153);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setWindowTitle(QStringLiteral("DelayReasonTips"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);

    okBtn_ = new ui_kit::ThemedPushButton(this);
    okBtn_->setObjectName(QStringLiteral("okBtn"));
    okBtn_->setGeometry(230, 90, 82, 24);
    // No focus here either: a click on the button leaves the keyboard where it was.
    okBtn_->setFocusPolicy(Qt::NoFocus);
    okBtn_->setButtonStyleId(ui_kit::ThemedPushButton::ButtonStyleId::kDelayReasonOk);
    okBtn_->setText(ui_text::kGotIt3);

    tipsLabel_ = new ui_kit::ThemedLabel(ui_text::kDontShowAgain2, this);
    tipsLabel_->setObjectName(QStringLiteral("tipsLabel"));
    tipsLabel_->setGeometry(65, 92, 120, 20);
    tipsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tipsLabel_->setWordWrap(false);
    // Lets a press on the text act like a press on the small 16-pixel checkbox, by way of
    // `eventFilter`.
    tipsLabel_->installEventFilter(this);

    checkAll_ = new ui_kit::SvgPushButton(this);
    checkAll_->setObjectName(QStringLiteral("checkAll"));
    checkAll_->setGeometry(41, 95, 16, 16);
    checkAll_->setIconPrefix(kUnchecked);

    contentLabel_ = new ui_kit::HtmlLabel(QStringLiteral("TextLabel"), this);
    contentLabel_->setObjectName(QStringLiteral("contentLabel"));
    // Three lines fit above the buttons: the English sentences take three in
    // the fonts of Linux desktops.
    contentLabel_->setGeometry(37, 33, 274, 52);
    contentLabel_->setWordWrap(true);

    connect(checkAll_, &ui_kit::SvgPushButton::btnClicked, this, &DelayReasonTips::onCheckAllClicked);
    connect(okBtn_, &QPushButton::clicked, this, &DelayReasonTips::onOkBtnClicked);
}

// Keeps the plain text for `contentText` and shows a styled, escaped copy, so a "<" in the text
// appears as a character and is not read as markup.
void DelayReasonTips::setContentText(const QString& text) {
    contentText_ = text;
    const QString style =
        ui_kit::buildTextStyle(client::theme::kTextBlackAlpha230, 13, 16, 0, QStringLiteral("width:100%"));
    // Both values go into one `arg` call, which fills the places in a single pass: a "%1" inside
    // the text is left alone, where chained calls would replace it.
    contentLabel_->setText(QStringLiteral("<p style='%1'>%2</p>").arg(style, text.toHtmlEscaped()));
}

QString DelayReasonTips::contentText() const { return contentText_; }

// Flips the state and its icon only; nothing is reported until OK is pressed.
void DelayReasonTips::onCheckAllClicked() {
    checked_ = !checked_;
    checkAll_->changeIconPrefix(checked_ ? kChecked : kUnchecked);
}

// Emitted on every OK, with false when the box is not ticked.
void DelayReasonTips::onOkBtnClicked() { Q_EMIT sendCloseTips(checked_); }

bool DelayReasonTips::eventFilter(QObject* watched, QEvent* event) {
    // The second press of a quick double click arrives as a double click.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    // The order of the tests matters: the cast to a mouse event is valid only once `press` has
    // shown the type. Other buttons do not toggle.
    if (watched == tipsLabel_ && press && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        onCheckAllClicked();
    }
    return QWidget::eventFilter(watched, event);
}

// Renders the picture at the widget's present size and pixel ratio, so it stays sharp on scaled
// screens. It is made anew for each paint, so nothing has to be refreshed when the size or the
// screen changes.
QPixmap DelayReasonTips::createBackgroundPixmap() const {
    return ui_kit::renderSvgPixmap(QStringLiteral(":/common/message_box/delay_reason_box_bk.svg"), size(),
                                   ui_kit::devicePixelRatioOf(this, true));
}

void DelayReasonTips::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(rect(), createBackgroundPixmap());
}

DelayReasonWindow::DelayReasonWindow(QWidget* parent) : QWidget(parent) {
    // Comes before any child is built, as the card's background is read from a resource path.
    registerVideoUiResources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("DelayReasonWindowClass"));
    resize(348, 188);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setWindowTitle(QStringLiteral("DelayReasonWindow"));
    iconBall_ = new ui_kit::SvgLabel(this);
    iconBall_->setObjectName(QStringLiteral("iconBall"));
    iconBall_->setGeometry(278, 0, 50, 50);
    tips_ = new DelayReasonTips(this);
    tips_->setObjectName(QStringLiteral("tipsWidget"));
    // The card starts at 35 and fills the window down to 188, while the ball reaches down to 50,
    // so the two overlap by 15 pixels.
    tips_->setGeometry(0, 35, 348, 153);
    tips_->raise();
    // Raised last, so that the ball lies over the card's edge and not under it.
    iconBall_->raise();
    makeNoticeWindow(this);
    // A starting icon, so the ball is not empty before the first reason arrives.
    iconName_ = kCapabilityIcon;
    iconBall_->setSvg(iconName_, false, {});
    connect(tips_, &DelayReasonTips::sendCloseTips, this, &DelayReasonWindow::onCloseTips);
}

// Does nothing when the code is unchanged, so it can be called with every new measurement without
// redrawing.
void DelayReasonWindow::setDelayReason(int reason) {
    if (reason == reason_) return;
    // Stored before the lookup, so an unknown code that keeps arriving is logged once and not at
    // each call.
    reason_ = reason;
    const QString* text = reasonText(reason);
    if (!text) {
        ORVO_LOG_WARN(kTag) << "unsupported: delay_reason result=unsupported type=" << reason;
        // An unknown code such as 0 or 10 clears the text but leaves the last icon in place.
        tips_->setContentText({});
        return;
    }
    // Codes 1 to 3 are the network texts in the table and 4 to 9 the performance ones; this limit
    // has to move along with the table's order.
    iconName_ = reason <= 3 ? kNetworkIcon : kCapabilityIcon;
    iconBall_->changeSvg(iconName_);
    tips_->setContentText(*text);
}

// Passes the checkbox state on unchanged, so a receiver has to look at the value: the signal also
// comes with false.
void DelayReasonWindow::onCloseTips(bool doNotShowAgain) { Q_EMIT sendNoShowDelayReason(doNotShowAgain); }

}  // namespace client_ui::video_ui
