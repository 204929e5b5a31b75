/*
 * Wraps the sign-in content in a frameless window, passes its close and success signals on, and
 * moves the window by hand since there is no system title bar. The content covers the whole window
 * and gets the mouse events first, so dragging works through an event filter on it.
 */
#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"

#include <QMouseEvent>

#include "client_ui/shell/features/login/new_ui/new_login_main_window.h"

namespace client_ui::login {

LoginTopLevelWindow::LoginTopLevelWindow(NewLoginMainWindow* content, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The shell and the desktop tests find the window by this name.
    setWindowTitle(QStringLiteral("LoginWindow"));
    setObjectName(QStringLiteral("LoginWindow"));
    content_->setParent(this);
    content_->move(0, 0);
    // The size is read once, so the content must have its final size before it is passed in.
    setFixedSize(content_->size());
    content_->installEventFilter(this);
    connect(content_, &NewLoginMainWindow::sigCloseWindow, this, &LoginTopLevelWindow::sigCloseWindow);
    connect(content_, &NewLoginMainWindow::sendLoginSuccess, this, &LoginTopLevelWindow::sigLoginSucceeded);
    connect(content_, &NewLoginMainWindow::sigBlockMove, this, [this](bool block) { moveBlocked_ = block; });
}

bool LoginTopLevelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != content_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {  // the second press of a double click
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && !moveBlocked_ && content_->dragArea().contains(mouse->pos())) {
                dragging_ = true;
                // Keeps the grabbed point under the pointer: a window at (100, 100) pressed at
                // (130, 110) stores (30, 10), and moving the pointer to (190, 150) puts the window
                // at (160, 140).
                pressOffset_ = mouse->globalPos() - frameGeometry().topLeft();
            }
            break;
        }
        case QEvent::MouseMove:
            if (dragging_) move(static_cast<QMouseEvent*>(event)->globalPos() - pressOffset_);
            break;
        case QEvent::MouseButtonRelease: dragging_ = false; break;
        default: break;
    }
    // The base filter consumes nothing, so the content still handles its own presses and releases.
    return QWidget::eventFilter(watched, event);
}

}  // namespace client_ui::login
