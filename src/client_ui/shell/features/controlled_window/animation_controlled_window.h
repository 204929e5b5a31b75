#pragma once

// The panel laid over the home content while another machine controls this
// one. It animates between two looks: the expanded panel (908 x 626, blue
// header, the controller list inside) and a small 228 x 88 card in the
// header colour at its top left, which the side panel's controlled card
// stands in for once a collapse has ended. It also slides in from below when
// a session starts and slides out when it ends.
//
// The owner asks for one animation at a time; a request that arrives while
// one runs waits, and only the newest waiting request plays next (a hide
// that waited for a collapse is reported as CollapseAndHide and not
// played). Every start and end is reported so that the owner can move the
// side panel's card and hide the window; the client's notify centre hears
// event 10 with 0 when a show or expand starts and with 1 once a collapse
// or hide has ended.
//
// Threading: GUI thread only. An animation's end reaches
// onAnimationFinished() through the event loop (queued).

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSize>
#include <memory>

#include "client_ui/shell/features/controlled_window/controller_info_view.h"
#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

class QAbstractAnimation;

namespace client_ui::home {

enum ControlledAnimationType {
    NoAnimation = 0,
    Show = 1,
    Expand = 2,
    Collapse = 3,
    Hide = 4,
    CollapseAndHide = 5,
};

class AnimationControlledWindow : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT
    Q_PROPERTY(double sizeRatio READ sizeRatio WRITE setSizeRatio)

public:
    static constexpr int kAnimationMs = 100;

    AnimationControlledWindow(const QSize& size, QWidget* parent);
    ~AnimationControlledWindow() override;

    void setSessionInfo(const controlled_window::SessionInfo& info);
    // The owner passes immediate = false; a finished animation plays the
    // newest waiting request with true.
    void playAnimation(ControlledAnimationType type, bool immediate = false);

    double sizeRatio() const { return sizeRatio_; }
    void setSizeRatio(double ratio);
    bool isAnimating() const { return animating_; }
    controlled_window::ControllerInfoView* infoView() const { return infoView_; }

Q_SIGNALS:
    void controlledCollapseRequested();
    void signalAnimationStarted(int animationType);
    void signalAnimationFinished(int animationType);
    // The user ends the incoming session from the controller list.
    void disconnectRequested(const QString& controllerId);

public Q_SLOTS:
    void onAnimationFinished();
    void onBtnCollapseClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void applyFinishedAnimation();

private:
    void prepareExpandedPanel(bool restartTimer);
    void ensureInfoView();
    QAbstractAnimation* buildAnimation(ControlledAnimationType type);
    bool startAnimation(ControlledAnimationType type);

    QList<ControlledAnimationType> pendingAnimations_;
    QPointer<QAbstractAnimation> currentAnimation_;
    ControlledAnimationType currentType_ = Collapse;
    bool animating_ = false;
    double sizeRatio_ = 1.0;
    QColor headerColor_;
    QColor cardColor_;
    QPoint shownPos_{0, 1};
    QPoint hiddenPos_{0, 100};
    controlled_window::SessionInfo sessionInfo_;
    controlled_window::ControllerInfoView* infoView_ = nullptr;
};

}  // namespace client_ui::home
