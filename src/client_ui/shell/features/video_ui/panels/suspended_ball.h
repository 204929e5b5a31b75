#pragma once

// The floating ball of a full-screen session window: a 44 x 44 button that
// opens the session menu, can be dragged within the session window, and
// after 1.5 s without the pointer slides to the nearest screen edge and
// collapses into a 12-pixel sliver; hovering the sliver expands it again.
// The content window owns it, shows and hides it with full screen, saves
// its place and opens the menu on its click.
//
// Collapse states: 0 expanded, 1 left, 2 right, 3 top, 4 bottom edge.
//
// GUI thread only.

#include <QPoint>
#include <QRect>
#include <QWidget>

class QPropertyAnimation;
class QSvgWidget;
class QTimer;

namespace client_ui::video_ui {

class SuspendedBallEx : public QWidget {
    Q_OBJECT
public:
    explicit SuspendedBallEx(QWidget* parent = nullptr);

    QSize setCollapseState(int state);
    int collapseState() const { return collapseState_; }
    // Where the ball would collapse from where it is now: the state, and the
    // target place and size.
    int collapseTarget(QPoint* position, QSize* size) const;
    // The same for a ball at `ballRect` on a screen of `screen`.
    static int collapseTargetFor(const QRect& ballRect, const QRect& screen, QPoint* position, QSize* size);
    // A drag position clamped to the session window, snapped to an edge
    // nearer than 13 pixels.
    static QPoint snapToWindow(QPoint position, QSize ball, const QRect& window);

    void showBall();
    void hideWithFade();
    void markMenuOpen();
    void markMenuClosed();

    bool isClosing() const { return closing_; }
    bool isAnimating() const { return animating_; }
    bool isMenuOpen() const { return menuOpen_; }
    bool isCollapseTimerActive() const;
    QString currentIcon() const { return currentIcon_; }

    // A press that moves the pointer this far (Manhattan length) is a drag,
    // not a click.
    static int dragDistance();

Q_SIGNALS:
    void supendedBallClicked();
    void sendCollapseState();

public Q_SLOTS:
    void startMoveAnimation();
    void onAnimationValueChanged(const QVariant& value);
    void onAnimattionFinished();
    void onCloseAnimationFinished();

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showIcon(const QString& path);
    void expand();

    QSvgWidget* iconView_;
    QString normalIcon_;
    QString hoverIcon_;
    QString clickedIcon_;
    QString currentIcon_;
    bool pressed_ = false;
    QPoint dragOffset_;
    QPoint pressPosition_;
    QPropertyAnimation* fadeAnimation_ = nullptr;
    QTimer* collapseTimer_;
    int collapseState_ = 2;
    bool animating_ = false;
    bool moved_ = false;
    bool menuOpen_ = false;
    bool blocked_ = false;
    bool closing_ = false;
    bool hovered_ = false;
    bool pressedInside_ = false;
};

}  // namespace client_ui::video_ui
