#pragma once

// Closes a window when the program hides the window it was opened over: a
// lock or a sign-out hides the home window, and a modal window or dialog left
// behind would keep the window shown in its place from every click and key.
// A dialog's close rejects it. The desktop's own hiding (iconifying) is
// spontaneous and leaves it open, and so does a boss key that hid the window
// itself before its host. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ui_kit {

class CloseWithHost : public QObject {
public:
    // Owned by `window`; `host` may be null (then nothing happens).
    CloseWithHost(QWidget* host, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace ui_kit
