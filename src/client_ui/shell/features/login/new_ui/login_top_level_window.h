#pragma once

// The login window as a desktop window of its own: the shell shows it while
// nobody is signed in and the home window is hidden, so the sign-in content
// cannot sit in a frame over the home window. A frameless, translucent
// window of the content's size, dragged by the content's drag area.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_ui::login {

class NewLoginMainWindow;

class LoginTopLevelWindow : public QWidget {
    Q_OBJECT
public:
    // Takes `content` as its child.
    explicit LoginTopLevelWindow(NewLoginMainWindow* content, QWidget* parent = nullptr);
    NewLoginMainWindow* content() const { return content_; }

Q_SIGNALS:
    // The content asked to close (its close button, the picker's close).
    void sigCloseWindow();
    // A sign-in finished.
    void sigLoginSucceeded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NewLoginMainWindow* content_;
    QPoint pressOffset_;
    bool dragging_ = false;
    bool moveBlocked_ = false;
};

}  // namespace client_ui::login
