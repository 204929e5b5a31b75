#pragma once

// Thin overlay scroll bars for light backgrounds. GUI thread only.
//
// VerticalScrollBar (with its VerticalScrollSlider): a self-drawn track and
// slider for views that scroll their content themselves. The owner gives the
// visible ratio and the scroll position; the bar reports where the user
// dragged, clicked or wheeled as a ratio 0..1.
// VerticalScrollArea: a QScrollArea with the kit's scroll-bar style whose
// vertical bar shows while the pointer is over it and hides 3 s after.

#include <QScrollArea>

class QTimer;

namespace ui_kit {

class VerticalScrollSlider : public QWidget {
    Q_OBJECT
public:
    VerticalScrollSlider(int trackHeight, QWidget* parent, double visibleRatio);
    void scrollToTrackPosition(int y);
    void setSliderPosition(int y);
    void setScrollRatio(double ratio);
    int scrollRange() const { return scrollRange_; }
    int mouseState() const { return state_; }

Q_SIGNALS:
    void sendVerticalScroll(double scroll_ratio);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void moveClamped(int top);
    bool isCursorNear() const;

    int sliderHeight_;
    int scrollRange_;
    bool dragging_ = false;
    QPoint pressOffset_;
    int state_ = 0;
};

class VerticalScrollBar : public QWidget {
    Q_OBJECT
public:
    VerticalScrollBar(int height, QWidget* parent, double visibleRatio);
    void setScrollRatio(double ratio) { slider_->setScrollRatio(ratio); }
    VerticalScrollSlider* slider() const { return slider_; }

Q_SIGNALS:
    void sendVerticalScroll(double scroll_ratio);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    VerticalScrollSlider* slider_;
};

class VerticalScrollArea : public QScrollArea {
    Q_OBJECT
public:
    VerticalScrollArea(bool narrow, QWidget* parent = nullptr);
    ~VerticalScrollArea() override;
    void setWidget(QWidget* widget);
    void useDefaultVerticalPolicy();
    void setScrollBarMargins(int top, int bottom);

    static void setHideDelayMsForTesting(int ms);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private Q_SLOTS:
    void onTimerOut();

private:
    QWidget* content_ = nullptr;
    QTimer* hideTimer_;
    bool defaultPolicy_ = false;
    bool narrow_;
};

}  // namespace ui_kit
