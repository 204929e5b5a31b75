/*
 * Turns a left-button release on a row into a change of selection. The row takes its manager's
 * click lock, and the manager runs the strip animation from the selected row to the new one, or
 * only the arriving half when no row is selected. `selected_` flips when the queued end signal
 * reaches the rows, so the old row still counts as selected during the slide. Painting reads the
 * strip mode, direction and length that the animation leaves in each row.
 */
#include "client_ui/uikit/widgets/animation/animation_leaf_item.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTimer>

#include <algorithm>

namespace ui_kit {

namespace {

constexpr int kRowHeight = 36;
constexpr int kStripMax = 10;
constexpr int kStripStepMs = 100;
// Longer than both strip steps together (2 x 100 = 200 ms), which leaves time for the selection to
// flip before the next click is taken.
constexpr int kAnimatedLockMs = 450;
constexpr int kPlainLockMs = 200;

// Hover and press take precedence over selection; a selected row at rest has the same fill as a
// hovered one.
ThemeColorToken backgroundToken(WindowMouseStatus status, bool selected) {
    switch (status) {
        case kMouseHover:
            return ThemeColorToken::kFillBlackAlpha13;
        case kMousePressed:
            return ThemeColorToken::kFillBlackAlpha5;
        case kMouseNormal:
        case kMouseDisabled:
            break;
    }
    return selected ? ThemeColorToken::kFillBlackAlpha13 : ThemeColorToken::kFillTransparent;
}

QPropertyAnimation* stripAnimation(AnimationLeafItem* row, int from, int to, QEasingCurve::Type curve) {
    auto* animation = new QPropertyAnimation(row, "stripLength", row);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(kStripStepMs);
    animation->setEasingCurve(curve);
    return animation;
}

}  // namespace

int leafItemHeight() { return kRowHeight; }
int leafStripMaxLength() { return kStripMax; }

void LeafAnimationManager::lockFor(int ms) {
    busy_ = true;
    auto* context = dynamic_cast<QObject*>(this);
    if (!context) {
        busy_ = false;
        return;
    }
    // Each timer remembers its own lock's number. After lockFor(30) and lockFor(400) the first
    // timer holds 1 while `generation_` is 2, so it leaves the lock on.
    const int generation = ++generation_;
    QTimer::singleShot(ms, context, [this, generation] {
        if (generation_ == generation) busy_ = false;
    });
}

void LeafAnimationManager::animateSelection(AnimationLeafItem* item) {
    if (!item) return;
    QPointer<AnimationLeafItem> previous = selectedLeafItem();
    if (!previous) {
        item->setStripMode(AnimationLeafItem::kStripArriving);
        item->setStripDownward(true);
        auto* arriving = stripAnimation(item, kStripMax, 0, QEasingCurve::OutQuad);
        QObject::connect(arriving, &QAbstractAnimation::finished, item, &AnimationLeafItem::onAnimationFinished,
                         Qt::QueuedConnection);
        arriving->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    auto* group = new QSequentialAnimationGroup;
    // Both rows listen to the one group, as each flips its own flag. The old row is connected
    // first, so its queued call comes first and it is unselected by the time the new row emits
    // sigAnimationEnd.
    QObject::connect(group, &QAbstractAnimation::finished, previous.data(), &AnimationLeafItem::onAnimationFinished,
                     Qt::QueuedConnection);
    QObject::connect(group, &QAbstractAnimation::finished, item, &AnimationLeafItem::onAnimationFinished,
                     Qt::QueuedConnection);
    // Fires as each step begins; the new row ignores the old row's step and turns to arriving at
    // its own.
    QObject::connect(group, &QSequentialAnimationGroup::currentAnimationChanged, item,
                     &AnimationLeafItem::onAnimationChanged);
    // Global positions, so the comparison also holds for rows with different parents.
    const bool downward = item->mapToGlobal(QPoint(0, 0)).y() > previous->mapToGlobal(QPoint(0, 0)).y();
    previous->setStripMode(AnimationLeafItem::kStripLeaving);
    previous->setStripDownward(downward);
    item->setStripDownward(downward);
    group->addAnimation(stripAnimation(previous.data(), 0, kStripMax, QEasingCurve::InQuad));
    group->addAnimation(stripAnimation(item, kStripMax, 0, QEasingCurve::OutQuad));
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

AnimationLeafItem::AnimationLeafItem(QWidget* parent) : AnimationAnchorWidget(parent) {
    setObjectName(QStringLiteral("AnimationLeafItem"));
    setFixedHeight(kRowHeight);
}

void AnimationLeafItem::setStripLength(int length) {
    stripLength_ = length;
    update();
}

void AnimationLeafItem::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void AnimationLeafItem::selectImmediately() {
    selected_ = true;
    stripMode_ = kStripArriving;
    update();
}

int AnimationLeafItem::animationDuration() const {
    if (duration_ != 0) return duration_;
    return animated_ ? kAnimatedLockMs : kPlainLockMs;
}

void AnimationLeafItem::onAnimationChanged(QAbstractAnimation* current) {
    auto* property = qobject_cast<QPropertyAnimation*>(current);
    if (property && property->targetObject() == this) stripMode_ = kStripArriving;
}

void AnimationLeafItem::onAnimationFinished() {
    // A flip, not a set: it must run exactly once per animation for each row involved.
    selected_ = !selected_;
    update();
    if (selected_) emit sigAnimationEnd();
}

bool AnimationLeafItem::onItemClicked() {
    if (selected_ && !reselectable_) return false;
    if (!manager_ || manager_->isBusy()) return false;
    // Locked before any signal goes out, so a click triggered from a connected slot is refused.
    manager_->lockFor(animationDuration());
    if (animated_ && !selected_) {
        emit sigAnimationStart();
        manager_->animateSelection(this);
        return true;
    }
    // An unanimated row, or a selected one taken again, reports its end at once and leaves
    // `selected_` as it is.
    emit sigAnimationEnd();
    return true;
}

void AnimationLeafItem::setMouseStatus(WindowMouseStatus status) {
    mouseStatus_ = status;
    emit sigStatusChanged(status);
    update();
}

bool AnimationLeafItem::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) setMouseStatus(kMousePressed);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                setMouseStatus(kMouseHover);
                onItemClicked();
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) emit sigDbClicked();
            break;
        case QEvent::Enter:
            setMouseStatus(kMouseHover);
            break;
        case QEvent::Leave:
            setMouseStatus(kMouseNormal);
            break;
        default:
            break;
    }
    // The base class still has to see the event, since it dispatches to paintEvent and the other
    // handlers.
    return QWidget::event(event);
}

void AnimationLeafItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(backgroundToken(mouseStatus_, selected_)));
    painter.drawRoundedRect(QRect(4, 0, width() - 8, height()), 4, 4);
    if (stripMode_ == kNoStrip) return;

    const int length = stripLength_;
    // True for arriving downward and leaving upward. The bottom then stays at 26 while the top
    // moves: length 10 gives y 0 and height 26. Otherwise the top stays at 10 and length 10
    // reaches 36, the row's lower edge.
    const bool reachesUp = (stripMode_ == kStripArriving) == stripDownward_;
    const int y = reachesUp ? std::max(0, kStripMax - length) : kStripMax;
    // A fully stretched leaving strip is drawn transparent, because the mode stays leaving after
    // the animation ends.
    const bool spent = stripMode_ == kStripLeaving && length == kStripMax;
    painter.setBrush(themeColor(spent ? ThemeColorToken::kFillTransparent : ThemeColorToken::kFillBrand));
    painter.drawRoundedRect(QRect(4, y, 4, length + 16), 2, 2);
}

}  // namespace ui_kit
