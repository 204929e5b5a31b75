#pragma once

// The screen tabs of a session window: one tab per remote screen the
// window shows, each keyed by its screen id. Switching tabs reports the
// screen left and the screen chosen; a tab dropped from the strip reports
// its screen. The close button of a virtual screen's tab only asks: the tab
// stays until its window removes it.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QTabBar;
class VideoPresenter;

namespace client_ui::video_ui {

class TabAddItem;

struct TabInfo {
    int32_t screenId = -1;
    QString name;
    bool virtualScreen = false;
    // A session that offers no virtual screens closes none from its tabs.
    bool noClose = false;
};

class TabWidget : public QWidget {
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent);

    // Adds the tab or renames it; true when a tab was added.
    bool addOrUpdateTab(const TabInfo& info, bool select);
    // Makes the tabs those of the list, in its order, keeping the current
    // screen when it is still listed.
    void setTabs(const std::vector<TabInfo>& tabs, bool select);
    // Emits tabClose unless silent; false when there is no such tab.
    bool removeTab(int32_t screenId, bool silent);
    // Selects the screen's tab; with notify, tabChanged is emitted when the
    // current screen changes, and with notifySame also when it stays (the
    // shown screen's render is then started again).
    bool switchToScreen(int32_t screenId, bool notify, bool notifySame = false);
    void selectAdjacentTab(bool previous);
    int tabCount() const;
    std::vector<TabInfo> tabs() const { return tabs_; }
    bool tabInfo(int32_t screenId, TabInfo* info) const;
    // -1 without a current tab.
    int32_t currentScreenId() const;
    // Stops the rendering of every tab once; later calls do nothing.
    void stopScreenRender(VideoPresenter* presenter);
    int indexOf(int32_t screenId) const;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCurrentChanged(int index);
    void onCloseRequested(int index);
    void keepCloseButtonFor(int index);

    QTabBar* bar_;
    TabAddItem* addItem_;
    std::vector<TabInfo> tabs_;
    int32_t current_ = -1;
    bool notify_ = true;
    bool renderStopped_ = false;
    int32_t pressedScreen_ = -1;
};

}  // namespace client_ui::video_ui
