#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"

#include "client_ui/uikit/buttons/text_buttons.h"

#include <QTimer>

namespace client_ui::notify_center {

NotifyBottomWidget::NotifyBottomWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

NotifyBottomWidget::~NotifyBottomWidget() {
    if (timer_ != nullptr) {
        timer_->stop();
        timer_->deleteLater();
    }
}

ui_kit::TextPushButton* NotifyBottomWidget::makeButton(const QString& text, const QRect& geometry) {
    auto* button = new ui_kit::TextPushButton(this);
    button->setButtonType(ui_kit::TextPushButton::kSecondary);
    button->setText(text);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(geometry);
    return button;
}

void NotifyBottomWidget::setup(const QStringList& buttonTexts, bool countdownEnabled, int seconds) {
    if (buttonTexts.isEmpty()) {
        setFixedSize(364, 20);
        return;
    }
    setFixedSize(364, 65);
    const bool two = buttonTexts.size() >= 2;
    first_ = makeButton(buttonTexts.at(0), QRect(16, 22, two ? 160 : 330, 30));
    connect(first_, &QPushButton::clicked, this, &NotifyBottomWidget::sigOkBtnClicked);
    if (!two) return;

    second_ = makeButton(buttonTexts.at(1), QRect(186, 22, 160, 30));
    connect(second_, &QPushButton::clicked, this, &NotifyBottomWidget::onCancelBtnClicked);
    if (!countdownEnabled) return;

    countdown_ = seconds;
    countdownTemplate_ = buttonTexts.at(1);
    second_->setText(countdownTemplate_.arg(countdown_));
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &NotifyBottomWidget::onTimerTimeOut);
    timer_->start();
}

void NotifyBottomWidget::stopCountdown() {
    if (timer_ != nullptr) timer_->stop();
}

void NotifyBottomWidget::onCancelBtnClicked() {
    stopCountdown();
    Q_EMIT sigCancelBtnClicked();
}

void NotifyBottomWidget::onTimerTimeOut() {
    const int left = countdown_;
    countdown_ = left - 1;
    if (left <= 0) {
        stopCountdown();
        Q_EMIT sigCancelBtnClicked();
        return;
    }
    if (second_ != nullptr) {
        second_->setText(countdownTemplate_.arg(countdown_));
        second_->repaint();
    }
}

}  // namespace client_ui::notify_center
