/*
 * Builds fades for windows and child widgets alike. A window animates its own opacity, while a
 * child goes through an opacity effect that is created on first use and then reused. The effect is
 * switched off at full opacity and on again for the next fade.
 */
#include "client_ui/uikit/utils/widget_fade.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace ui_kit {
namespace {

QGraphicsOpacityEffect* opacityEffectOf(QWidget* widget) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        // Installing this deletes an effect of another kind that the widget already had.
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

}  // namespace

QPropertyAnimation* makeFadeAnimation(QWidget* widget, double from, double to, int durationMs, QObject* parent) {
    QPropertyAnimation* animation = nullptr;
    if (widget->isWindow()) {
        animation = new QPropertyAnimation(widget, "windowOpacity", parent);
    } else {
        QGraphicsOpacityEffect* effect = opacityEffectOf(widget);
        effect->setOpacity(from);
        // An earlier fade to 1.0 or a reset may have left the effect disabled.
        effect->setEnabled(true);
        animation = new QPropertyAnimation(effect, "opacity", parent);
        // With the effect as context, the connection ends when the effect is destroyed. A fade
        // ending below 1.0 keeps it enabled, or the widget would show fully opaque.
        QObject::connect(animation, &QAbstractAnimation::finished, effect, [effect] {
            if (effect->opacity() >= 1.0) effect->setEnabled(false);
        });
    }
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

void resetFade(QWidget* widget) {
    if (widget->isWindow()) {
        widget->setWindowOpacity(1.0);
        return;
    }
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) {
        effect->setOpacity(1.0);
        effect->setEnabled(false);
    }
}

}  // namespace ui_kit
