#pragma once

// A stand-in for a window whose own feature has not arrived in this tree:
// a plain top-level widget whose object name and title are the window's
// class name, so that the shell can open, show, hide and close it through
// the same factories and tests can find it by name.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_ui::mainline {

class PlaceholderWindow : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderWindow(const QString& className, QWidget* parent = nullptr);

Q_SIGNALS:
    void sigWindowShown();
    void sigWindowHidden();
    void sigWindowMinimized();
    void sigCloseWindow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace client_ui::mainline
