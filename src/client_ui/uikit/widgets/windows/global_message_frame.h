#pragma once

// The host in which the client shows a message content (a confirm box in a
// CommonContentBox, a modal page in a ModalBoxFrame, the login window ...).
// Three forms, chosen at construction:
// - overlay: a child laid over its parent window as a translucent dark
//   veil with the content centred in it; it can follow the parent's size;
// - dialog: a frameless top-level dialog on its parent's position, also a
//   veil;
// - window mode: a window-modal frameless dialog showing only the content,
//   dragged by the content's drag area; while it shows, a veil dims its
//   parent's window (the frame itself is only as large as its content).
// It closes on Escape (unless blocked), can confirm on Enter, can close
// itself after 12 seconds, and re-lays itself out when its screen or scale
// changes. Deleted on close. GUI thread only.

#include <QPointer>
#include <QWidget>

class QScreen;
class QTimer;

namespace ui_kit {

class WindowVeil;

class GlobalMessageFrame : public QWidget {
    Q_OBJECT
public:
    GlobalMessageFrame(bool windowMode, bool dialog, const QSize& size, QWidget* parent);
    ~GlobalMessageFrame() override;

    void setContentWidget(QWidget* content, bool show, bool autoClose);
    void closeFrame();
    void acceptAndClose();
    void setKeyCloseBlocked(bool blocked) { keyCloseBlocked_ = blocked; }
    void setUseSystemMove(bool on) { useSystemMove_ = on; }
    void setEnterKeyConfirm(bool enabled, int buttonId);
    void setRoundedOverlay(bool on) { roundedOverlay_ = on; }
    QWidget* content() const { return content_; }
    const QRect& dragArea() const { return dragArea_; }

    // The auto-close interval (tests shorten it).
    static void setAutoCloseMsForTesting(int ms);

Q_SIGNALS:
    void sigTimeOutClose();
    void sigOkBtnClicked(int param);
    void sigCloseWindow();
    void sigWebViewVisible(bool visible);
    void sigWindowDestroyed();

public Q_SLOTS:
    void onRefreshPosition();

private Q_SLOTS:
    void onTimer();
    void onSetBlockMove(bool block) { moveBlocked_ = block; }
    void onDpiChanged();
    void onScreenChanged(QScreen* screen);
    void onHandleScreenAdded(QScreen* screen);
    void onPrimaryScreenChanged(QScreen* newPrimary);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void positionContent();
    void followParent();
    void refreshGeometry();
    void watchScreen(QScreen* screen);

    bool keyCloseBlocked_ = false;
    bool windowMode_;
    bool dragging_ = false;
    bool moveBlocked_ = false;
    bool dialog_;
    QPoint pressOffset_;
    QTimer* autoCloseTimer_ = nullptr;
    bool roundCorners_ = false;
    QRect dragArea_;
    bool useSystemMove_ = false;
    bool enterConfirms_ = false;
    int buttonId_ = 0;
    bool roundedOverlay_ = false;
    bool followParentSize_ = false;
    QPointer<QWidget> content_;
    QPointer<WindowVeil> parentVeil_;
    QScreen* screen_ = nullptr;
};

}  // namespace ui_kit
