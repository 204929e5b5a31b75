#pragma once

// A button that paints a rounded state background behind one icon out of a
// list; selected after a click until the next press or until its owner calls
// refreshHoverStateLater. GUI thread only.

#include <QStringList>
#include <QWidget>

namespace ui_kit {

class SvgSelectChangeButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QMargins contentMargin READ contentsMargins WRITE setContentMargin)
public:
    enum VisualState { kNormal = 0, kHover = 1, kPressed = 2 };

    explicit SvgSelectChangeButton(QWidget* parent = nullptr);
    // Appends ":/" + name + ".svg" for each name.
    void setIconNames(const QStringList& names);
    void setCurrentIndex(int index);
    void refreshHoverStateLater();
    bool isSelected() const { return selected_; }
    int visualState() const { return state_; }
    void setContentMargin(const QMargins& margins);

Q_SIGNALS:
    void btnClicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList paths_;
    bool selected_ = false;
    int index_ = 0;
    int state_ = kNormal;
};

// Turns the group icon by a quarter turn, in steps of 10 degrees every
// 10 ms, to show a group opening (0) or closing (-90).
class GroupIconWidget : public QWidget {
    Q_OBJECT
public:
    explicit GroupIconWidget(const QSize& size, QWidget* parent = nullptr);
    void startAnimation();
    void stopAnimation();
    void restartAnimation();
    static int animationDuration() { return 100; }
    double angle() const { return angle_; }
    bool isExpanded() const { return expanded_; }
    bool isAnimating() const;

Q_SIGNALS:
    void sigAnimationFinished(bool expand);

public Q_SLOTS:
    void onTimer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap_;
    class QTimer* timer_;
    double angle_ = 0;
    bool expanded_ = true;
};

}  // namespace ui_kit
