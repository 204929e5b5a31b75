#pragma once

// A loading indicator: one picture (SVG or raster, a resource or a file)
// drawn rotated about its centre, turning once per 700 ms while spinning.
// GUI thread only.

#include <QPixmap>
#include <QWidget>

class QPropertyAnimation;

namespace ui_kit {

class SpinIconWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double rotation READ rotation WRITE setRotation)
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
    Q_PROPERTY(bool running READ isRunning WRITE setSpinning)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
public:
    explicit SpinIconWidget(QWidget* parent = nullptr);
    SpinIconWidget(const QSize& size, QWidget* parent = nullptr);
    ~SpinIconWidget() override;

    // Names without a resource or file prefix are resources; without a known
    // picture suffix they are SVG (":/" + name + ".svg").
    void setImageName(const QString& name);
    const QString& imageName() const { return imageName_; }
    // A PNG resource: ".png" is appended unless present.
    void setImage(const QString& name, bool spinning);
    // A spinning icon turns only while it is shown: hidden, its animation
    // waits (isRunning stays true, isAnimating is false).
    void setSpinning(bool running);
    bool isRunning() const;
    bool isAnimating() const;
    // (-1, -1): the widget's size at each reload.
    void setIconSize(const QSize& size);
    QSize iconSize() const { return iconSize_; }
    void setRotation(double degrees);
    double rotation() const { return rotation_; }

    static QString resolveImagePath(const QString& name);
    const QPixmap& pixmap() const { return pixmap_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadPixmap();
    QSize effectiveIconSize() const;

    QPropertyAnimation* animation_ = nullptr;
    QPixmap pixmap_;
    QString imageName_;
    QSize iconSize_{-1, -1};
    double rotation_ = 0;
};

}  // namespace ui_kit
