#pragma once

// Base of tiles that animate when the pointer enters, leaves, presses or
// releases them. It turns events into pointer states, keeps one reusable
// animation group, and collapses bursts of state changes to the latest one;
// the animations themselves (a scale ratio, say) are the subclass's.
//
// Threading: GUI thread only; the group's end arrives queued.

#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QParallelAnimationGroup>

namespace ui_kit {

class ScaleAnimationWidget : public QWidget {
    Q_OBJECT

public:
    explicit ScaleAnimationWidget(QWidget* parent = nullptr);
    ~ScaleAnimationWidget() override;

    // Animates towards `status`; a new request while animating waits, and
    // only the latest waiting one runs.
    void requestVisualState(ui_kit::WindowMouseStatus status, bool fromQueue = false);
    // Stops and forgets the group and the waiting states; call before
    // changing the content.
    void stopAnimation();
    bool isAnimating() const { return animating_; }

public Q_SLOTS:
    void onAnimationFinished();

protected:
    virtual void onClicked() {}
    virtual void onVisualStateFinished() {}
    // Adds to the (emptied) group the animations into state 0, 1 or 2.
    virtual void updateVisualState(int status) = 0;

    bool event(QEvent* event) override;

    QParallelAnimationGroup* animationGroup() const { return group_.data(); }

    WindowMouseStatus mouseStatus_ = kMouseNormal;
    // While set, events pass to QWidget untouched.
    bool interactionDisabled_ = false;

private:
    void detachGroup();

    QList<WindowMouseStatus> pending_;
    QPointer<QParallelAnimationGroup> group_;
    bool animating_ = false;
};

}  // namespace ui_kit
