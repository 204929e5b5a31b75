#pragma once

// The upgrade prompt's change log: a fixed 560 x 184 rounded viewport over a
// word-wrapped label (the scene) that the mouse wheel or the kit's vertical
// scroll bar moves. The bar exists only while the text is taller than the
// viewport. GUI thread only.

#include <QLabel>
#include <QWidget>

namespace ui_kit {
class VerticalScrollBar;
}

namespace client_ui::upgrade {

class LogPageScene : public QLabel {
    Q_OBJECT
public:
    explicit LogPageScene(QWidget* parent);

    // Sets the text and works out how far the label may move up.
    void setSceneText(const QString& text);
    bool overflows() const { return overflow_; }
    int lowestOffset() const { return lowest_offset_; }

Q_SIGNALS:
    // The label moved by the wheel: its y over the lowest offset (0..1).
    void sendMoveScene(double ratio);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int viewport_height_ = 184;
    bool overflow_ = false;
    int lowest_offset_ = 0;
};

class LogPageViewPort : public QWidget {
    Q_OBJECT
public:
    explicit LogPageViewPort(QWidget* parent);

    void setLogText(const QString& text);
    LogPageScene* scene() const { return scene_; }
    // Null while the text fits.
    ui_kit::VerticalScrollBar* scrollBar() const { return scroll_bar_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void onVerticalScroll(double scroll_ratio);
    void onSceneMove(double ratio);

private:
    LogPageScene* scene_;
    ui_kit::VerticalScrollBar* scroll_bar_ = nullptr;
};

}  // namespace client_ui::upgrade
