/*
 * Draws the notice cards of a device page and runs the links in them. Two cards share a base that
 * handles closing, the border and the mapping of hover texts to link states; the third card is
 * plain fixed text. A link changes its look by being rendered again: a hover signal arrives, a
 * slot picks a state, and render rebuilds the label's HTML in the matching colour. The link cards
 * create their labels first and call refreshTexts last, because refreshTexts and render use those
 * labels.
 */
#include "client_ui/shell/features/device_data/ui/offline_notice/offline_notices.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/device_page_links.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "shared/business/environment/environment.h"

namespace client_ui::device_data {
namespace {

using client::theme::ThemeColorToken;

// Just names the anchor and is never opened here; the click is found by its position in
// mouseReleaseEvent.
const QString kFeedbackHref = QStringLiteral("idle_update_timeout_feedback");

const QLatin1String kNoticeFontFamily("Microsoft YaHei UI");

// The font family is appended to the label's existing style sheet, since setStyleSheet replaces
// the whole sheet and would drop whatever applyLabelTextStyle put there. The parent owns the
// label.
ui_kit::CustomLinkLabel* noticeLabel(const char* name, const QRect& geometry, bool title, QWidget* parent) {
    auto* label = new ui_kit::CustomLinkLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFrameShape(QFrame::NoFrame);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextBlackAlpha230, title ? 14 : 12, title ? 700 : 400);
    // The notices ask for their own face; where it is not installed the font
    // system falls back to a similar one.
    label->setStyleSheet(label->styleSheet() + QStringLiteral("QLabel{font-family:\"%1\";}").arg(kNoticeFontFamily));
    return label;
}

void addInfoIcon(QWidget* parent) {
    auto* icon = new ui_kit::SvgLabel(parent);
    icon->setObjectName(QStringLiteral("infoIcon"));
    icon->setGeometry(16, 14, 16, 16);
    icon->setSvg(QStringLiteral("remote_boot/remote_boot_tips"));
}

// Address and text are escaped so that characters such as & or < cannot break the anchor. The
// three-argument arg fills all markers in one pass, so a %1 inside an argument stays as it is.
QString linkHtml(const QString& href, const QString& text, int state) {
    const ThemeColorToken colour = state == kLinkHover     ? client::theme::kTextBrandHover
                                   : state == kLinkPressed ? client::theme::kTextBrandPressed
                                                           : client::theme::kTextBrand;
    return QStringLiteral("<a style=\"%1\" href=\"%2\">%3</a>")
        .arg(ui_kit::buildLinkStyle(colour, state != kLinkNormal, 0, QString()), href.toHtmlEscaped(),
             text.toHtmlEscaped());
}

// Gives the text before the link, whose width is where the link starts: "Please %1 now" gives
// "Please ". A template without %1 comes back whole.
QString prefixOf(const QString& templ) {
    const int at = templ.indexOf(QLatin1String("%1"));
    return at < 0 ? templ : templ.left(at);
}

void paintCard(QWidget* widget, ThemeColorToken border) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset fits the one-pixel border to the pixel grid: at a width of 600 the path
    // runs from 0.5 to 599.5 and the stroke covers 0 to 600.
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, ui_kit::themeColor(client::theme::kFillGray218Alpha77));
    painter.setPen(QPen(ui_kit::themeColor(border), 1));
    painter.drawPath(path);
}

}  // namespace

OfflineBaseWidget::OfflineBaseWidget(QWidget* parent) : ui_kit::AnimationAnchorWidget(parent) {}

// Also puts the links back to their normal look. refreshTexts uses the derived card's labels, so
// call this only after the derived constructor has made them.
void OfflineBaseWidget::setNoticeStyle(int style) {
    style_ = style;
    refreshTexts();
    update();
}

void OfflineBaseWidget::onBtnCloseClicked() {
    // Set on the first click and not reset, so the close signal goes out at most once per card.
    // Hiding the card is left to the receiver.
    if (closed_) return;
    closed_ = true;
    Q_EMIT sigOfflineWidgetClose();
}

ui_kit::SvgPushButton* OfflineBaseWidget::addCloseButton() {
    auto* button = new ui_kit::SvgPushButton(this);
    button->setObjectName(QStringLiteral("closeBtn"));
    button->setGeometry(562, 6, 32, 32);
    button->setIconPrefix(QStringLiteral("device/devicelist/add_dev_close"), true);
    connect(button, &ui_kit::SvgPushButton::btnClicked, this, &OfflineBaseWidget::onBtnCloseClicked);
    return button;
}

// An empty text means normal, "Enter" hover and "Press" pressed; other texts leave the label as it
// is.
void OfflineBaseWidget::handleCustomHover(const QString& link, ui_kit::CustomLinkLabel* label) {
    if (!label) return;
    if (link.isEmpty()) {
        render(label, kLinkNormal);
    } else if (link == QLatin1String("Enter")) {
        render(label, kLinkHover);
    } else if (link == QLatin1String("Press")) {
        render(label, kLinkPressed);
    }
}

void OfflineBaseWidget::paintEvent(QPaintEvent*) {
    paintCard(this, style_ == 2 ? client::theme::kBorderBlackAlpha24 : client::theme::kBorderBlackAlpha20);
}

IdleUpdatingTimeoutWidget::IdleUpdatingTimeoutWidget(QWidget* parent) : OfflineBaseWidget(parent) {
    setObjectName(QStringLiteral("IdleUpdatingTimeoutWidget"));
    setFixedSize(600, 64);
    addInfoIcon(this);
    title_ = noticeLabel("titleLabel", QRect(44, 12, 496, 20), true, this);
    title_->setWordWrap(true);
    addCloseButton();
    content_ = noticeLabel("contentLabel", QRect(44, 36, 496, 18), false, this);
    content_->setWordWrap(true);
    content_->setEnabled(false);
    connect(content_, &QLabel::linkHovered, this, &IdleUpdatingTimeoutWidget::labelHoverd);
    connect(content_, &ui_kit::CustomLinkLabel::customLinkHovered, this, &IdleUpdatingTimeoutWidget::customHoverd);
    refreshTexts();
}

void IdleUpdatingTimeoutWidget::refreshTexts() {
    title_->setText(ui_text::kDeviceUpdateFailed.toHtmlEscaped());
    const QString prefix = prefixOf(ui_text::kRestartAppOnDevice);
    content_->setFixedSize(496, 18);
    // Measured in label coordinates from the unescaped strings, as those are what appears on
    // screen. A prefix 100 pixels wide and a link 60 wide give x 100 to 159. mouseReleaseEvent
    // tests against this rectangle, so it has to follow the texts.
    feedbackLink_ = QRect(ui_kit::textWidth(content_->font(), prefix), 0,
                          ui_kit::textWidth(content_->font(), ui_text::kSubmitFeedback), 18);
    content_->setLinkRect(feedbackLink_);
    render(content_, kLinkNormal);
}

void IdleUpdatingTimeoutWidget::render(ui_kit::CustomLinkLabel* label, int state) {
    // The template is escaped before arg inserts the anchor; the other way round the markup would
    // show as text. Escaping leaves %1 intact.
    label->setText(ui_text::kRestartAppOnDevice.toHtmlEscaped().arg(linkHtml(kFeedbackHref, ui_text::kSubmitFeedback, state)));
    label->setCursor(state == kLinkNormal ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void IdleUpdatingTimeoutWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The event position is relative to the card, the rectangle to the label at 44, 36. A release
    // at (150, 45) becomes (106, 9) and hits a link covering x 100 to 159.
    const QPoint inLabel = content_->mapFrom(this, event->pos());
    if (event->button() == Qt::LeftButton && feedbackLink_.contains(inLabel)) {
        render(content_, kLinkHover);
        Q_EMIT feedbackRequested();
        return;
    }
    OfflineBaseWidget::mouseReleaseEvent(event);
}

void IdleUpdatingTimeoutWidget::labelHoverd(QString link) {
    render(qobject_cast<ui_kit::CustomLinkLabel*>(sender()), link.isEmpty() ? kLinkNormal : kLinkHover);
}

void IdleUpdatingTimeoutWidget::customHoverd(QString link) {
    handleCustomHover(link, qobject_cast<ui_kit::CustomLinkLabel*>(sender()));
}

OfflineBootFailedWidget::OfflineBootFailedWidget(QWidget* parent) : OfflineBaseWidget(parent) {
    setObjectName(QStringLiteral("OfflineBootFailedWidget"));
    setFixedSize(600, 104);
    addInfoIcon(this);
    auto* title = noticeLabel("titleLabel", QRect(44, 12, 496, 20), true, this);
    title->setText(ui_text::kUnableToPowerOnPleaseCheckThe.toHtmlEscaped());
    addCloseButton();
    auto* first = noticeLabel("textLabel_1", QRect(44, 36, 496, 18), false, this);
    first->setWordWrap(true);
    first->setText(ui_text::kN1NetworkAdapterWakeUpOptionsNot.toHtmlEscaped());
    auto* second = noticeLabel("textLabel_2", QRect(44, 54, 496, 18), false, this);
    second->setWordWrap(true);
    second->setText(ui_text::kN2WakeOnLANIsNotEnabled.toHtmlEscaped());
    tutorial_ = noticeLabel("textLabel", QRect(44, 72, 241, 18), false, this);
    service_ = noticeLabel("textLabelTail", QRect(330, 72, 121, 18), false, this);
    for (ui_kit::CustomLinkLabel* label : {tutorial_, service_}) {
        // Clicks must come through labelActived, which checks the address; a label that opens
        // links itself does not emit linkActivated.
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkHovered, this, &OfflineBootFailedWidget::labelHoverd);
        connect(label, &ui_kit::CustomLinkLabel::customLinkHovered, this, &OfflineBootFailedWidget::customHoverd);
        connect(label, &QLabel::linkActivated, this, &OfflineBootFailedWidget::labelActived);
    }
    refreshTexts();
}

// The order matters: the tutorial label needs its text before adjustSize can fit its width, and
// the service label is then placed at its right edge. A tutorial label at x 44 that becomes 200
// wide puts the service label at x 244. The fixed height holds adjustSize to 18 pixels.
void OfflineBootFailedWidget::refreshTexts() {
    const QFont font = tutorial_->font();
    const int extra = shared::environment::isGlobalLanguage() ? 8 : 0;
    tutorial_->setLinkRect(QRect(ui_kit::textWidth(font, prefixOf(ui_text::kIfTheProblemRemainsUnsolvedYouCan)), 0,
                                 ui_kit::textWidth(font, ui_text::kViewTutorial) + extra, 18));
    tutorial_->setFixedHeight(18);
    render(tutorial_, kLinkNormal);
    tutorial_->adjustSize();
    service_->move(tutorial_->x() + tutorial_->width(), tutorial_->y());
    const QString prefix2 = prefixOf(ui_text::kOr1);
    service_->setFixedWidth(ui_kit::textWidth(font, prefix2) +
                            ui_kit::textWidth(font, ui_text::kContactOurCustomerService) + 100);
    service_->setLinkRect(QRect(ui_kit::textWidth(font, prefix2), 0,
                                ui_kit::textWidth(font, ui_text::kContactOurCustomerService), 18));
    render(service_, kLinkNormal);
}

void OfflineBootFailedWidget::render(ui_kit::CustomLinkLabel* label, int state) {
    if (label == tutorial_) {
        label->setText((ui_text::kIfTheProblemRemainsUnsolvedYouCan + QLatin1Char(' '))
                           .toHtmlEscaped()
                           .arg(linkHtml(wakeOnLanTutorialUrl(), ui_text::kViewTutorial, state)));
    } else if (label == service_) {
        label->setText(ui_text::kOr1.toHtmlEscaped().arg(
            linkHtml(customerServiceUrl(), ui_text::kContactOurCustomerService, state)));
    } else {
        // Also reached with null, when the sender() cast in a slot finds no label.
        return;
    }
    if (state == kLinkHover) label->setCursor(Qt::PointingHandCursor);
    if (state == kLinkNormal) label->setCursor(Qt::ArrowCursor);
}

void OfflineBootFailedWidget::labelHoverd(QString link) {
    render(qobject_cast<ui_kit::CustomLinkLabel*>(sender()), link.isEmpty() ? kLinkNormal : kLinkHover);
}

void OfflineBootFailedWidget::customHoverd(QString link) {
    handleCustomHover(link, qobject_cast<ui_kit::CustomLinkLabel*>(sender()));
}

void OfflineBootFailedWidget::labelActived(QString link) {
    // Rendering replaces the label's text together with the clicked anchor. link is a by-value
    // copy and stays valid for the comparison below.
    render(qobject_cast<ui_kit::CustomLinkLabel*>(sender()), kLinkHover);
    // Only the two configured pages are offered; nothing else is opened.
    if (link == wakeOnLanTutorialUrl() || link == customerServiceUrl()) QDesktopServices::openUrl(QUrl(link));
}

// Not an OfflineBaseWidget, so it has no close button, notice style or link handling. The platform
// is just kept for its getter.
MacNoSupportWidget::MacNoSupportWidget(QWidget* parent, int platform)
    : ui_kit::AnimationAnchorWidget(parent), platform_(platform) {
    setObjectName(QStringLiteral("MacNoSupportWidget"));
    setFixedSize(600, 68);
    addInfoIcon(this);
    auto* title = noticeLabel("titleLabel", QRect(44, 13, 496, 20), true, this);
    title->setText(ui_text::kThisDeviceDoesNotAllowBeingControlled.toHtmlEscaped());
    auto* content = noticeLabel("contentLabel", QRect(44, 37, 496, 18), false, this);
    content->setWordWrap(true);
    content->setText(ui_text::kPleaseConfigurePermissionsInKerrowinSettingsSecurity.toHtmlEscaped());
}

void MacNoSupportWidget::paintEvent(QPaintEvent*) { paintCard(this, client::theme::kBorderBlackAlpha15); }

}  // namespace client_ui::device_data
