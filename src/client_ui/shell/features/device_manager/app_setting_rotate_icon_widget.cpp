#include "client_ui/shell/features/device_manager/app_setting_rotate_icon_widget.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include "client_ui/uikit/utils/image_render.h"

namespace client_ui::device_manager {
namespace {

constexpr double kWindBackDegrees = -30;
constexpr int kWindBackMs = 80;
constexpr int kPauseMs = 50;
constexpr int kTurnMs = 300;

}  // namespace

AppSettingRotateIconWidget::AppSettingRotateIconWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void AppSettingRotateIconWidget::setIcon(const QSize& size, const QString& name) {
    setFixedSize(size);
    icon_ = ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/") + name + QStringLiteral(".svg"), size, this);
    update();
}

void AppSettingRotateIconWidget::setRotation(double degrees) {
    rotation_ = degrees;
    update();
}

void AppSettingRotateIconWidget::startRotation() {
    if (!animation_) {
        // Built once from the resting angle; each click replays it.
        animation_ = new QSequentialAnimationGroup(this);
        auto* windBack = new QPropertyAnimation(this, "rotation", animation_);
        windBack->setStartValue(rotation_);
        windBack->setEndValue(rotation_ + kWindBackDegrees);
        windBack->setDuration(kWindBackMs);
        animation_->addAnimation(windBack);
        animation_->addPause(kPauseMs);
        auto* turn = new QPropertyAnimation(this, "rotation", animation_);
        turn->setStartValue(rotation_);
        turn->setEndValue(rotation_ + 360);
        turn->setDuration(kTurnMs);
        animation_->addAnimation(turn);
    }
    if (animation_->state() != QAbstractAnimation::Running) animation_->start();
}

void AppSettingRotateIconWidget::paintEvent(QPaintEvent* event) {
    if (icon_.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2, height() / 2);
    painter.rotate(rotation_);
    painter.drawPixmap(QRect(-(width() / 2), -(height() / 2), width(), height()), icon_);
}

}  // namespace client_ui::device_manager
