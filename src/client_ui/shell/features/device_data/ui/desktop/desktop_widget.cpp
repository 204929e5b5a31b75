/*
 * Joins the picture and the tool bar into one card of fixed size, and builds the overlay for a
 * connected device. Device state enters through setDeviceData and goes to both children, while
 * their requests leave as signals of the card. initUi has to run once before the other calls,
 * because it creates the children that they use without a check.
 */
#include "client_ui/shell/features/device_data/ui/desktop/desktop_widget.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_bottom_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_image_widget.h"
#include "client_ui/shell/features/device_data/ui/desktop/desktop_thumbnail.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace client_ui::device_data {

using client_core::device_detail::DeviceDetailViewState;

DesktopWidget::DesktopWidget(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("DesktopWidget")); }

void DesktopWidget::initUi() {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setFixedSize(kPictureWidth, kPictureHeight + DesktopBottomWidget::kHeight);
    image_ = new DesktopImageWidget(this);
    image_->move(0, 0);
    bottom_ = new DesktopBottomWidget(this);
    bottom_->initUi();
    bottom_->move(0, kPictureHeight);
    // Queued, so the bar takes its strip in a later pass of the event loop, after the picture's
    // code that emitted the signal has returned. Both sides keep their own handle to the pixmap,
    // as the signal passes it by value.
    connect(image_, &DesktopImageWidget::fetechPixmapFinished, bottom_, &DesktopBottomWidget::onFetechPixmapFinished,
            Qt::QueuedConnection);
    // From here on signals are connected straight to signals: the card passes the requests up
    // unchanged and adds no decision of its own.
    connect(bottom_, &DesktopBottomWidget::deviceToolRequested, this, &DesktopWidget::deviceToolRequested);
    connect(bottom_, &DesktopBottomWidget::moreToolsRequested, this, &DesktopWidget::moreToolsRequested);
    connect(image_, &DesktopImageWidget::sigOpenDesktopRequested, this, &DesktopWidget::sigOpenDesktopRequested);
    connect(image_, &DesktopImageWidget::sigShowExistingVideoRequested, this,
            &DesktopWidget::sigShowExistingVideoRequested);
    connect(image_, &DesktopImageWidget::sigWakeDeviceRequested, this, &DesktopWidget::sigWakeDeviceRequested);
    connect(image_, &DesktopImageWidget::sigWakeDeviceTimeout, this, &DesktopWidget::sigWakeDeviceTimeout);
    connect(image_, &DesktopImageWidget::sigIdleUpgradingTimeout, this, &DesktopWidget::sigIdleUpgradingTimeout);
}

void DesktopWidget::setDeviceData(const DeviceDetailViewState& state) {
    image_->setDeviceData(state);
    bottom_->applyTools(state);
    // The card decides by the record's entries, whatever the bar built.
    const bool withTools = !state.tools.empty();
    bottom_->setVisible(withTools);
    // The size is set before this call returns because DeviceDesktopScene reads height() right
    // afterwards to place what lies below. With tools the card is 240 + 52 = 292 high, without
    // them 240, so no gap is left for the hidden bar.
    setFixedSize(kPictureWidth, kPictureHeight + (withTools ? DesktopBottomWidget::kHeight : 0));
}

void DesktopWidget::showWakeLoading() { image_->showWakeLoading(); }
void DesktopWidget::setWakeResult(bool commandSent, int errorCode) { image_->setWakeResult(commandSent, errorCode); }

// The children have fixed places on the 600 x 240 picture and are centred on x = 300: the text
// spans 100 to 500 and the icon 260 to 340. The picture is the parent and so owns the overlay.
DesktopShowVideoWidget::DesktopShowVideoWidget(QWidget* picture) : QWidget(picture) {
    setObjectName(QStringLiteral("DesktopShowVideoWidgetClass"));
    setFixedSize(kPictureWidth, kPictureHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* text = new ui_kit::ThemedLabel(this);
    text->setObjectName(QStringLiteral("textLabel"));
    text->setGeometry(100, 126, 400, 20);
    text->setAlignment(Qt::AlignCenter);
    text->setTextColor(client::theme::kTextWhiteAlpha179);
    text->setText(ui_text::kConnected);
    auto* shadow = new QGraphicsDropShadowEffect(text);
    shadow->setColor(ui_kit::themeColor(client::theme::kShadowBlackAlpha77));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    // The label takes ownership of the effect here.
    text->setGraphicsEffect(shadow);
    auto* icon = new ui_kit::SvgLabel(this);
    icon->setObjectName(QStringLiteral("connectLabel"));
    icon->setGeometry(260, 42, 80, 80);
    icon->setSvg(QStringLiteral("device/devicelist/self_connected"));
    button_ = new ui_kit::TextPushButton(this);
    button_->setObjectName(QStringLiteral("showBtn"));
    button_->setButtonType(ui_kit::TextPushButton::kPrimary);
    button_->setTextPixelSize(14);
    button_->setText(ui_text::kShowClientWindow);
    QFont font = button_->font();
    // Size and weight are set on the copy as well, so the text is measured with these values
    // whatever font() returned for them.
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    // The 40 pixels are room beside the text, 20 on each side if it is centred. A text 90 wide
    // gives a button 130 wide at x = (600 - 130) / 2 = 235, so a longer translation still stays
    // centred.
    const int width = ui_kit::textWidth(font, ui_text::kShowClientWindow) + 40;
    button_->setGeometry((kPictureWidth - width) / 2, 166, width, 32);
    connect(button_, &QPushButton::clicked, this, &DesktopShowVideoWidget::sigShowVideoWidget);
    setObjectName(QStringLiteral("DesktopShowVideoWidget"));
}

bool DesktopShowVideoWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
        case QEvent::MouseButtonRelease:
        case QEvent::Enter:
        case QEvent::Leave:
            // Returning true without calling QWidget::event leaves a press accepted, and an
            // accepted mouse event is not handed on to the parent, here the picture with its own
            // click handling. The button is a child and gets its clicks directly, so it keeps
            // working.
            return true;
        default:
            return QWidget::event(event);
    }
}

void DesktopShowVideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    // Fills the whole overlay, whatever region was asked for; the text, icon and button are
    // children and are painted after it.
    painter.fillRect(rect(), ui_kit::themeColor(client::theme::kBorderBlackAlpha1));
}

}  // namespace client_ui::device_data
