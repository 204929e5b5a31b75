/*
 * Pointer events set mouseStatus_ at once, while the drawn state follows through
 * requestVisualState, which has the subclass fill the group and then starts it. The finished
 * signal leads to onAnimationFinished, which either starts the newest waiting state or reports
 * that the widget has settled. The animating_ flag stays set across such a chain, so new requests
 * keep queuing until it ends.
 */
#include "client_ui/uikit/widgets/animation/scale_animation_widget.h"

#include "client_ui/uikit/utils/screen_utils.h"

#include <QMouseEvent>
#include <QParallelAnimationGroup>

namespace ui_kit {

ScaleAnimationWidget::ScaleAnimationWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

ScaleAnimationWidget::~ScaleAnimationWidget() { detachGroup(); }

void ScaleAnimationWidget::detachGroup() {
    QParallelAnimationGroup* group = group_.data();
    group_.clear();
    if (!group) return;
    group->disconnect(this);
    if (group->state() == QAbstractAnimation::Running) group->stop();
    // Parented to this widget: taken out so the delete stays deferred.
    group->setParent(nullptr);
    group->deleteLater();
}

void ScaleAnimationWidget::stopAnimation() {
    detachGroup();
    animating_ = false;
    pending_.clear();
}

void ScaleAnimationWidget::requestVisualState(WindowMouseStatus status, bool fromQueue) {
    if (!fromQueue && animating_) {
        pending_.append(status);
        return;
    }
    if (group_) {
        // The group object and its finished connection are reused; clear() deletes the previous
        // animations, so subclasses must not keep pointers to them.
        group_->stop();
        group_->clear();
    } else {
        group_ = new QParallelAnimationGroup(this);
        // Queued because the handler may clear and restart this same group, which must not happen
        // while the group is still emitting from its own code.
        connect(group_.data(), &QAbstractAnimation::finished, this, &ScaleAnimationWidget::onAnimationFinished,
                Qt::QueuedConnection);
    }
    updateVisualState(status);
    animating_ = true;
    group_->start(QAbstractAnimation::KeepWhenStopped);
}

void ScaleAnimationWidget::onAnimationFinished() {
    if (pending_.isEmpty()) {
        animating_ = false;
        onVisualStateFinished();
        return;
    }
    // With hover, pressed, hover waiting, one animation into hover runs and the two older entries
    // are dropped.
    const WindowMouseStatus latest = pending_.last();
    pending_.clear();
    requestVisualState(latest, true);
}

bool ScaleAnimationWidget::event(QEvent* event) {
    if (interactionDisabled_ || mouseStatus_ == kMouseDisabled) return QWidget::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                mouseStatus_ = kMousePressed;
                requestVisualState(kMousePressed);
            }
            break;
        case QEvent::MouseButtonRelease:
            // The pressed widget also receives a release made after dragging off it, so the cursor
            // position decides whether it counts as a click.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isCursorOver(this)) {
                mouseStatus_ = kMouseHover;
                requestVisualState(kMouseHover);
                onClicked();
            }
            break;
        case QEvent::Enter:
            mouseStatus_ = kMouseHover;
            requestVisualState(kMouseHover);
            break;
        case QEvent::Leave:
            mouseStatus_ = kMouseNormal;
            requestVisualState(kMouseNormal);
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

}  // namespace ui_kit
