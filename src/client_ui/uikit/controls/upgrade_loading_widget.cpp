/*
 * Stacks a spinner, a title and a countdown between two stretches that keep them centred, over a
 * fill painted by hand. startCountdown resets the texts and the count and starts a repeating
 * timer; onTimeout counts down and finally emits the reconnect signal. showStage and stopAndHide
 * end the wait early by stopping that timer.
 */
#include "client_ui/uikit/controls/upgrade_loading_widget.h"

#include "client_ui/uikit/boxes/kit_texts.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace ui_kit {
namespace {
// Read when a panel creates its timer, at its first countdown; later changes do not reach that
// timer.
int gTickMs = 1000;
}  // namespace

using namespace client::theme;

void UpgradeLoadingWidget::setTickMsForTesting(int ms) { gTickMs = ms; }

UpgradeLoadingWidget::UpgradeLoadingWidget(QWidget* parent, bool toolWindow) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (toolWindow) setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setTranslucentPanel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    spinner_ = new SpinIconWidget(QSize(52, 52), this);
    spinner_->setImageName(QStringLiteral("upgrade/loading_upgrade.svg"));
    spinner_->move(68, 36);
    spinner_->setSpinning(true);
    layout->addWidget(spinner_, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addSpacing(5);
    title_ = new ThemedLabel(kit_texts::upgradeWaiting(), this);
    title_->setAlignment(Qt::AlignCenter);
    applyLabelTextStyle(title_, kTextInversePrimary, 20, 400);
    layout->addWidget(title_, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    countdown_ = new ThemedLabel(QStringLiteral("20s"), this);
    countdown_->setAlignment(Qt::AlignCenter);
    applyLabelTextStyle(countdown_, kTextGray208, 16, 400);
    layout->addWidget(countdown_, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addStretch();
    roundCorners_ = isWindows11OrLater();
}

UpgradeLoadingWidget::~UpgradeLoadingWidget() {
    if (timer_ != nullptr) {
        timer_->stop();
        // Detached so that the timer outlives the panel until the event loop deletes it, even if
        // the panel is destroyed during a timeout.
        timer_->setParent(nullptr);
        timer_->deleteLater();
    }
}

void UpgradeLoadingWidget::startCountdown(bool windowMaximized) {
    maximized_ = windowMaximized;
    title_->setText(kit_texts::upgradeWaiting());
    // One timer serves each countdown; calling start() on it while it runs begins a full interval
    // again.
    if (timer_ == nullptr) {
        timer_ = new QTimer(this);
        timer_->setInterval(gTickMs);
        connect(timer_, &QTimer::timeout, this, &UpgradeLoadingWidget::onTimeout);
    }
    secondsLeft_ = 20;
    countdown_->setText(QStringLiteral("20s"));
    countdown_->show();
    timer_->start();
}

void UpgradeLoadingWidget::onTimeout() {
    // Tests the value before the decrement, so 0s stays up for a whole tick: tick 1 shows 19s,
    // tick 20 finds 1 and shows 0s, and tick 21 finds 0 and ends the wait.
    const int before = secondsLeft_--;
    if (before >= 1) {
        countdown_->setText(QStringLiteral("%1s").arg(secondsLeft_));
        return;
    }
    timer_->stop();
    secondsLeft_ = 20;
    // Directly connected slots run here, before the title changes and the countdown is hidden.
    emit sendReconnectTimeOut();
    title_->setText(kit_texts::upgradeResult(0));
    countdown_->hide();
}

void UpgradeLoadingWidget::showStage(int index) {
    if (timer_ != nullptr) timer_->stop();
    // An index outside 0 to 2 keeps the title, yet the countdown still stops and disappears.
    if (index >= 0 && index < 3) title_->setText(kit_texts::upgradeResult(index));
    countdown_->hide();
}

void UpgradeLoadingWidget::stopAndHide() {
    if (timer_ != nullptr) timer_->stop();
    secondsLeft_ = 20;
    hide();
}

void UpgradeLoadingWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(kFillGray34Alpha179));
    // A maximized window gets square corners even where rounded ones are in use.
    const int radius = roundCorners_ && !maximized_ ? 8 : 0;
    painter.drawRoundedRect(rect(), radius, radius);
}

}  // namespace ui_kit
