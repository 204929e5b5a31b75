/*
 * Slides the children level with or below an anchor by an offset and changes the scene's height by
 * the same amount, one request at a time. Requests made during a move wait in `pending_`.
 * onAnimationFinished closes a move: it releases the anchor, then starts the next waiting request
 * or clears `moving_`. Each path through startMove past the queue check must therefore lead there,
 * directly or through the group's finished signal, or the queue would stall.
 */
#include "client_ui/uikit/widgets/animation/content_scene.h"

#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"
#include "utils/log/log.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>

namespace ui_kit {

namespace {

constexpr const char* kTag = "Client.UIKit";
constexpr const char* kAutoDeleteProperty = "autoDeleteProperty";

bool isRemoving(const QWidget* widget) {
    const auto* anchor = dynamic_cast<const AnimationAnchorWidget*>(widget);
    return anchor && anchor->isRemoving();
}

bool isPlaced(const QWidget* widget) {
    const auto* anchor = dynamic_cast<const AnimationAnchorWidget*>(widget);
    return anchor && anchor->isPlaced();
}

// Stops at the top: a block at y 110 moved by -200 lands at 0.
QPoint slidTo(const QWidget* widget, int offset) { return QPoint(widget->x(), std::max(0, widget->y() + offset)); }

}  // namespace

ContentScene::ContentScene(QWidget* parent) : QWidget(parent) {}

void ContentScene::moveWidgetToAnchor(QWidget* anchor, bool autoDelete, int offset, int durationMs,
                                      bool toggleVisibility, QWidget* excluded) {
    if (!anchor || offset == 0 || durationMs < 0) return;
    if (anchor->objectName().isEmpty()) {
        ORVO_LOG_WARN(kTag) << "content_scene_move result=ignored reason=anchor_name_missing";
        return;
    }
    AnchorMoveRequest request;
    request.anchorName = anchor->objectName();
    request.autoDelete = autoDelete;
    request.offset = offset;
    request.durationMs = durationMs;
    request.toggleVisibility = toggleVisibility;
    request.excluded = excluded;
    request.expanding = offset > 0;
    request.anchor = anchor;
    startMove(request, false);
}

void ContentScene::moveWidgetToAnchor(const AnchorMoveRequest& request) { startMove(request, false); }

QWidget* ContentScene::childNamed(const QString& name) const {
    return findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

QWidget* ContentScene::resolveAnchor(const AnchorMoveRequest& request, int& offset, bool& dropped) {
    // An anchor given as a pointer uses the offset as it stands; one found by name or built by the
    // factory has its height worked in.
    if (request.anchor) return request.anchor;
    if (offset >= 0 && request.expanding) {
        QWidget* existing = childNamed(request.anchorName);
        if (existing && !isRemoving(existing) && isPlaced(existing)) {
            dropped = true;
            return nullptr;
        }
        if (!request.anchorFactory) return nullptr;
        QWidget* created = request.anchorFactory();
        // With offset 0 and a new block 25 high, the siblings move down by 25.
        if (created) offset += created->height();
        return created;
    }
    QWidget* existing = childNamed(request.anchorName);
    if (existing && isRemoving(existing)) existing = nullptr;
    // With offset 0 and a block 40 high, the siblings move up by 40.
    if (existing) offset -= existing->height();
    return existing;
}

void ContentScene::growBy(int offset) { setFixedSize(width(), std::max(0, height() + offset)); }

void ContentScene::startMove(const AnchorMoveRequest& request, bool fromQueue) {
    // `moving_` stays true between queued moves, so a request taken from the queue has to bypass
    // this check or it would be queued again.
    if (!fromQueue && moving_) {
        pending_.append(PendingMove{request, request.anchor, request.excluded});
        return;
    }
    moving_ = true;

    int offset = request.offset;
    bool dropped = false;
    currentAnchor_ = resolveAnchor(request, offset, dropped);
    if (dropped) {
        onAnimationFinished();
        return;
    }
    QWidget* anchor = currentAnchor_.data();
    if (!anchor) {
        ORVO_LOG_WARN(kTag) << "content_scene_move result=failed reason=anchor_missing";
        onAnimationFinished();
        return;
    }
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (children.isEmpty()) {
        onAnimationFinished();
        return;
    }

    // Kept on the anchor because releaseCurrentAnchor runs later, without the request at hand.
    anchor->setProperty(kAutoDeleteProperty, request.autoDelete);
    auto* group = new QParallelAnimationGroup;
    group_ = group;
    connect(group, &QAbstractAnimation::finished, this, &ContentScene::onAnimationFinished, Qt::QueuedConnection);

    QList<QWidget*> moved;
    for (QWidget* child : children) {
        // Children level with the anchor move too: a block at y 40 makes way for a new one placed
        // at y 40.
        if (child->y() < anchor->y() || child == anchor || child == request.excluded) continue;
        auto* slide = new QPropertyAnimation(child, "pos");
        slide->setStartValue(child->pos());
        slide->setEndValue(slidTo(child, offset));
        slide->setDuration(request.durationMs);
        slide->setEasingCurve(QEasingCurve::OutQuart);
        group->addAnimation(slide);
        moved.append(child);
    }
    if (request.toggleVisibility) anchor->setVisible(offset > 0);
    // Marked before the slide, so look-ups by name already miss the block while it is on its way
    // out.
    if (request.autoDelete && offset < 0) {
        if (auto* anchorWidget = dynamic_cast<AnimationAnchorWidget*>(anchor)) anchorWidget->setRemoving(true);
    }

    if (!moved.isEmpty() && request.durationMs != 0) {
        // The scene takes its final height before the slide starts, when growing and when
        // shrinking.
        growBy(offset);
        group->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    for (QWidget* child : moved) child->move(slidTo(child, offset));
    // This group never starts, so DeleteWhenStopped cannot free it and the move is finished by
    // hand.
    group->disconnect(this);
    group->deleteLater();
    growBy(offset);
    onAnimationFinished();
}

void ContentScene::releaseCurrentAnchor() {
    QWidget* anchor = currentAnchor_.data();
    currentAnchor_.clear();
    // Deletion needs both the flag and a recorded visibility of false; a block hidden merely by
    // its parent is kept.
    if (anchor && anchor->property(kAutoDeleteProperty).toBool() && !AnimationAnchorWidget::isAnchorVisible(anchor)) {
        anchor->deleteLater();
    }
}

void ContentScene::onAnimationFinished() {
    releaseCurrentAnchor();
    if (pending_.isEmpty()) {
        moving_ = false;
        return;
    }
    const PendingMove next = pending_.takeFirst();
    AnchorMoveRequest request = next.request;
    request.excluded = next.excluded.data();
    // A request made by name has no anchor to lose, so only one that was given an anchor is
    // skipped here.
    if (request.anchor && !next.anchor) {
        // Its anchor went away while it waited.
        ORVO_LOG_WARN(kTag) << "content_scene_move result=failed reason=anchor_missing";
        onAnimationFinished();
        return;
    }
    startMove(request, true);
}

void ContentScene::clearAnimations() {
    if (QParallelAnimationGroup* group = group_.data()) {
        // Disconnected before the stop, so that ending the group cannot start a waiting request.
        // Blocks stay where the stop catches them.
        group->disconnect(this);
        group->stop();
        group->deleteLater();
        group_.clear();
    }
    moving_ = false;
    pending_.clear();
    releaseCurrentAnchor();
}

}  // namespace ui_kit
