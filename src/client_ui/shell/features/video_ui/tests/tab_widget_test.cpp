// The screen tabs: which screen is current after each change, and which
// changes are reported.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStyle>
#include <QTabBar>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"

namespace client_ui::video_ui {
namespace {

std::vector<int32_t> ids(const TabWidget& tabs) {
    std::vector<int32_t> out;
    for (const TabInfo& tab : tabs.tabs()) out.push_back(tab.screenId);
    return out;
}

TEST(TabWidget, ListsKeepTheCurrentScreenAndReportSwitches) {
    TabWidget tabs(nullptr);
    QSignalSpy changed(&tabs, &TabWidget::tabChanged);
    EXPECT_EQ(tabs.currentScreenId(), -1);
    tabs.setTabs({{3, "A"}, {5, "B"}}, true);
    EXPECT_EQ(tabs.currentScreenId(), 3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst(), (QList<QVariant>{-1, 3}));

    EXPECT_TRUE(tabs.switchToScreen(5, true));
    EXPECT_EQ(changed.takeFirst(), (QList<QVariant>{3, 5}));
    tabs.setTabs({{5, "B"}, {7, "C"}}, true);
    EXPECT_EQ(tabs.currentScreenId(), 5) << "the current screen stays when still listed";
    EXPECT_EQ(changed.count(), 0);

    EXPECT_FALSE(tabs.switchToScreen(9, true)) << "no such screen";
    EXPECT_FALSE(tabs.switchToScreen(-1, true));
    EXPECT_EQ(tabs.currentScreenId(), 5);

    tabs.setTabs({{5, "B"}, {7, "C"}, {5, "B again"}}, true);
    EXPECT_EQ(ids(tabs), (std::vector<int32_t>{5, 7})) << "a screen listed twice gets one tab";

    EXPECT_FALSE(tabs.addOrUpdateTab({7, "C2"}, false)) << "a known screen is renamed, not added";
    EXPECT_TRUE(tabs.addOrUpdateTab({8, "D"}, false));
    EXPECT_EQ(ids(tabs), (std::vector<int32_t>{5, 7, 8}));
    TabInfo info;
    ASSERT_TRUE(tabs.tabInfo(7, &info));
    EXPECT_EQ(info.name, "C2");
    tabs.selectAdjacentTab(true);
    EXPECT_EQ(tabs.currentScreenId(), 8) << "previous of the first is the last";
}

TEST(TabWidget, OnlyAVirtualScreenCanBeClosedFromItsTab) {
    TabWidget tabs(nullptr);
    tabs.setTabs({{1, "DP-1", false}, {2, "Virtual", true}}, true);
    tabs.addOrUpdateTab({3, "HDMI-1", false}, false);
    tabs.addOrUpdateTab({4, "Virtual 2", true}, false);
    tabs.addOrUpdateTab({5, "Virtual 3", true, true}, false);
    tabs.show();
    auto* bar = tabs.findChild<QTabBar*>();
    ASSERT_TRUE(bar);
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
    const auto closable = [&](int index) {
        QWidget* button = bar->tabButton(index, side);
        return button && button->isVisibleTo(bar);
    };
    EXPECT_FALSE(closable(0)) << "a monitor of the remote machine";
    EXPECT_TRUE(closable(1));
    EXPECT_FALSE(closable(2)) << "a monitor added later";
    EXPECT_TRUE(closable(3));
    EXPECT_FALSE(closable(4)) << "a session that offers no virtual screens";

    // The close button only asks: the tab goes when its window removes it.
    QSignalSpy asked(&tabs, &TabWidget::tabCloseClicked);
    QSignalSpy closed(&tabs, &TabWidget::tabClose);
    QTest::mouseClick(bar->tabButton(1, side), Qt::LeftButton);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.takeFirst().at(0).toInt(), 2);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(tabs.tabCount(), 5);
}

TEST(TabWidget, RemovingTheCurrentTabSelectsItsNeighbour) {
    TabWidget tabs(nullptr);
    tabs.setTabs({{1, "A"}, {2, "B"}, {3, "C"}}, true);
    tabs.switchToScreen(2, true);
    QSignalSpy closed(&tabs, &TabWidget::tabClose);
    QSignalSpy changed(&tabs, &TabWidget::tabChanged);
    EXPECT_TRUE(tabs.removeTab(2, false));
    EXPECT_EQ(tabs.currentScreenId(), 3);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.takeFirst().at(1).toInt(), 2);
    EXPECT_EQ(changed.takeFirst(), (QList<QVariant>{-1, 3}));
    EXPECT_TRUE(tabs.removeTab(1, true));
    EXPECT_EQ(closed.count(), 0) << "silent";
    EXPECT_FALSE(tabs.removeTab(1, false));
    EXPECT_TRUE(tabs.removeTab(3, false));
    EXPECT_EQ(tabs.currentScreenId(), -1);
    EXPECT_EQ(tabs.tabCount(), 0);
}

TEST(TabWidget, TheAddButtonFollowsTheTabsAndAsksForAScreen) {
    TabWidget tabs(nullptr);
    tabs.resize(600, 40);
    tabs.setTabs({{3, "A"}, {5, "B"}}, true);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    TabAddItem* add = tabs.addItem();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->size(), QSize(28, 40));
    EXPECT_EQ(add->toolTip(), ui_text::kCreateVirtualScreen);
    const QTabBar* bar = tabs.findChild<QTabBar*>();
    EXPECT_EQ(add->x(), bar->geometry().right() + 1) << "right after the last tab";

    QSignalSpy asked(&tabs, &TabWidget::addTabClick);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    EXPECT_EQ(asked.count(), 1);
    tabs.setAddTabBusy(true);
    EXPECT_TRUE(add->isLoading());
    tabs.setAddTabBusy(false);
    tabs.setAddTabEnabled(false);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    EXPECT_EQ(asked.count(), 1) << "a disabled button asks for nothing";
    tabs.setAddTabVisible(false);
    EXPECT_FALSE(add->isVisible());
}

}  // namespace
}  // namespace client_ui::video_ui
