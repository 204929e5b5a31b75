/*
 * Draws the round power-on button and the two countdown widgets that can take its place. The
 * progress widgets share one form, a time label over a spinner, and one scheme: a one-second timer
 * lowers remaining_, the label is rewritten on each counting tick, and the caption under the
 * picture is painted by the widget itself. That caption needs an update() to change, so ticks ask
 * for one just around the moment the wording switches. When the count is used up the timer stops
 * and a signal reports the end; nothing here removes a widget.
 */
#include "client_ui/shell/features/device_data/ui/desktop/status_buttons.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTime>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::device_data {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr int kWidth = 100;
constexpr int kProgressHeight = 130;

using client::theme::ThemeColorToken;

// Each picture is scaled once per process: every page shows the same one.
QPixmap roundPicture(const QString& path) {
    // Keyed by resource path and kept until the process ends. The copies handed out share their
    // pixel data, as QPixmap is implicitly shared, so a new page costs no second scaling.
    static QHash<QString, QPixmap> loaded;
    auto it = loaded.find(path);
    if (it == loaded.end()) {
        it = loaded.insert(path, QPixmap(path).scaled(90, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return *it;
}

// The shared form of both progress widgets: a time label over a spinner.
void buildProgressForm(QWidget* widget, ui_kit::ThemedLabel*& text, ui_kit::SpinIconWidget*& spinner) {
    // Geometry is tied together: the 80 pixel spinner at (10, 10) and the 40 by 20 label at (30,
    // 40) both have their centre at (50, 50), which is also the centre of the 90 pixel picture
    // painted at (5, 5).
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setFixedSize(kWidth, kProgressHeight);
    spinner = new ui_kit::SpinIconWidget(widget);
    spinner->setObjectName(QStringLiteral("spinIconWidget"));
    spinner->setGeometry(10, 10, 80, 80);
    spinner->setFixedSize(80, 80);
    spinner->setIconSize(QSize(80, 80));
    spinner->setImageName(QStringLiteral("remote_boot/remote_boot_loading@4x"));
    spinner->setSpinning(true);
    text = new ui_kit::ThemedLabel(widget);
    text->setObjectName(QStringLiteral("textLabel"));
    text->setGeometry(30, 40, 40, 20);
    text->setAlignment(Qt::AlignCenter);
    text->setTextColor(client::theme::kTextBrand);
    // The label must stay above the spinner, since the two overlap.
    text->raise();
}

void paintCaption(QPainter& painter, const QString& text, bool wide, ThemeColorToken textColour) {
    // Both pills are centred in the 100 pixel width (16 + 68 + 16 for the narrow one), and the
    // wide one ends at 130, exactly the widget's height. Radius 10 is half of the height, which
    // gives round ends. A longer caption needs the wide form.
    const QRectF pill = wide ? QRectF(0, 110, 100, 20) : QRectF(16, 105, 68, 20);
    QPainterPath path;
    path.addRoundedRect(pill, 10, 10);
    painter.setPen(Qt::NoPen);
    painter.fillPath(path, ui_kit::themeColor(client::theme::kBorderBlackAlpha77));
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(ui_kit::themeColor(textColour));
    painter.drawText(pill, Qt::AlignCenter, text);
}

int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace

// QTime wraps at midnight and the format drops the hours, so the text is right for 0 to 3599: 119
// gives 01:59, while 3600 would give 00:00 again.
QString minuteSecondText(int seconds) { return QTime(0, 0, 0).addSecs(seconds).toString(QStringLiteral("mm:ss")); }

RemoteBootButton::RemoteBootButton(QWidget* parent) : ui_kit::ScaleAnimationWidget(parent) {
    setObjectName(QStringLiteral("RemoteBootButton"));
    setFixedSize(kWidth, kWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    picture_ = roundPicture(QStringLiteral(":/remote_boot/remote_boot_normal@4x.png"));
}

void RemoteBootButton::setScaleRatio(double ratio) {
    scaleRatio_ = ratio;
    update();
}

void RemoteBootButton::onClicked() { Q_EMIT sigRemoteBootClicked(); }

void RemoteBootButton::updateVisualState(int status) {
    // Other states leave the size as it is. Pressing goes back to 1.0 just like leaving, so hover
    // alone enlarges the picture.
    if (status != ui_kit::kMouseNormal && status != ui_kit::kMouseHover && status != ui_kit::kMousePressed) return;
    const double target = status == ui_kit::kMouseHover ? 1.08 : 1.0;
    if (qFuzzyCompare(scaleRatio_, target)) return;
    // Animates the Q_PROPERTY by its name, so the string must match the declaration in the header.
    // Each step goes through setScaleRatio, which repaints. The start value is the current ratio,
    // so a reversal midway does not jump.
    auto* animation = new QPropertyAnimation(this, "scaleRatio");
    animation->setDuration(80);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(scaleRatio_);
    animation->setEndValue(target);
    animationGroup()->addAnimation(animation);
}

void RemoteBootButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // With the origin in the middle the picture grows evenly to all sides. At 1.08 it is 97.2
    // pixels wide and still fits the 100 pixel widget.
    painter.translate(50, 50);
    painter.scale(scaleRatio_, scaleRatio_);
    painter.drawPixmap(QRect(-45, -45, 90, 90), picture_);
}

RemoteBootLoadingButton::RemoteBootLoadingButton(int countdownSeconds, QWidget* parent)
    : QWidget(parent), total_(countdownSeconds > 0 ? countdownSeconds : kDefaultSeconds) {
    setObjectName(QStringLiteral("RemoteBootLoadingButtonClass"));
    buildProgressForm(this, text_, spinner_);
    setObjectName(QStringLiteral("RemoteBootLoadingButton"));
    background_ = roundPicture(QStringLiteral(":/remote_boot/remote_boot_bk@4x.png"));
    text_->hide();
}

void RemoteBootLoadingButton::setWakeResult(bool commandSent, int errorCode) {
    commandSent_ = commandSent;
    errorCode_ = errorCode;
    // The count starts from the full total when the result arrives, not when the spinner appeared.
    remaining_ = total_;
    startCountdown();
    // The caption appears only with commandSent_, and it is painted by this widget rather than by
    // the label, so the widget has to be repainted.
    update();
}

void RemoteBootLoadingButton::startCountdownFrom(int64_t elapsed) {
    if (elapsed < 0 || elapsed > total_) {
        ORVO_LOG_WARN(kTag) << "remote_boot_countdown result=ignored reason=invalid_seconds";
        return;
    }
    commandSent_ = true;
    // An elapsed time equal to the total is accepted: it leaves 0, and the next tick reports the
    // timeout.
    remaining_ = total_ - static_cast<int>(elapsed);
    startCountdown();
}

void RemoteBootLoadingButton::startCountdown() {
    // One timer per widget: a second one would count two seconds down in each second.
    if (timer_) return;
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &RemoteBootLoadingButton::onTimerOut);
    timer_->start();
    if (commandSent_) {
        text_->setText(minuteSecondText(remaining_));
        text_->show();
    } else {
        text_->hide();
    }
}

void RemoteBootLoadingButton::onTimerOut() {
    // A command that was not sent also passes here once, because remaining_ still equals the
    // total. With 119 the first tick makes it 118 behind a hidden label, and the second tick falls
    // through to the end and reports false, so a failure is reported two seconds after the result.
    if (commandSent_ || remaining_ >= total_) {
        const int before = remaining_--;
        // The old value decides, so 00:00 stays visible for one full second before the timeout is
        // reported.
        if (before > 0) {
            text_->setText(minuteSecondText(remaining_));
            // The caption changes when 117 becomes 116, so 116 is the last value that needs a
            // repaint. This bound, the 117 in captionText and the 117 in paintEvent must move
            // together.
            if (remaining_ > 115) update();
            return;
        }
        timer_->stop();
        Q_EMIT sigRemoteBootTimeout(true, errorCode_);
        return;
    }
    timer_->stop();
    Q_EMIT sigRemoteBootTimeout(false, errorCode_);
}

QString RemoteBootLoadingButton::captionText() const {
    if (!commandSent_) return {};
    // The limit is absolute and not relative to the total: with 119 the first wording lasts for
    // 119, 118 and 117, and with a total below 117 it does not appear.
    return remaining_ >= 117 ? ui_text::kPowerOnCommandSent : ui_text::kPoweringOn;
}

void RemoteBootLoadingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(5, 5, 90, 90), background_);
    if (commandSent_) paintCaption(painter, captionText(), remaining_ >= 117, client::theme::kBorderWhite);
}

IdleUpgradingButton::IdleUpgradingButton(int64_t startTime, const QString& deviceId, QWidget* parent)
    : QWidget(parent), startTime_(startTime), deviceId_(deviceId) {
    setObjectName(QStringLiteral("RemoteBootLoadingButtonClass"));
    buildProgressForm(this, text_, spinner_);
    setObjectName(QStringLiteral("IdleUpgradingButton"));
    background_ = roundPicture(QStringLiteral(":/remote_boot/remote_boot_bk@4x.png"));
    computeRemaining();
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &IdleUpgradingButton::onTimerOut);
    timer_->start();
    text_->setText(minuteSecondText(remaining_));
    text_->show();
}

void IdleUpgradingButton::computeRemaining() {
    // A start time below 1 counts as unknown and gives the full 120 seconds. The clamp covers a
    // start in the future, which also gives 120, and one long past, which gives 0. A start 30
    // seconds ago leaves 90, shown as 01:30.
    int64_t elapsed = startTime_ >= 1 ? nowSeconds() - startTime_ : 0;
    elapsed = std::clamp<int64_t>(elapsed, 0, kTotalSeconds);
    remaining_ = kTotalSeconds - static_cast<int>(elapsed);
}

void IdleUpgradingButton::setStartTime(int64_t startTime) {
    // With an unknown start time a recompute would go back to 120, so the same value arriving
    // again must not touch a running count.
    if (startTime == startTime_) return;
    startTime_ = startTime;
    computeRemaining();
    text_->setText(minuteSecondText(remaining_));
    update();
}

void IdleUpgradingButton::onTimerOut() {
    const int before = remaining_--;
    // As in the power-on countdown, 00:00 is shown for a second first. A count that begins at 0
    // therefore reports its timeout on the first tick, not from the constructor.
    if (before <= 0) {
        timer_->stop();
        ORVO_LOG_WARN(kTag) << "idle_upgrade_button result=timeout";
        Q_EMIT sigIdleUpgradingTimeout();
        return;
    }
    text_->setText(minuteSecondText(remaining_));
    // The first wording holds from 120 to 117; the repaint at 116 is the one that brings in the
    // second wording and the narrow pill.
    if (remaining_ >= kTotalSeconds - 4) update();
}

QString IdleUpgradingButton::captionText() const {
    return remaining_ > kTotalSeconds - 4 ? ui_text::kStartUpdate : ui_text::kUpdating;
}

void IdleUpgradingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(5, 5, 90, 90), background_);
    paintCaption(painter, captionText(), remaining_ > kTotalSeconds - 4, client::theme::kTextInversePrimary);
}

}  // namespace client_ui::device_data
