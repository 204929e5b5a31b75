#pragma once

// A speech-bubble background with its pointer centred on the top edge, built
// for any width from a sliced image (the pointer stays in the middle; an odd
// excess width goes to the right). GUI thread only.

#include <QPixmap>
#include <QWidget>

namespace ui_kit {

class TriangleMessageWidget : public QWidget {
    Q_OBJECT
public:
    explicit TriangleMessageWidget(QWidget* parent = nullptr);
    // Widths of 40 or less change nothing; the widget becomes
    // (width + 16) x 71.
    void setBubbleWidth(int width);
    const QPixmap& background() const { return background_; }
    // The stretched filler widths of the last build, in device pixels.
    int leftFillerWidth() const { return leftFiller_; }
    int rightFillerWidth() const { return rightFiller_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background_;
    int leftFiller_ = 0;
    int rightFiller_ = 0;
};

}  // namespace ui_kit
