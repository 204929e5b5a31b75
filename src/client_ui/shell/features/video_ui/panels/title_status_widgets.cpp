/*
 * Provides two small status widgets, one showing connection quality with the session time, the
 * other a two-state privacy icon. Delay and loss pass through connectionLevel(), whose result
 * directly selects the signal picture. Both widgets forward their button's click as a signal of
 * their own and offer a global point below the button for placing a popup.
 */
#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_ui/shell/features/video_ui/panels/statistics_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_select_change_button.h"
#include "client_ui/uikit/labels/themed_label.h"

#include <cmath>

namespace client_ui::video_ui {

using namespace client::theme;

// Returns 0, 1 or 2, from good to bad. Delay sets the base: under 100 ms is 0, 100 to 150
// inclusive is 1, above that 2. Loss can raise the level but not lower it.
int connectionLevel(int delayMs, double lossRatio) {
    int level = delayMs < 100 ? 0 : (delayMs > 150 ? 2 : 1);
    // Loss is rounded up to a tenth of a percent, so 0.0495 becomes 5.0 and already reaches the
    // middle level. NaN or infinity counts as no loss.
    const double percent = std::isfinite(lossRatio) ? std::ceil(lossRatio * 1000) / 10 : 0;
    if (percent >= 10) {
        level = 2;
    } else if (percent >= 5 && level == 0) {
        level = 1;
    }
    return level;
}

ConnectionStatusWidget::ConnectionStatusWidget(int windowKind, QWidget* parent)
    : QWidget(parent), windowKind_(windowKind) {
    registerVideoUiResources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("SignalSectionWidgetClass"));
    resize(260, 40);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowTitle(QStringLiteral("SignalSectionWidget"));

    signalButton_ = new ui_kit::SvgSelectChangeButton(this);
    signalButton_->setObjectName(QStringLiteral("signalStatusLabel"));
    signalButton_->setGeometry(4, 10, 20, 20);
    // The order must follow connectionLevel(), because its result is used as the index.
    signalButton_->setIconNames(
        {"control/signal_small_strong", "control/signal_small_mid", "control/signal_small_bad"});
    leftIcon_ = new ui_kit::SvgLabel(this);
    leftIcon_->setObjectName(QStringLiteral("leftIconLabel"));
    leftIcon_->setGeometry(16, 10, 20, 20);
    leftIcon_->hide();
    titleLabel_ = new ui_kit::ThemedLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setGeometry(28, 0, 208, 40);
    titleLabel_->setTextPixelSize(12);
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel_->hide();
    timeLabel_ = new ui_kit::ThemedLabel(QStringLiteral("00:00:00"), this);
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    timeLabel_->setGeometry(28, 12, 80, 16);
    timeLabel_->setFontFamily(kDefault);
    timeLabel_->setTextColor(kTextGray98);
    timeLabel_->setTextPixelSize(12);
    timeLabel_->setFontWeight(400);
    connect(signalButton_, &ui_kit::SvgSelectChangeButton::btnClicked, this, &ConnectionStatusWidget::signalBtnClicked);
    // Comes last because it measures the time label, which needs its font and text size by then;
    // it also replaces the initial width of 260.
    setConnectedSeconds(0);
}

void ConnectionStatusWidget::setConnectedSeconds(unsigned seconds) {
    // Hours go on past a day for every kind of window: a long session reads
    // 27:46:40, not 03:46:40.
    timeLabel_->setText(sessionTimeText(seconds));
    // The label must be resized before its width is read. The widget then follows the text but
    // stays at least 72 wide: a 40-pixel text at x = 28 gives 68, so 72 is used.
    timeLabel_->adjustSize();
    setFixedWidth(std::max(72, timeLabel_->x() + timeLabel_->width()));
}

QString ConnectionStatusWidget::timeText() const { return timeLabel_->text(); }

void ConnectionStatusWidget::onCurrentDelay(int delayMs, double lossRatio) {
    level_ = connectionLevel(delayMs, lossRatio);
    signalButton_->setCurrentIndex(level_);
    signalButton_->update();
}

QPoint ConnectionStatusWidget::signalButtonAnchor() const {
    return signalButton_->mapToGlobal(QPoint(signalButton_->width() / 2, signalButton_->height()));
}

void ConnectionStatusWidget::refreshSignalButtonHover() { signalButton_->refreshHoverStateLater(); }

PrivacyStatusWidget::PrivacyStatusWidget(QWidget* parent) : QWidget(parent) {
    registerVideoUiResources();
    setFixedSize(26, 40);
    setAttribute(Qt::WA_TranslucentBackground);
    button_ = new ui_kit::SvgSelectChangeButton(this);
    button_->setGeometry(4, 10, 20, 20);
    button_->setContentMargin(QMargins(2, 2, 2, 2));
    // Index 0 is the safe picture, index 1 the unsafe one, as setPrivacyState() selects them.
    button_->setIconNames({"control/privacy_status_safe", "control/privacy_status_unsafe"});
    connect(button_, &ui_kit::SvgSelectChangeButton::btnClicked, this, &PrivacyStatusWidget::privacyBtnClicked);
}

void PrivacyStatusWidget::setPrivacyState(int state) {
    // Only 1 selects the second picture; other values, such as 2 or -1, fall back to 0 and keep
    // the index within the two icons.
    state_ = state == 1 ? 1 : 0;
    button_->setCurrentIndex(state_);
}

void PrivacyStatusWidget::refreshHover() { button_->refreshHoverStateLater(); }

// Gives the bottom centre in global coordinates: (10, 20) within the 20 x 20 button. If there is
// no button, the widget's own bottom centre, (13, 40), is used.
QPoint PrivacyStatusWidget::popupAnchor() const {
    const QWidget* anchor = button_ ? static_cast<const QWidget*>(button_) : this;
    return anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
}

}  // namespace client_ui::video_ui
