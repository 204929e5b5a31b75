#pragma once

// One screen tab of the session window's strip, drawn like a browser tab:
// the selected tab is a white tab shape whose feet curve into its
// neighbours, a hovered tab a grey rounded block, the others only a thin
// separator. Left to right it shows the screen-kind icon, the screen's name
// fading out over its last 12 pixels, and, for a virtual screen, a close
// button. What is shown depends on the tab's width class (56, 108 or 256),
// so that narrow tabs keep the parts that matter.
//
// The tab reports clicks, hover changes, right clicks and close clicks;
// presses and moves it does not use pass on to the strip, which drags tabs.
//
// Threading: GUI thread only.

#include <QPainterPath>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace client_ui::video_ui {

struct TabInfo {
    int32_t screenId = -1;
    QString name;
    bool virtualScreen = false;
    bool superScreen = false;
    // A session that offers no virtual screens closes none from its tabs.
    bool noClose = false;
};

class TabItem : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;
    static constexpr int kMinWidth = 56;
    static constexpr int kMaxWidth = 256;

    TabItem(const TabInfo& screen, bool noClose, QWidget* parent);

    void updateScreen(const TabInfo& screen);
    const TabInfo& screen() const { return m_screen; }
    int32_t screenId() const { return m_screen.screenId; }
    void setDisplayName(const QString& name);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    // Clears hover and close-button hover; true when anything changed.
    bool clearHover();
    void setRightSeparatorVisible(bool visible);
    void setLeftSeparatorVisible(bool visible);
    bool isRightSeparatorVisible() const { return m_rightSeparator; }

    // A virtual screen that is not the super screen, unless the strip was
    // told that screens may not be closed.
    bool isClosable() const;
    int widthClass() const { return m_widthClass; }
    // What the last paint drew: the close button's left edge (-1: none)
    // and whether the screen-kind icon was shown.
    int closeX() const { return m_closeX; }
    bool iconShown() const { return m_iconShown; }
    // True when the point (tab coordinates) lies on the drawn tab: the
    // selected shape, else the block a hover lights up.
    bool hitsShape(const QPoint& pos) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void closeItem(const QString& screen_name);
    void clicked();
    void hoverChanged();
    void sigRightMouseClicked(int screen_id, const QPoint& global_pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isStripDragging() const;
    bool closeButtonAt(const QPoint& pos) const;
    void onPress(const QMouseEvent* event);
    void onRelease(const QMouseEvent* event);
    void setHovered(bool hovered);
    void paintBackground(QPainter& painter);
    void paintCloseButton(QPainter& painter);
    void paintIcon(QPainter& painter);
    void paintTitle(QPainter& painter);
    void paintSeparators(QPainter& painter);
    QPainterPath selectedShape() const;

    TabInfo m_screen;
    bool m_noClose;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_rightSeparator = true;
    bool m_leftSeparator = false;
    bool m_closeHovered = false;
    bool m_closePressed = false;
    int m_widthClass = kMaxWidth;
    int m_closeX = -1;
    QRect m_closeRect;
    QPainterPath m_shapePath;
    QSize m_shapeSize;
    bool m_iconShown = true;
};

}  // namespace client_ui::video_ui
