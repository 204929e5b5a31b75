#pragma once

// The screen tabs of a session window: one drawn tab (TabItem) per remote
// screen the window shows, each keyed by its screen id, followed by the
// add-screen button. Neighbouring tabs overlap by 18 pixels and share the
// strip's width evenly, each between 56 and 256 pixels; the strip itself
// asks for a width between those limits (minimumSizeHint and sizeHint), and
// the title bar gives it what fits.
//
// Switching tabs reports the screen left and the screen chosen; a tab
// dropped from the strip reports its screen. The close button of a virtual
// screen's tab only asks (tabCloseClicked): the tab stays until its window
// removes it. A tab dragged along the strip changes places with
// its neighbours; one let go outside the title bar is torn off into a window
// of its own (tabDraggedOut), unless it is the only tab or the peer cannot
// show screens in several windows: then the drag moves the window.
//
// Threading: GUI thread only.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "client_ui/shell/features/video_ui/tab_elements/tab_item.h"

class VideoPresenter;

namespace client_ui::video_ui {

class TabAddItem;

class TabWidget : public QWidget {
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent);

    // Adds the tab or renames it; true when a tab was added.
    bool addOrUpdateTab(const TabInfo& info, bool select);
    // Makes the tabs those of the list, in its order, keeping the current
    // screen when it is still listed.
    void setTabs(const std::vector<TabInfo>& tabs, bool select);
    // Emits tabClose unless silent; false when there is no such tab. The
    // tab's widget goes on a later event-loop pass.
    bool removeTab(int32_t screenId, bool silent);
    // Selects the screen's tab; with notify, tabChanged is emitted when the
    // current screen changes, and with notifySame also when it stays (the
    // shown screen's render is then started again).
    bool switchToScreen(int32_t screenId, bool notify, bool notifySame = false);
    void selectAdjacentTab(bool previous);
    int tabCount() const;
    std::vector<TabInfo> tabs() const;
    bool tabInfo(int32_t screenId, TabInfo* info) const;
    // -1 without a current tab.
    int32_t currentScreenId() const;
    // Stops the rendering of every tab once; later calls do nothing.
    void stopScreenRender(VideoPresenter* presenter);
    int indexOf(int32_t screenId) const;

    // The tab at a point of the strip (the topmost where tabs overlap), or
    // null; `geometry` gets its place in the strip.
    TabItem* tabAt(const QPoint& pos, QRect* geometry = nullptr) const;
    TabItem* itemAt(int index) const;
    // Width of the first tab; 0 without tabs.
    int getTabWidgetWidth() const;
    void clearHover();
    bool isDragging() const { return m_dragging; }

    int minimumStripWidth() const;
    int maximumStripWidth() const;
    int clampStripWidth(int width) const;
    void layoutTabs();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The add-screen button after the tabs.
    TabAddItem* addItem() const { return addItem_; }
    void setAddTabVisible(bool visible);
    void setAddTabEnabled(bool enabled);
    void setAddTabBusy(bool busy);

Q_SIGNALS:
    void tabChanged(int lastScreenId, int toScreenId);
    void tabClose(int index, int screenId, const QString& name);
    void addTabClick();
    void tabCloseClicked(int screenId);
    // A tab was dragged off the strip and let go at a global position.
    void tabDraggedOut(int screenId, const QPoint& globalPos);
    // A tab was right-clicked; the point is where its menu goes. Emitted
    // after the tab's own event handling has finished.
    void tabRightClicked(int screenId, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TabItem* createTab(const TabInfo& info, int index);
    void dropTab(TabItem* item);
    TabItem* itemFor(int32_t screenId) const;
    void setCurrentItem(TabItem* item, bool notify, bool notifySame);
    void refreshSeparators();
    void onTabClicked();
    void onTabClosed(const QString& screenName);
    void onHoverChanged();
    void requestTitleRelayout();

    // Dragging.
    bool beginDrag(const QPoint& pos);
    bool dragMovesWindow() const;
    void moveWindowBy(const QPoint& globalPos);
    bool insideTitleBar(const QPoint& pos) const;
    bool syncDragIndex();
    void moveDraggedTab(int dx);
    void swapTest(int newX);
    void swapTabs(int from, int to);
    void finishDrag(const QPoint& globalPos, bool outside);
    void settleDraggedSlot();
    void animateTo(TabItem* item, const QPoint& target, int ms, bool relayoutAfter);
    QPoint slotOf(int index) const;

    std::vector<TabItem*> m_tabs;
    TabAddItem* addItem_;
    QPointer<TabItem> m_currentItem;
    bool m_renderStopped = false;

    QPointer<TabItem> m_dragItem;
    int m_dragIndex = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
    bool m_movingWindow = false;
    QPoint m_windowGrip;
    std::vector<QPoint> m_slotPositions;
    bool m_swapAnimating = false;
    QPoint m_targetPos;
};

}  // namespace client_ui::video_ui
