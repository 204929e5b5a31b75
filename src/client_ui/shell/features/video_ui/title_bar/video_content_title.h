#pragma once

// The 40-pixel title bar of a session window. Left to right: the session's
// title (or, in a clone window, the clone's title), the privacy icon, the
// screen tabs, the connection-status icon, a blank drag handle and the
// window buttons. The bar has no layout: updateTitleLayout places every
// child by hand after each resize and visibility change. It forwards the
// children's clicks as its own signals and their operations as its own;
// a forward to a missing child does nothing.
//
// GUI thread only.

#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"

#include <QPoint>
#include <QWidget>
#include <vector>

class VideoPresenter;

namespace client_ui::video_ui {

class ChildWindowTitleWidget;
class ConnectionStatusWidget;
class PrivacyStatusWidget;
class TitleSectionWidget;
class TitleToolWidget;

class VideoContentTitle : public QWidget {
    Q_OBJECT
public:
    VideoContentTitle(int windowKind, QWidget* parent);

    void updateTitleLayout();
    void setNormalTitleVisible(bool visible);
    void setTabsVisible(bool visible);
    void setShowConnectionStatus(bool show);
    void setShowPrivacyStatus(bool show);
    void setSectionVisible(bool visible);
    void showNormalTitle(const QString& name);
    void showChildTitle(const QString& name, const QString& suffix, bool virtualScreen, bool superScreen);

    void setMenuButtonVisible(bool visible);
    void setMenuButtonEnabled(bool enabled);
    QPoint menuButtonAnchor() const;
    void onMenuClosed();
    void setMaxState(bool maximized);
    void setCloseIcon(const QString& prefix);
    void setMicrophoneSupported(bool supported);
    void applyMicrophoneState(int state);
    void setMicrophoneActive(bool active);
    // The microphone button's page by index (mute, unmute, disabled).
    void setMicrophoneCurrentIndex(int index);
    void resetHoverStates();
    void setConnectedSeconds(unsigned seconds);
    void onCurrentDelay(int delayMs, double lossRatio);
    void setPrivacyState(bool unsafe);
    int freeTitleWidth() const;

    QWidget* blankArea() const { return blankArea_; }
    TitleSectionWidget* titleSection() const { return titleSection_; }
    QWidget* separator() const { return separator_; }
    void setSeparatorPressPos(QPoint pos) { separatorPressPos_ = pos; }
    QPoint separatorPressPos() const { return separatorPressPos_; }
    bool isSeparatorVisible() const;
    int separatorWidth() const;

    // Screen tabs.
    int tabCount() const;
    std::vector<TabInfo> tabs() const;
    int currentScreenId() const;
    bool tabInfo(int screenId, TabInfo* out) const;
    bool addOrUpdateTab(const TabInfo& info, bool select);
    bool setTabs(const std::vector<TabInfo>& tabs, bool select);
    bool removeTab(int screenId, bool silent);
    bool removeTab(int screenId) { return removeTab(screenId, true); }
    bool switchToScreen(int screenId, bool notify);
    void selectAdjacentTab(bool previous);
    int fittedTabsWidth(int available) const;
    void refitTabs();
    void setTabsEnabled(bool enabled);
    void stopScreenRender(VideoPresenter* presenter);

    TabWidget* tabWidget() const { return tabWidget_; }
    TitleToolWidget* titleTool() const { return titleTool_; }
    ChildWindowTitleWidget* childTitle() const { return childTitle_; }
    ConnectionStatusWidget* connectionStatus() const { return connectionStatus_; }
    PrivacyStatusWidget* privacyStatus() const { return privacyStatus_; }

Q_SIGNALS:
    void tabChanged(int last_screen_id, int to_screen_id);
    void tabClose(int index_tab, int id, const QString& app_name);
    void addTabClick();
    void minBtnClicked();
    void maxBtnClicked(bool normal);
    void closeBtnClicked();
    void signIconClicked(QPoint global_pos);
    void showMenuEntryBtn();
    void btnMicrophoneClicked(bool mute);
    void privacyIconClicked(QPoint global_pos);

public Q_SLOTS:
    void onSignIconClicked();
    void onPrivacyIconClicked();
    void onNetworkWindowClosed();
    void onPrivacyPopupClosed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateStatusIcons();
    QWidget* visibleTitle() const;
    int tabsMinimumWidth() const;

    TitleSectionWidget* titleSection_;
    ChildWindowTitleWidget* childTitle_;
    QWidget* separator_;
    QPoint separatorPressPos_;
    QWidget* blankArea_;
    ConnectionStatusWidget* connectionStatus_;
    TitleToolWidget* titleTool_;
    TabWidget* tabWidget_;
    int windowKind_;
    PrivacyStatusWidget* privacyStatus_;
    bool showConnectionStatus_ = true;
    bool showPrivacyStatus_ = true;
};

}  // namespace client_ui::video_ui
