/*
 * Lays out a thin bar of icon, name and buttons, and keeps the name shortened to fit. Button
 * clicks are passed straight on as the bar's own signals, and setters change icons, tooltips and
 * visibility. The separator and the switch-screen button are not in the layout: `refreshNameLabel`
 * places them over the name label, right behind the text. It therefore has to run after any change
 * of the name, the bar's width or that button's visibility.
 */
#include "client_ui/shell/features/video_ui/mini_window/mini_window_chrome.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::video_ui {
namespace {

constexpr int kHeight = 32;
constexpr int kNameMinimumWidth = 72;
// Room the switch-screen button takes after the name.
constexpr int kSwitchScreenRoom = 36;
const QString kIcons = QStringLiteral("multi_screen/mini_window/");

// The parent owns the button; `icon` is a file stem under `kIcons`.
ui_kit::SvgPushButton* makeButton(QWidget* parent, int width, const char* icon, const QString& toolTip) {
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setFixedSize(width, kHeight);
    button->setIconPrefix(kIcons + QLatin1String(icon), true);
    button->setToolTipText(toolTip);
    return button;
}

}  // namespace

MiniWindowChrome::MiniWindowChrome(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MiniWindowChrome"));
    setFixedHeight(kHeight);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setFixedSize(28, 28);
    icon_->setSvg(kIcons + QStringLiteral("logo_screen"), false, QMargins());
    name_ = new ui_kit::ThemedLabel(this);
    name_->setObjectName(QStringLiteral("MiniWindowDeviceName"));
    // The device's and the peer's names: shown as written, never as markup.
    name_->setTextFormat(Qt::PlainText);
    name_->setFixedHeight(24);
    // With the switch-screen button shown, this minimum still leaves 72 - 36 = 36 pixels for text.
    name_->setMinimumWidth(kNameMinimumWidth);
    // The name takes all spare width, which keeps the fixed-size buttons at the right end.
    name_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui_kit::applyLabelTextStyle(name_, client::theme::kTextBlackAlpha230, 12, 400);
    name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    separator_ = new ui_kit::SvgLabel(this);
    separator_->setFixedSize(1, 6);
    separator_->setSvg(kIcons + QStringLiteral("split"), false, QMargins());
    separator_->hide();
    switchScreen_ = makeButton(this, 28, "switch_screen", ui_text::kSwitchMonitor);
    // Hidden explicitly, as `refreshNameLabel` reads this flag to decide whether to keep room for
    // the button.
    switchScreen_->hide();
    pin_ = makeButton(this, 28, "pin", ui_text::kPinned);
    pinToolTip_ = ui_text::kPinned;
    exitMini_ = makeButton(this, 28, "exit_mini", ui_text::kExitMiniWindow);
    minimize_ = makeButton(this, 32, "min", ui_text::kMinimize);
    close_ = makeButton(this, 32, "close", ui_text::kClose);
    closeToolTip_ = ui_text::kClose;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(icon_);
    layout->addSpacing(4);
    layout->addWidget(name_);
    layout->addWidget(pin_);
    layout->addSpacing(2);
    layout->addWidget(exitMini_);
    layout->addSpacing(6);
    layout->addWidget(minimize_);
    layout->addWidget(close_);
    // Both lie on top of the name label's area, so they have to be above it to be seen and
    // clicked.
    separator_->raise();
    switchScreen_->raise();
    connect(switchScreen_, &ui_kit::SvgPushButton::btnClicked, this, &MiniWindowChrome::sigSwitchScreenClicked);
    connect(pin_, &ui_kit::SvgPushButton::btnClicked, this, &MiniWindowChrome::sigPinTopClicked);
    connect(exitMini_, &ui_kit::SvgPushButton::btnClicked, this, &MiniWindowChrome::sigExitMiniClicked);
    connect(minimize_, &ui_kit::SvgPushButton::btnClicked, this, &MiniWindowChrome::sigMinClicked);
    connect(close_, &ui_kit::SvgPushButton::btnClicked, this, &MiniWindowChrome::sigCloseClicked);
}

// The logo wins over the screen kind: with both flags set the logo is shown. Also brings the icon
// back after `hideScreenIcon`.
void MiniWindowChrome::setScreenIcon(bool logo, bool virtualScreen) {
    const char* name = logo ? "logo_screen" : (virtualScreen ? "virtual_screen" : "real_screen");
    icon_->changeSvg(kIcons + QLatin1String(name));
    icon_->show();
}

void MiniWindowChrome::hideScreenIcon() { icon_->hide(); }

// Keeps the full name, since the label holds only the shortened text and a wider bar has to be
// able to show more again.
void MiniWindowChrome::setDeviceName(const QString& name) {
    deviceName_ = name;
    refreshNameLabel();
}

// Changes only the button's look and tooltip. A click raises `sigCloseClicked` in both cases, so
// the receiver has to know which meaning applies.
void MiniWindowChrome::setReturnToMainWindow(bool returnToMain) {
    close_->changeIconPrefix(kIcons + (returnToMain ? QStringLiteral("return_main_window") : QStringLiteral("close")),
                             true);
    closeToolTip_ = returnToMain ? ui_text::kBackToMainWindow : ui_text::kClose;
    close_->setToolTipText(closeToolTip_);
}

void MiniWindowChrome::setSwitchScreenVisible(bool visible) {
    switchScreen_->setVisible(visible);
    separator_->setVisible(visible);
    refreshNameLabel();
}

// Shows the state it is given; a click on the pin does not change it here, so the owner has to
// call this once the state has changed.
void MiniWindowChrome::setPinned(bool pinned) {
    pin_->changeIconPrefix(kIcons + (pinned ? QStringLiteral("pinned") : QStringLiteral("pin")), true);
    pinToolTip_ = pinned ? ui_text::kUnpin : ui_text::kPinned;
    pin_->setToolTipText(pinToolTip_);
}

// The buttons are left out, so that pressing one is not taken for the start of a drag.
QList<QWidget*> MiniWindowChrome::titleBarWidgets() const { return {icon_, name_, separator_}; }

// Shortens the name in the middle, keeping its start and end readable, and puts the separator and
// switch button after it. With a 100-pixel label and the button shown, a 150-pixel name is cut to
// 64; the separator goes to 68 and the button to 72, ending exactly at 100. A 40-pixel name stays
// whole and the button moves up to 48.
void MiniWindowChrome::refreshNameLabel() {
    // `isHidden` tells what was asked for even while the bar itself is not on screen; `isVisible`
    // would be false then and the room would be missed.
    const bool switchVisible = !switchScreen_->isHidden();
    // Before the first layout the label may have no width; the minimum stands in for it.
    const int labelWidth = name_->width() > 0 ? name_->width() : kNameMinimumWidth;
    const int available = std::max(0, labelWidth - (switchVisible ? kSwitchScreenRoom : 0));
    const QFontMetrics metrics(name_->font());
    name_->setText(metrics.elidedText(deviceName_, Qt::ElideMiddle, available));
    const int limit = std::max(0, name_->width() - (switchVisible ? kSwitchScreenRoom : 0));
    const int end = std::min(metrics.horizontalAdvance(deviceName_), limit);
    // 13 centres the 6-pixel separator in the 32-pixel bar.
    separator_->move(name_->x() + end + 4, 13);
    switchScreen_->move(name_->x() + end + 8, 0);
}

void MiniWindowChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui_kit::themeColor(client::theme::kFillCoolGray));
}

void MiniWindowChrome::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshNameLabel();
}

// A button hidden under the pointer may miss its leave event, so the icon states are reset here
// and the bar does not come back with a button still highlighted.
void MiniWindowChrome::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    for (ui_kit::SvgPushButton* button : {switchScreen_, pin_, exitMini_, minimize_, close_}) button->resetIconState();
}

}  // namespace client_ui::video_ui
