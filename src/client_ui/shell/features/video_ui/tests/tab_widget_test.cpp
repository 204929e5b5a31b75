// The screen tabs: which screen is current after each change, and which
// changes are reported.
#include <gtest/gtest.h>

#include <QSignalSpy>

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

}  // namespace
}  // namespace client_ui::video_ui
