#include "client_ui/shell/features/device_manager/status_cards.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_manager/sigtran_connecting_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "shared/reporting/reporting_runtime.h"

namespace client_ui::device_manager {
namespace {

using client::theme::ThemeColorToken;

QLabel* cardLabel(QWidget* parent, const QRect& geometry, int pixelSize, bool bold) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(ThemeColorToken::kTextInversePrimary));
    label->setPalette(palette);
    return label;
}

void paintCardBackground(QWidget* card, const QColor& colour) {
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(6, 0, 228, 88), 8, 8);
    painter.fillPath(path, colour);
}

}  // namespace

SigtranOfflineCard::SigtranOfflineCard(QWidget* parent) : ui_kit::AnimationAnchorWidget(parent) {
    setObjectName(QStringLiteral("SigtranOfflineCard"));
    setFixedSize(240, 96);
    title_ = cardLabel(this, {24, 8, 196, 20}, 14, true);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setText(ui_text::kUnableToConnectToTheServer);
    text_ = cardLabel(this, {24, 28, 200, 16}, 12, false);
    text_->setObjectName(QStringLiteral("textlabel"));
    reconnect_ = new QPushButton(this);
    reconnect_->setObjectName(QStringLiteral("reconnectBtn"));
    reconnect_->setGeometry(24, 52, 108, 24);
    reconnect_->setCursor(Qt::PointingHandCursor);
    reconnect_->setStyleSheet(QStringLiteral("QPushButton{font-size:12px;border:1px solid %1;border-radius:4px;"
                                             "color:%2;background:transparent;}")
                                  .arg(ui_kit::themeColorCss(ThemeColorToken::kBorderWhiteAlpha179),
                                       ui_kit::themeColorCss(ThemeColorToken::kTextInversePrimary)));
    reconnect_->setText(ui_text::kReconnect1s.arg(countdown_));
    retryTimer_ = new QTimer(this);
    retryTimer_->setInterval(1000);
    connect(reconnect_, &QPushButton::clicked, this, &SigtranOfflineCard::onRetryButtonClicked);
    connect(retryTimer_, &QTimer::timeout, this, &SigtranOfflineCard::onRetryTimerTimeout);
}

QString SigtranOfflineCard::buttonText() const { return reconnect_->text(); }
QString SigtranOfflineCard::codeText() const { return text_->text(); }
bool SigtranOfflineCard::isConnectingShown() const { return connecting_ && !connecting_->isHidden(); }

void SigtranOfflineCard::setStatus(bool connected, int code) {
    if (connected) {
        retryTimer_->stop();
        return;
    }
    text_->setText(ui_text::kErrorCode1CheckTheNetworkStatus.arg(code));
    retryTimer_->start();
}

void SigtranOfflineCard::onRetryButtonClicked() {
    setConnecting(true);
    Q_EMIT reconnectSignalServerRequested();
}

void SigtranOfflineCard::onRetryTimerTimeout() {
    --countdown_;
    reconnect_->setText(ui_text::kReconnect1s.arg(countdown_));
    if (countdown_ > 0) return;
    countdown_ = kCountdownSeconds;
    retryTimer_->stop();
    setConnecting(true);
    Q_EMIT reconnectSignalServerRequested();
}

void SigtranOfflineCard::setConnecting(bool on) {
    if (on) {
        if (!connecting_) connecting_ = new SigtranConnectingLabel(reconnect_->size(), this);
        retryTimer_->stop();
        reconnect_->hide();
        connecting_->setGeometry(reconnect_->geometry());
        connecting_->showSpinning();
        QTimer::singleShot(kConnectingMs, this, [this] { setConnecting(false); });
        return;
    }
    if (connecting_) connecting_->hideSpinning();
    countdown_ = kCountdownSeconds;
    reconnect_->setText(ui_text::kReconnect1s.arg(countdown_));
    reconnect_->show();
    retryTimer_->start();
}

void SigtranOfflineCard::paintEvent(QPaintEvent*) {
    paintCardBackground(this, ui_kit::themeColor(ThemeColorToken::kFillLightRed).darker(130));
}

ControlledMessageCard::ControlledMessageCard(QWidget* parent) : ui_kit::AnimationAnchorWidget(parent) {
    setObjectName(QStringLiteral("ControlledMessageCard"));
    setFixedSize(240, 96);
    setCursor(Qt::PointingHandCursor);
    title_ = cardLabel(this, {24, 20, 180, 24}, 16, true);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setText(ui_text::kLocalDeviceIsBeingControlled);
    count_ = cardLabel(this, {24, 48, 180, 16}, 12, false);
    count_->setObjectName(QStringLiteral("textlabel"));
    setControllerCount(1);
}

void ControlledMessageCard::setControllerCount(int count) {
    count_->setText(ui_text::kN1DevicesControllingThisPC.arg(count));
}

void ControlledMessageCard::setTextShown(bool animated, bool shown) {
    if (animated) {
        fadeText(shown);
    } else {
        setTextOpacity(shown ? 1.0 : 0.0);
    }
}

void ControlledMessageCard::setTextOpacity(double opacity) {
    textOpacity_ = opacity;
    QColor colour = ui_kit::themeColor(ThemeColorToken::kTextInversePrimary);
    colour.setAlpha(qRound(opacity * 255));
    for (QLabel* label : {title_, count_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

void ControlledMessageCard::fadeText(bool in) {
    if (!animation_) {
        animation_ = new QPropertyAnimation(this, "textOpacity", this);
        animation_->setDuration(30);
        // The end is handed on one event-loop turn later, with the way this
        // fade went: a fade-out started meanwhile must not turn a fade-in's
        // end into an expand request.
        connect(animation_, &QPropertyAnimation::finished, this, [this] {
            const bool fadedOut = !fadingIn_;
            QMetaObject::invokeMethod(
                this,
                [this, fadedOut] {
                    if (fadedOut) Q_EMIT controlledExpandRequested();
                },
                Qt::QueuedConnection);
        });
    }
    if (animation_->state() == QAbstractAnimation::Running) animation_->stop();
    fadingIn_ = in;
    animation_->setStartValue(in ? 0.0 : 1.0);
    animation_->setEndValue(in ? 1.0 : 0.0);
    animation_->start();
}

void ControlledMessageCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) setMouseState(ui_kit::kMousePressed);
}

void ControlledMessageCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool over = rect().contains(event->pos());
    setMouseState(over ? ui_kit::kMouseHover : ui_kit::kMouseNormal);
    if (!over) return;
    if (animation_ && animation_->state() == QAbstractAnimation::Running) return;
    shared::reporting::reportFields("click_newUI_home_controlled");
    fadeText(false);
}

void ControlledMessageCard::enterEvent(QEvent*) { setMouseState(ui_kit::kMouseHover); }
void ControlledMessageCard::leaveEvent(QEvent*) { setMouseState(ui_kit::kMouseNormal); }

void ControlledMessageCard::setMouseState(int state) {
    if (mouseState_ == state) return;
    mouseState_ = state;
    update();
}

void ControlledMessageCard::paintEvent(QPaintEvent*) {
    const QColor brand = ui_kit::themeColor(ThemeColorToken::kFillBrand);
    const QColor colour = mouseState_ == ui_kit::kMousePressed ? brand.darker(115)
                          : mouseState_ == ui_kit::kMouseHover ? brand.lighter(110)
                                                               : brand;
    paintCardBackground(this, colour);
}

}  // namespace client_ui::device_manager
