#pragma once

// An expand/collapse arrow drawn as an SVG item in a small graphics view:
// state 1 shows it upright, state 0 turned by -180 degrees, each change
// animated over 100 ms. A left click reports buttonClicked; the owner then
// sets the state. GUI thread only.

#include <QGraphicsView>

class QGraphicsSvgItem;
class QPropertyAnimation;

namespace ui_kit {

class CircularArrowButton : public QGraphicsView {
    Q_OBJECT
public:
    explicit CircularArrowButton(QWidget* parent = nullptr);
    // Once, after construction: the arrow ":/device/devicelist/" + name.
    void setArrowImage(const QString& name, int state);
    void setState(int state);
    void toggleState();
    int state() const { return state_; }
    qreal arrowRotation() const;
    QPropertyAnimation* animation() const { return animation_; }

Q_SIGNALS:
    void buttonClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int state_ = 1;
    QGraphicsSvgItem* arrow_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
};

}  // namespace ui_kit
