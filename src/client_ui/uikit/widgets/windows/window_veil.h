#pragma once

// The translucent dark veil that dims a window while a box is open over it:
// a child laid over the whole window and drawn by the window itself, so it
// dims the same with and without a compositing manager. It follows the
// window's size. GUI thread only.

#include <QWidget>

namespace ui_kit {

class WindowVeil : public QWidget {
    Q_OBJECT
public:
    // Hidden until shown; `window` owns it.
    explicit WindowVeil(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui_kit
