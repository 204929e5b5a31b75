#pragma once

// The base of small floating panels drawn as a white card with a soft
// shadow: the whole area is painted from one shadow image cut into nine
// slices, and the content sits inside a 20-pixel margin that holds the
// shadow. GUI thread only.

#include <QWidget>

namespace ui_kit {

class BackgroundFrame : public QWidget {
    Q_OBJECT
public:
    // toolWindow: a top-level frameless window owned by the parent.
    BackgroundFrame(QWidget* parent, bool toolWindow);
    static int shadowMargin() { return 20; }
    // The widget becomes (width + 40) x (height + 40).
    void setContentSize(int width, int height);
    // The background as the next paint draws it (device pixels, with ratio).
    QPixmap composeBackground() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui_kit
