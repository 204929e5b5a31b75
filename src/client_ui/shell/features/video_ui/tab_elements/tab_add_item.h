#pragma once

// The add-screen button after the screen tabs: a 28x28 "+" that answers
// hover and press, or a turning spinner while a new screen is on its way
// (then it ignores the mouse).
//
// Threading: GUI thread only.

#include <QRect>
#include <QWidget>

namespace ui_kit {
class SpinIconWidget;
}

namespace client_ui::video_ui {

class TabAddItem : public QWidget {
    Q_OBJECT
public:
    explicit TabAddItem(QWidget* parent);

    void setLoading(bool on);
    bool isLoading() const;
    void resetState();
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }
    // The image the last paint drew (empty while loading).
    const QString& paintedImage() const { return paintedImage_; }

Q_SIGNALS:
    void addClicked();
    void addUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui_kit::SpinIconWidget* spinner_;
    QRect iconRect_;
    bool pressed_ = false;
    bool hovered_ = false;
    bool firstPaint_ = true;
    QString paintedImage_;
};

}  // namespace client_ui::video_ui
