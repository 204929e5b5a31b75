#pragma once

// Image labels: PngLabel paints a PNG scaled to its size at its screen's
// device pixel ratio; MediaLabel is a plain label for images and media.

#include <QLabel>
#include <QPixmap>

namespace ui_kit {

class PngLabel : public QLabel {
    Q_OBJECT
public:
    explicit PngLabel(QWidget* parent = nullptr);
    // Loads and scales the image to the label's current size; call it after
    // sizing the label (setFixedSizeAndUpdate).
    void setImage(const QString& path);
    const QPixmap& pixmapInUse() const { return pixmap_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap_;
};

class MediaLabel : public QLabel {
    Q_OBJECT
public:
    explicit MediaLabel(QWidget* parent = nullptr);
};

void setFixedSizeAndUpdate(QWidget* widget, int width, int height);

}  // namespace ui_kit
