// The screen tabs: which screen is current after each change, which changes
// are reported, how the strip shares its width, and what a tab draws at
// each width.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"

namespace client_ui::video_ui {
namespace {

// Collects the screen ids in strip order, so one comparison with an expected vector checks
// membership, order and duplicates together.
std::vector<int32_t> ids(const TabWidget& tabs) {
    std::vector<int32_t> out;
    for (const TabInfo& tab : tabs.tabs()) out.push_back(tab.screenId);
    return out;
}

// Walks one strip through a chain of changes, so each step starts from the state the last one
// left. takeFirst() empties the spy as it checks, which is why the later counts of 0 speak only
// for the calls made since then.
TEST(TabWidget, ListsKeepTheCurrentScreenAndReportSwitches) {
    TabWidget tabs(nullptr);
    QSignalSpy changed(&tabs, &TabWidget::tabChanged);
    // -1 stands for no current screen. It also appears as the "from" value of the first report,
    // {-1, 3}, because nothing was current before the first list.
    EXPECT_EQ(tabs.currentScreenId(), -1);
    tabs.setTabs({{3, "A"}, {5, "B"}}, true);
    EXPECT_EQ(tabs.currentScreenId(), 3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst(), (QList<QVariant>{-1, 3}));

    EXPECT_TRUE(tabs.switchToScreen(5, true));
    EXPECT_EQ(changed.takeFirst(), (QList<QVariant>{3, 5}));
    // The result tells whether the screen is current afterwards, not whether a switch took place:
    // asking for the current screen returns true without a report, while an id that is not listed
    // returns false and leaves the current one alone.
    EXPECT_TRUE(tabs.switchToScreen(5, true)) << "already current";
    EXPECT_EQ(changed.count(), 0) << "nothing to report without notifySame";
    tabs.setTabs({{5, "B"}, {7, "C"}}, true);
    EXPECT_EQ(tabs.currentScreenId(), 5) << "the current screen stays when still listed";
    EXPECT_EQ(changed.count(), 0);

    EXPECT_FALSE(tabs.switchToScreen(9, true)) << "no such screen";
    EXPECT_FALSE(tabs.switchToScreen(-1, true));
    EXPECT_EQ(tabs.currentScreenId(), 5);

    // The first entry of a repeated screen decides its place: 5 stays ahead of 7, and the later
    // entry adds nothing to the strip.
    tabs.setTabs({{5, "B"}, {7, "C"}, {5, "B again"}}, true);
    EXPECT_EQ(ids(tabs), (std::vector<int32_t>{5, 7})) << "a screen listed twice gets one tab";

    // The return value says whether a tab was added. Screen 7 keeps its place and only takes the
    // new name, which is read back through tabInfo() below.
    EXPECT_FALSE(tabs.addOrUpdateTab({7, "C2"}, false)) << "a known screen is renamed, not added";
    EXPECT_TRUE(tabs.addOrUpdateTab({8, "D"}, false));
    EXPECT_EQ(ids(tabs), (std::vector<int32_t>{5, 7, 8}));
    TabInfo info;
    ASSERT_TRUE(tabs.tabInfo(7, &info));
    EXPECT_EQ(info.name, "C2");
    // The argument true means previous and false means next. The strip is 5, 7, 8 with 5 current,
    // so stepping back wraps to 8 and stepping forward from there wraps to 5.
    tabs.selectAdjacentTab(true);
    EXPECT_EQ(tabs.currentScreenId(), 8) << "previous of the first is the last";
    tabs.selectAdjacentTab(false);
    EXPECT_EQ(tabs.currentScreenId(), 5) << "next of the last is the first";
}

// Which screen is current after each step from the strip 1, 2, 3 with 2
// current, and the switch reported for it, if any.
TEST(TabWidget, EachStepLeavesItsOwnScreenCurrentAndReportsOnlyARealSwitch) {
    // One row of the table: the step is run on a fresh strip, so rows don't depend on each other
    // and can be added or reordered freely. A non-empty report holds the old screen id and then
    // the new one.
    struct Case {
        const char* name;
        std::function<void(TabWidget&)> step;
        int32_t current;
        QList<QVariant> reported;  // empty: nothing reported
    };
    // When a new list lacks the current screen, its first screen takes over and the report says
    // {-1, 7}, not {2, 7}, since screen 2 is gone by then. The clicks land at 100,20, on the tab's
    // body. A click on the current tab is reported as {2, 2}, as is switchToScreen() with its
    // third argument set, whereas a plain switch to the current screen reports nothing.
    const Case cases[] = {
        {"the previous of a middle tab", [](TabWidget& t) { t.selectAdjacentTab(true); }, 1, {2, 1}},
        {"the next of a middle tab", [](TabWidget& t) { t.selectAdjacentTab(false); }, 3, {2, 3}},
        {"a new screen, not selected", [](TabWidget& t) { t.addOrUpdateTab({4, "D"}, false); }, 2, {}},
        {"a new screen, selected", [](TabWidget& t) { t.addOrUpdateTab({4, "D"}, true); }, 4, {2, 4}},
        {"a known screen, selected", [](TabWidget& t) { t.addOrUpdateTab({3, "C2"}, true); }, 3, {2, 3}},
        {"a known screen, not selected", [](TabWidget& t) { t.addOrUpdateTab({3, "C2"}, false); }, 2, {}},
        {"the current screen again, reported", [](TabWidget& t) { t.switchToScreen(2, true, true); }, 2, {2, 2}},
        {"another screen, not reported", [](TabWidget& t) { t.switchToScreen(3, false); }, 3, {}},
        {"removing a tab not current", [](TabWidget& t) { t.removeTab(1, false); }, 2, {}},
        {"a new list without the current screen",
         [](TabWidget& t) { t.setTabs({{7, "G"}, {8, "H"}}, false); }, 7, {}},
        {"a new list without it, selected", [](TabWidget& t) { t.setTabs({{7, "G"}, {8, "H"}}, true); }, 7,
         {-1, 7}},
        {"a click on the current tab, reported",
         [](TabWidget& t) { QTest::mouseClick(t.itemAt(1), Qt::LeftButton, {}, QPoint(100, 20)); }, 2, {2, 2}},
        {"a click on another tab", [](TabWidget& t) { QTest::mouseClick(t.itemAt(2), Qt::LeftButton, {}, QPoint(100, 20)); },
         3, {2, 3}},
        {"a right click selects nothing",
         [](TabWidget& t) { QTest::mouseClick(t.itemAt(2), Qt::RightButton, {}, QPoint(100, 20)); }, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabWidget tabs(nullptr);
        tabs.setTabs({{1, "A"}, {2, "B"}, {3, "C"}}, false);
        // The starting switch is made without a report and before the spy exists, so whatever the
        // spy records comes from the step alone.
        ASSERT_TRUE(tabs.switchToScreen(2, false));
        QSignalSpy changed(&tabs, &TabWidget::tabChanged);
        c.step(tabs);
        EXPECT_EQ(tabs.currentScreenId(), c.current);
        // The selection flags of the tabs must follow the current id. Checking each tab catches a
        // step that marks the new one but forgets to unmark the old one.
        for (int i = 0; i < tabs.tabCount(); ++i) {
            EXPECT_EQ(tabs.itemAt(i)->isSelected(), tabs.itemAt(i)->screenId() == c.current) << "tab " << i;
        }
        if (c.reported.isEmpty()) {
            EXPECT_EQ(changed.count(), 0);
        } else {
            // Exactly one report is expected, so a step that passes through an intermediate screen
            // and reports it as well would fail here.
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.first(), c.reported);
        }
    }

    // The first screen of an empty strip becomes current, selected or not.
    TabWidget empty(nullptr);
    QSignalSpy changed(&empty, &TabWidget::tabChanged);
    EXPECT_TRUE(empty.addOrUpdateTab({6, "F"}, false));
    EXPECT_EQ(empty.currentScreenId(), 6);
    // The report comes although the call passed false for selecting the tab: a strip with tabs has
    // to have a current screen, so the first one is taken and announced.
    EXPECT_EQ(changed.count(), 1);
    // getTabWidgetWidth() gives the width of a single tab, not of the whole strip, and falls to 0
    // once the last tab is removed.
    EXPECT_EQ(empty.getTabWidgetWidth(), empty.itemAt(0)->width());
    EXPECT_TRUE(empty.removeTab(6, true));
    EXPECT_EQ(empty.getTabWidgetWidth(), 0) << "no tabs, no width";
    EXPECT_FALSE(empty.tabInfo(6, nullptr)) << "a removed screen has no tab";
}

// Two tabs step to each other both ways; one tab has nowhere to go.
TEST(TabWidget, AdjacentTabsOfShortStrips) {
    TabWidget two(nullptr);
    two.setTabs({{1, "A"}, {2, "B"}}, true);
    QSignalSpy changed(&two, &TabWidget::tabChanged);
    two.selectAdjacentTab(false);
    EXPECT_EQ(two.currentScreenId(), 2);
    two.selectAdjacentTab(false);
    EXPECT_EQ(two.currentScreenId(), 1) << "next of the last is the first";
    two.selectAdjacentTab(true);
    EXPECT_EQ(two.currentScreenId(), 2) << "previous of the first is the last";
    // The current screen went 1, 2, 1, 2: three steps and three reports. With two tabs the next
    // and the previous are the same tab, so both directions have to wrap correctly.
    EXPECT_EQ(changed.count(), 3);

    TabWidget one(nullptr);
    one.setTabs({{4, "D"}}, true);
    // Wrapping in a strip of one tab leads back to the same screen, and that must not count as a
    // switch.
    QSignalSpy alone(&one, &TabWidget::tabChanged);
    one.selectAdjacentTab(false);
    one.selectAdjacentTab(true);
    EXPECT_EQ(one.currentScreenId(), 4);
    EXPECT_EQ(alone.count(), 0);
}

// The same screens in the same order keep their tabs (a periodic list from
// the peer must not flicker); any other order builds them anew.
TEST(TabWidget, OnlyAChangedListRebuildsTheTabs) {
    TabWidget tabs(nullptr);
    tabs.setTabs({{1, "A"}, {2, "B"}}, true);
    // A QPointer turns null when its object is destroyed, so it serves both to compare identities
    // and to see when the old tab is really deleted.
    QPointer<TabItem> first = tabs.itemAt(0);
    EXPECT_EQ(tabs.itemAt(2), nullptr) << "past the last tab";
    EXPECT_EQ(tabs.itemAt(-1), nullptr);
    // Only the names differ here. The ids and their order match, so the existing tab objects are
    // kept and take the new names in place.
    tabs.setTabs({{1, "A1"}, {2, "B1"}}, true);
    EXPECT_EQ(tabs.itemAt(0), first.data());
    EXPECT_EQ(tabs.itemAt(0)->screen().name, "A1");

    tabs.setTabs({{2, "B1"}, {1, "A1"}}, true);
    EXPECT_EQ(ids(tabs), (std::vector<int32_t>{2, 1}));
    // The old tab is still alive at this point because its deletion waits for the event loop. Its
    // address therefore cannot have been reused, and a different pointer proves that a new tab was
    // built.
    EXPECT_NE(tabs.itemAt(1), first.data());
    // Screen 1 moved from the first place to the second. The current screen is followed by id, not
    // by index, and the rebuilt tabs have to get their selection flags set again.
    EXPECT_EQ(tabs.currentScreenId(), 1) << "the shown screen stays current";
    EXPECT_TRUE(tabs.itemAt(1)->isSelected());
    EXPECT_FALSE(tabs.itemAt(0)->isSelected());
    ASSERT_TRUE(kit_test::waitUntil([&] { return first.isNull(); })) << "the old tab goes on a later pass";
}

// Removes tabs one by one until the strip is empty, then checks the separators on a fresh list.
// The second argument of removeTab() makes the removal silent, meaning that tabClose is not
// emitted.
TEST(TabWidget, RemovingTheCurrentTabSelectsItsNeighbour) {
    TabWidget tabs(nullptr);
    tabs.setTabs({{1, "A"}, {2, "B"}, {3, "C"}}, true);
    tabs.switchToScreen(2, true);
    QSignalSpy closed(&tabs, &TabWidget::tabClose);
    QSignalSpy changed(&tabs, &TabWidget::tabChanged);
    EXPECT_TRUE(tabs.removeTab(2, false));
    EXPECT_EQ(tabs.currentScreenId(), 3) << "the right neighbour first";
    ASSERT_EQ(closed.count(), 1);
    // tabClose carries the index the tab had, its screen id and its name. The index is the one
    // from before the removal: screen 2 stood at index 1.
    EXPECT_EQ(closed.takeFirst(), (QList<QVariant>{1, 2, "B"}));
    // The "from" value is -1 because screen 2 has already left the strip when its neighbour
    // becomes current.
    EXPECT_EQ(changed.takeFirst(), (QList<QVariant>{-1, 3}));
    EXPECT_EQ(tabs.itemAt(2), nullptr) << "the strip holds two tabs now";
    // The strip is now 1, 3 with 3 current. Screen 3 has no right neighbour, so the choice falls
    // back to the left one.
    EXPECT_TRUE(tabs.removeTab(3, false));
    EXPECT_EQ(tabs.currentScreenId(), 1) << "the last tab's left neighbour";
    closed.clear();
    // Screen 3 was removed above. Removing an unknown screen returns false and, as the count two
    // lines below confirms, emits no tabClose.
    EXPECT_FALSE(tabs.removeTab(3, false));
    EXPECT_TRUE(tabs.removeTab(1, true));
    EXPECT_EQ(closed.count(), 0) << "silent";
    EXPECT_EQ(tabs.currentScreenId(), -1);
    EXPECT_EQ(tabs.tabCount(), 0);

    // A tab that comes to stand left of the selected one loses its line.
    tabs.setTabs({{1, "A"}, {2, "B"}, {3, "C"}}, true);
    // With 3 selected, the line at the right of tab 1 divides it from the plain tab 2. Once 2 is
    // gone, tab 1 stands next to the selected tab, so the line has to be hidden even though the
    // current screen did not change.
    tabs.switchToScreen(3, false);
    ASSERT_TRUE(tabs.itemAt(0)->isRightSeparatorVisible());
    EXPECT_TRUE(tabs.removeTab(2, true));
    EXPECT_FALSE(tabs.itemAt(0)->isRightSeparatorVisible());
}

TEST(TabWidget, TheStripAsksForWidthsBetweenItsTabsLimits) {
    TabWidget tabs(nullptr);
    EXPECT_EQ(tabs.minimumHeight(), TabItem::kHeight) << "the strip is as high as a tab, fixed";
    EXPECT_EQ(tabs.maximumHeight(), TabItem::kHeight);
    // Without tabs both limits meet at 40, yet clampStripWidth() still answers 0, so an empty
    // strip claims no width whatever is asked for.
    EXPECT_EQ(tabs.minimumStripWidth(), 40);
    EXPECT_EQ(tabs.maximumStripWidth(), 40);
    EXPECT_EQ(tabs.clampStripWidth(500), 0) << "no tabs, no strip";
    tabs.setTabs({{1, "A"}, {2, "B"}, {3, "C"}}, true);
    // Each tab counts with its width limit less the 18 px overlap: 56 - 18 = 38 and 256 - 18 =
    // 238. The add button brings its 28 px and another 6, which gives 114 + 34 = 148 and 714 + 34
    // = 748, the two bounds that clampStripWidth() returns below.
    EXPECT_EQ(tabs.minimumStripWidth(), 3 * 38 + 28 + 6);
    EXPECT_EQ(tabs.maximumStripWidth(), 3 * 238 + 28 + 6);
    EXPECT_EQ(tabs.sizeHint().width(), tabs.maximumStripWidth());
    EXPECT_EQ(tabs.minimumSizeHint().width(), tabs.minimumStripWidth());
    EXPECT_EQ(tabs.clampStripWidth(10), 148);
    EXPECT_EQ(tabs.clampStripWidth(5000), 748);
    EXPECT_EQ(tabs.clampStripWidth(600), 600);
    tabs.setAddTabVisible(false);
    // Without the button, the 18 gives back the overlap that the last tab does not lose to a
    // neighbour: three tabs of 56 px need 56 + 2 * 38 = 132 = 3 * 38 + 18.
    EXPECT_EQ(tabs.minimumStripWidth(), 3 * 38 + 18);
    EXPECT_EQ(tabs.maximumStripWidth(), 3 * 238 + 18);
}

// Tabs share the strip evenly and overlap by 18 px; the add button sits at
// the right end with the tabs reaching 6 px under it.
TEST(TabWidget, TabsShareTheStripAndOverlapTheirNeighbours) {
    // tabWidth is the expected width after the limits of 56 and 256 are applied. The positions are
    // not listed because the test derives them from the unlimited share.
    struct Case {
        int stripWidth;
        bool addButton;
        int tabs;
        int tabWidth;
    };
    const Case cases[] = {
        {600, true, 3, 204},                        // (600 - 28 + 6 + 2 * 18) / 3
        {600, false, 3, 212}, {300, true, 1, 256},  // a tab is never wider than 256
        {148, true, 3, 56},   {100, true, 3, 56},   // nor narrower than 56, even when it overflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stripWidth << " px, " << c.tabs << " tabs, add " << c.addButton);
        TabWidget tabs(nullptr);
        std::vector<TabInfo> list;
        for (int i = 0; i < c.tabs; ++i) list.push_back({i + 1, QString("Screen %1").arg(i + 1)});
        tabs.setTabs(list, true);
        tabs.setAddTabVisible(c.addButton);
        tabs.resize(c.stripWidth, 40);
        // Qt holds back the resize event of a hidden widget until it is shown, so the layout has
        // to be asked for here.
        tabs.layoutTabs();
        // The unlimited share of a tab, rounded down; 22 is the button's 28 px less the 6 that the
        // tabs reach under it. Positions step by this share less 18, not by the limited width: at
        // 148 px the share is (126 + 36) / 3 = 54, so the tabs start at 0, 36 and 72 although each
        // is drawn 56 wide.
        const int share = ((c.addButton ? c.stripWidth - 22 : c.stripWidth) + 18 * (c.tabs - 1)) / c.tabs;
        for (int i = 0; i < c.tabs; ++i) {
            EXPECT_EQ(tabs.itemAt(i)->width(), c.tabWidth) << "tab " << i;
            EXPECT_EQ(tabs.itemAt(i)->x(), i * (share - 18)) << "tab " << i;
        }
        if (c.addButton) {
            EXPECT_EQ(tabs.addItem()->x(), c.stripWidth - 28);
        }
        EXPECT_EQ(tabs.getTabWidgetWidth(), c.tabWidth);
    }

    // A tab added or removed shares the strip anew at once.
    TabWidget tabs(nullptr);
    tabs.setTabs({{1, "A"}, {2, "B"}}, true);
    tabs.resize(600, 40);
    tabs.layoutTabs();
    ASSERT_EQ(tabs.itemAt(0)->width(), 256);
    // layoutTabs() is not called again after this, so the new widths show that adding and removing
    // lay the strip out by themselves.
    EXPECT_TRUE(tabs.addOrUpdateTab({3, "C"}, false));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tabs.itemAt(i)->width(), 204) << "tab " << i;
        EXPECT_EQ(tabs.itemAt(i)->x(), i * (204 - 18)) << "tab " << i;
    }
    EXPECT_TRUE(tabs.removeTab(1, true));
    // Two tabs in 600 px get a share of (578 + 18) / 2 = 298, which is limited to 256. The second
    // still starts at 298 - 18 = 280, so a gap of 24 px is left between them.
    EXPECT_EQ(tabs.itemAt(0)->width(), 256);
    EXPECT_EQ(tabs.itemAt(1)->x(), (600 - 22 + 18) / 2 - 18);
}

TEST(TabWidget, TheAddButtonSitsAtTheRightEndAndAsksForAScreen) {
    TabWidget tabs(nullptr);
    tabs.resize(600, 40);
    tabs.setTabs({{3, "A"}, {5, "B"}, {7, "C"}}, true);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    TabAddItem* add = tabs.addItem();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->size(), QSize(28, 40));
    EXPECT_EQ(add->toolTip(), ui_text::kCreateVirtualScreen);
    EXPECT_EQ(add->x(), 600 - 28);
    // The tabs are 204 wide and step by 186, so the last one covers 372 to 575 while the button
    // starts at 572. The overlap is 4 px, not 6, because the division dropped a remainder of 2.
    EXPECT_GT(tabs.itemAt(2)->geometry().right(), add->x()) << "the last tab reaches under it";
    // x 574 lies in both the last tab and the button, so childAt() tells which is on top. It may
    // return a child of the button, hence the ancestor check.
    QWidget* atOverlap = tabs.childAt(add->x() + 2, 20);
    EXPECT_TRUE(atOverlap == add || add->isAncestorOf(atOverlap)) << "under, not over it";

    // The pointer over its icon lights the button up; leaving puts it out.
    const QPoint besideIt = tabs.mapToGlobal(QPoint(add->x() - 60, 20));
    // The pointer is parked away from the button before the reference picture is taken. Otherwise
    // a pointer that happened to rest there would put the hover look into "plain" and turn the
    // comparisons round.
    ASSERT_TRUE(kit_test::movePointer(besideIt));
    const QImage plain = add->grab().toImage();
    ASSERT_TRUE(kit_test::movePointer(add->mapToGlobal(add->rect().center())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return add->grab().toImage() != plain; })) << "no hover look";
    ASSERT_TRUE(kit_test::movePointer(besideIt));
    EXPECT_TRUE(kit_test::waitUntil([&] { return add->grab().toImage() == plain; })) << "the hover look stays";

    // Disabled while lit, it does not come back lit once the pointer has gone.
    ASSERT_TRUE(kit_test::movePointer(add->mapToGlobal(add->rect().center())));
    ASSERT_TRUE(kit_test::waitUntil([&] { return add->isHovered(); }));
    // A disabled Qt widget gets no mouse moves, so the hover state has to be dropped at the moment
    // of disabling. Left set, it would light the button again as soon as it is enabled, with the
    // pointer long gone.
    tabs.setAddTabEnabled(false);
    EXPECT_FALSE(add->isHovered()) << "a disabled button is not lit";
    ASSERT_TRUE(kit_test::movePointer(besideIt));
    tabs.setAddTabEnabled(true);
    EXPECT_FALSE(add->isHovered());
    EXPECT_TRUE(kit_test::waitUntil([&] { return add->grab().toImage() == plain; })) << "lit after it was disabled";

    QSignalSpy asked(&tabs, &TabWidget::addTabClick);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    EXPECT_EQ(asked.count(), 1);
    tabs.setAddTabBusy(true);
    EXPECT_TRUE(add->isLoading());
    // Busy is ended before the button is disabled, so the missing request below is due to the
    // disabling alone.
    tabs.setAddTabBusy(false);
    tabs.setAddTabEnabled(false);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    EXPECT_EQ(asked.count(), 1) << "a disabled button asks for nothing";
    tabs.setAddTabVisible(false);
    // Hiding the button keeps the object, so the pointer taken at the start of the test is still
    // good here.
    EXPECT_FALSE(add->isVisible());
}

// The add button answers the left button over its 28 x 28 icon only
// (6 px from its top): pressed it paints the pressed look, released over
// the icon it asks once; the pointer over the icon lights it, leaving puts
// both looks out. Busy, it shows its spinner and answers nothing.
TEST(TabWidget, TheAddButtonAnswersOverItsIconOnly) {
    TabAddItem add(nullptr);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/multi_screen/add_normal.svg"))) << "the button brings its pictures";
    // The spy is set up before show() so that it sees the very first paint; the count at the end
    // of the busy checks relies on this.
    QSignalSpy painted(&add, &TabAddItem::addUpdate);
    add.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&add));
    QSignalSpy asked(&add, &TabAddItem::addClicked);
    // repaint() paints at once instead of queueing an update, so paintedImage() names the picture
    // that belongs to the present state. It needs a visible widget, which is why the button is
    // shown first.
    const auto paintedLook = [&] {
        add.repaint();
        return add.paintedImage();
    };
    EXPECT_EQ(paintedLook(), QStringLiteral(":/multi_screen/add_normal.svg"));
    // Sends the event straight to the button, so the result does not depend on where the real
    // pointer is. "held" lists the buttons down after the event: a release passes none, and a
    // plain move passes no button at all.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, add.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&add, &event);
    };
    // The icon covers x 0 to 27 and y 6 to 33. The points sit on both sides of its top and bottom
    // edges and on its first and last columns, so a hit area off by one pixel fails.
    const struct {
        QPoint at;
        bool onIcon;
    } places[] = {{{14, 5}, false}, {{14, 6}, true}, {{0, 20}, true}, {{27, 33}, true}, {{14, 34}, false}};
    for (const auto& place : places) {
        SCOPED_TRACE(testing::Message() << place.at.x() << "," << place.at.y());
        send(QEvent::MouseMove, place.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(add.isHovered(), place.onIcon);
        send(QEvent::MouseButtonPress, place.at, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(add.isPressed(), place.onIcon);
        // The move before the press has already lit the button, so this also shows that the
        // pressed picture takes precedence over the hover picture.
        if (place.onIcon) {
            EXPECT_EQ(paintedLook(), QStringLiteral(":/multi_screen/add_clicked.svg"));
        }
        asked.clear();
        send(QEvent::MouseButtonRelease, place.at, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(asked.count(), place.onIcon ? 1 : 0);
        if (place.onIcon) {
            EXPECT_FALSE(add.isPressed());
            EXPECT_FALSE(add.isHovered()) << "a click puts the look out";
        }
        // Clears whatever the place left behind, so that one point cannot pass or fail because of
        // the one before it.
        add.resetState();
    }
    // Pressing and hovering are separate states: a press over the icon sets the first without
    // setting the second, which only a move does.
    send(QEvent::MouseButtonPress, {14, 20}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(add.isPressed()) << "a press with no move before it";
    EXPECT_FALSE(add.isHovered());
    add.resetState();
    send(QEvent::MouseButtonPress, {14, 20}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(add.isPressed()) << "the right button presses nothing";

    // The second press of a double click presses the button as the first did.
    send(QEvent::MouseButtonPress, {14, 20}, Qt::LeftButton, Qt::LeftButton);
    asked.clear();
    send(QEvent::MouseButtonRelease, {14, 20}, Qt::LeftButton, Qt::NoButton);
    // Qt delivers the second press of a double click as MouseButtonDblClick in place of
    // MouseButtonPress. A button that handles only the latter would lose every second click of a
    // fast series.
    send(QEvent::MouseButtonDblClick, {14, 20}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(add.isPressed()) << "the second press of a double click";
    EXPECT_EQ(paintedLook(), QStringLiteral(":/multi_screen/add_clicked.svg"));
    send(QEvent::MouseButtonRelease, {14, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(asked.count(), 2) << "each click of a double click asks";
    add.resetState();

    send(QEvent::MouseMove, {14, 20}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(paintedLook(), QStringLiteral(":/multi_screen/add_hover.svg"));
    // The press follows a hover, so both states are set when the leave event arrives, and the one
    // event has to clear both.
    send(QEvent::MouseButtonPress, {14, 20}, Qt::LeftButton, Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&add, &leave);
    EXPECT_FALSE(add.isPressed());
    EXPECT_FALSE(add.isHovered());
    send(QEvent::MouseButtonPress, {14, 20}, Qt::LeftButton, Qt::LeftButton);
    add.resetState();
    EXPECT_FALSE(add.isPressed()) << "a reset also drops a press";
    EXPECT_EQ(paintedLook(), QStringLiteral(":/multi_screen/add_normal.svg"));

    auto* spinner = add.findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isRunning()) << "the spinner starts still";
    add.setLoading(true);
    EXPECT_TRUE(spinner->isRunning());
    // The spinner takes exactly the icon's place, 28 x 28 from y 6, and the button paints no
    // picture under it while it runs.
    EXPECT_EQ(spinner->geometry(), QRect(0, 6, 28, 28));
    EXPECT_EQ(paintedLook(), QString()) << "busy, the button paints no icon";
    asked.clear();
    send(QEvent::MouseButtonPress, {14, 20}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {14, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(asked.count(), 0) << "busy, it asks for nothing";
    add.setLoading(false);
    EXPECT_FALSE(spinner->isRunning());
    EXPECT_EQ(paintedLook(), QStringLiteral(":/multi_screen/add_normal.svg"));
    // The many repaints since show() added nothing to the count: addUpdate marks the first paint
    // and is not a signal for each one.
    EXPECT_EQ(painted.count(), 1) << "the first paint alone is told";

    // Disabled, the plain icon is drawn at 40 % opacity.
    const auto strongestAlpha = [&] {
        QImage image(add.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        add.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int alpha = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
        }
        return alpha;
    };
    // Full opacity is confirmed first. Were the icon translucent by itself, a lower alpha after
    // disabling would say nothing about the 40 %.
    ASSERT_EQ(strongestAlpha(), 255) << "the icon has opaque pixels";
    add.setEnabled(false);
    // 40 % of 255 is 102; the margin of 2 leaves room for rounding in the blending.
    EXPECT_NEAR(strongestAlpha(), 102, 2);
    EXPECT_EQ(add.paintedImage(), QStringLiteral(":/multi_screen/add_normal.svg"));
}

// ---- What a tab draws.

// A tab alone, painted at a width; its picture over the title bar's grey.
struct PaintedTab {
    // Size and selection are set before rendering because the tab decides while painting what it
    // shows. Tests read closeX() and iconShown() from the kept tab afterwards, so they describe
    // the very picture in "image". Only the children flag is passed to render(), which leaves the
    // grey visible wherever the tab paints nothing.
    PaintedTab(const TabInfo& info, int width, bool selected) : tab(info, false, nullptr) {
        tab.resize(width, 40);
        tab.setSelected(selected);
        image = QImage(width, 40, QImage::Format_ARGB32);
        image.fill(QColor(0x80, 0x80, 0x80));
        tab.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // How dark the darkest pixel of a column is within the title's rows
    // (0: none darker than the background).
    int inkAt(int x) const {
        int ink = 0;
        const int background = qGray(image.pixel(x, 10));
        for (int y = 12; y < 28; ++y) ink = std::max(ink, background - qGray(image.pixel(x, y)));
        return ink;
    }
    TabItem tab;
    QImage image;
};

// Narrow tabs keep what matters: the close button of the selected virtual
// tab before its icon, the icon before the title.
TEST(TabItem, WhatATabShowsDependsOnItsWidth) {
    ASSERT_TRUE(kit_test::display());
    // widthClass is 256 from 109 px up, 108 from 57 to 108 px, and 56 at the narrowest. The three
    // flags say which parts are expected to be drawn at that width.
    struct Case {
        int width;
        bool virtualScreen;
        bool selected;
        int widthClass;
        bool closeButton;
        bool icon;
        bool title;
    };
    // The title's room runs from 44 with an icon, or 16 without, to the close button at width -
    // 40, or to width - 18. At 80 px the button is at 40, just clear of an icon that ends at 40,
    // but the text would have to fit between 44 and 40. At 79 the button is at 39 and would cut
    // into the icon, so the icon goes and the text gets 16 to 39. At 62 without a button the room
    // is 44 to 44.
    const Case cases[] = {
        {256, false, true, 256, false, true, true},  // a monitor is never closable
        {200, true, false, 256, true, true, true},
        {109, true, false, 256, true, true, true},
        {108, true, false, 108, false, true, true},  // unselected and narrow: no close button
        {108, true, true, 108, true, true, true},
        {80, true, true, 108, true, true, false},  // icon, close button: no room left for text
        {79, true, true, 108, true, false, true},  // close button at 39: the icon goes, the title stays
        {57, false, false, 108, false, true, false},  // the narrowest middle class: no room for text
        {62, false, false, 108, false, true, false},  // the title's room closes to nothing
        {56, true, true, 56, true, false, false},  // only the close button
        {56, false, true, 56, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, virtual " << c.virtualScreen << ", selected "
                                        << c.selected);
        PaintedTab painted({1, "Display", c.virtualScreen}, c.width, c.selected);
        const TabItem& tab = painted.tab;
        EXPECT_EQ(tab.widthClass(), c.widthClass);
        EXPECT_EQ(tab.closeX() >= 0, c.closeButton);
        if (c.closeButton) {
            EXPECT_EQ(tab.closeX(), c.width - 40);
        }
        EXPECT_EQ(tab.iconShown(), c.icon);
        const int left = c.icon ? 44 : 16;
        const int right = c.closeButton ? c.width - 40 : c.width - 18;
        // Past a title's room up to the tab's end nothing is written either.
        const int inkEnd = c.closeButton ? right : c.width - 2;
        int titleInk = 0;
        for (int x = left; x < inkEnd; ++x) titleInk = std::max(titleInk, painted.inkAt(x));
        // The threshold of 60 tells real text from faint traces. Where the icon and button leave
        // no room, the scan may cover no column at all; the ink then stays 0, which agrees with an
        // expected missing title.
        EXPECT_EQ(titleInk > 60, c.title) << "ink " << titleInk;
        if (!c.selected) {
            // A tab alone keeps its right separator only.
            EXPECT_EQ(painted.image.pixel(9, 20) & 0xFFFFFF, 0x808080u);
            EXPECT_EQ(painted.image.pixel(c.width - 10, 20) & 0xFFFFFF, 0xB6BCC2u);
        }
    }
}

// A name longer than the tab fades out over the last 12 px before the close
// button (or the tab's end) and never runs past it.
TEST(TabItem, ALongNameFadesOutBeforeTheEdge) {
    ASSERT_TRUE(kit_test::display());
    const QString longName = QString("Wide monitor on the second desk ").repeated(3);
    for (const bool closable : {false, true}) {
        SCOPED_TRACE(closable ? "virtual screen" : "monitor");
        PaintedTab painted({1, longName, closable}, 200, true);
        // The title ends at the close button, 200 - 40 = 160, or for a monitor at 200 - 18 = 182.
        // The fade covers the 12 px before that, from 148 or 170.
        const int right = closable ? 160 : 182;
        ASSERT_EQ(painted.tab.closeX(), closable ? 160 : -1);
        // Three samples are compared: the body well inside the title, the ten columns just before
        // the fade, and the last three columns. The middle one makes sure that the fade does not
        // start too early, and the maximum over several columns keeps gaps between letters from
        // passing as faded text.
        int body = 0;
        for (int x = 44; x < 100; ++x) body = std::max(body, painted.inkAt(x));
        int edge = 0;
        for (int x = right - 3; x < right; ++x) edge = std::max(edge, painted.inkAt(x));
        int beforeFade = 0;
        for (int x = right - 22; x < right - 12; ++x) beforeFade = std::max(beforeFade, painted.inkAt(x));
        EXPECT_GT(body, 120) << "dark text in the body";
        EXPECT_GT(beforeFade, 120) << "still dark up to its last 12 pixels";
        EXPECT_LT(edge, body / 3) << "almost gone at the edge";
        // Only a monitor can be checked beyond the edge, because on a closable tab the close
        // button is drawn there.
        if (!closable) {
            for (int x = right; x < 190; ++x) EXPECT_EQ(painted.inkAt(x), 0) << "no text at x " << x;
        }
    }
}

TEST(TabItem, SelectedHoveredAndPlainTabsLookApart) {
    ASSERT_TRUE(kit_test::display());
    TabWidget strip(nullptr);
    strip.resize(600, 40);
    strip.setTabs({{1, "A"}, {2, "B"}, {3, "C"}}, true);
    strip.switchToScreen(2, false);
    // The strip is not shown, so the layout is done by hand. At 600 px the tabs are 204 wide and
    // start at 0, 186 and 372.
    strip.layoutTabs();
    QImage image(600, 40, QImage::Format_ARGB32);
    image.fill(QColor(0x80, 0x80, 0x80));
    strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Translates a point within a tab into the strip's picture. In the 18 px overlaps the picture
    // holds the result of both tabs painted over each other, as on the screen.
    const auto pixelOf = [&](int tab, QPoint at) {
        return QColor(image.pixel(strip.itemAt(tab)->pos() + at)).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(pixelOf(1, {100, 36}), 0xFFFFFFu) << "the selected tab is white to its foot";
    // Local x 10 of the selected tab is strip x 196, which also belongs to the first tab, since
    // that one reaches to 203. White here means that the selected tab is painted above its left
    // neighbour.
    EXPECT_EQ(pixelOf(1, {10, 38}), 0xFFFFFFu) << "its left foot curves into the neighbour";
    EXPECT_EQ(pixelOf(0, {100, 36}), 0x808080u) << "a plain tab leaves the bar's colour";
    EXPECT_EQ(pixelOf(0, {9, 20}), 0xB6BCC2u) << "the first tab's left separator";
    EXPECT_EQ(pixelOf(2, {204 - 10, 20}), 0xB6BCC2u) << "a plain tab's right separator";
    EXPECT_EQ(pixelOf(0, {204 - 10, 20}), 0x808080u) << "no separator left of the selected tab";
    EXPECT_FALSE(strip.itemAt(0)->isRightSeparatorVisible());

    // A hovered tab lies on a grey plate from 12,7 with corners of 10 px.
    TabItem hovered({4, "D"}, false, nullptr);
    hovered.resize(200, 40);
    // A right press lights the tab without selecting it, even though its window is not shown; an
    // enter event would not do so. This gives the hover look on an otherwise plain tab.
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(100, 20), hovered.mapToGlobal(QPoint(100, 20)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&hovered, &press);
    ASSERT_TRUE(hovered.isHovered());
    QImage plate(200, 40, QImage::Format_ARGB32);
    plate.fill(QColor(0x80, 0x80, 0x80));
    hovered.render(&plate, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb grey = ui_kit::themeColor(client::theme::kTextGray182).rgb() & 0xFFFFFF;
    EXPECT_EQ(plate.pixel(100, 32) & 0xFFFFFF, grey) << "the plate under the title";
    // The plate starts at 12,7 with a radius of 10, so the corner's centre is at 22,17. The pixel
    // at 13,8 is about 12 px away from it, outside the curve, and keeps the bar's colour.
    EXPECT_EQ(plate.pixel(13, 8) & 0xFFFFFF, 0x808080u) << "a rounded corner";
    EXPECT_EQ(plate.pixel(100, 6) & 0xFFFFFF, 0x808080u) << "above the plate";
    EXPECT_EQ(plate.pixel(10, 20) & 0xFFFFFF, 0x808080u) << "left of the plate";
}

// Each kind of screen has its own icon.
TEST(TabItem, EachKindOfScreenShowsItsOwnIcon) {
    ASSERT_TRUE(kit_test::display());
    const auto iconOf = [](bool virtualScreen, bool superScreen) {
        TabInfo info{1, "Display", virtualScreen, superScreen};
        PaintedTab painted(info, 256, false);
        // Only the icon's 24 x 24 square is compared, at the same place for each kind. The close
        // button that the virtual screen has in addition lies far to the right, at 256 - 40 = 216,
        // and cannot make the pictures differ.
        return painted.image.copy(16, 8, 24, 24);
    };
    const QImage real = iconOf(false, false);
    const QImage virtualScreen = iconOf(true, false);
    const QImage super = iconOf(false, true);
    EXPECT_NE(real, virtualScreen);
    EXPECT_NE(real, super);
    EXPECT_NE(virtualScreen, super);
}

// The close button lights under the pointer, not under a pointer anywhere
// on its tab, and looks pressed only while pressed.
TEST(TabItem, TheCloseButtonShowsItsOwnState) {
    ASSERT_TRUE(kit_test::display());
    TabItem tab({1, "Virtual", true}, false, nullptr);
    tab.resize(200, 40);
    tab.setSelected(true);
    // Cuts out just the close button's square, at 200 - 40 = 160, so changes elsewhere on the tab,
    // such as the hover look, cannot affect the comparison.
    const auto closeLook = [&] {
        QImage image(200, 40, QImage::Format_ARGB32);
        image.fill(QColor(0x80, 0x80, 0x80));
        tab.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.copy(160, 8, 24, 24);
    };
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, tab.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tab, &move);
    };
    const QImage plain = closeLook();
    ASSERT_EQ(tab.closeX(), 160);
    const QPoint onClose(172, 20);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&tab, &enter);
    // An enter event followed by a move on the body covers the case where the tab knows of the
    // pointer but the button is not under it.
    moveTo(QPoint(60, 20));
    EXPECT_EQ(closeLook(), plain) << "the pointer on the tab's body";
    moveTo(onClose);
    const QImage lit = closeLook();
    EXPECT_NE(lit, plain) << "the pointer on the button";
    QTest::mousePress(&tab, Qt::LeftButton, {}, onClose);
    const QImage pressed = closeLook();
    EXPECT_NE(pressed, lit);
    EXPECT_NE(pressed, plain);
    QTest::mouseRelease(&tab, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(closeLook(), plain) << "let go beside it";
    // Back on the button, the look must be the lit one, not the pressed one: the release beside it
    // ended the press.
    moveTo(onClose);
    ASSERT_EQ(closeLook(), lit);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tab, &leave);
    EXPECT_EQ(closeLook(), plain) << "the pointer left the tab from the button";
}

// A close button is only a button while it is pressed and let go over it.
TEST(TabItem, OnlyAVirtualScreenCanBeClosedFromItsTab) {
    ASSERT_TRUE(kit_test::display());
    TabWidget tabs(nullptr);
    tabs.resize(800, 40);
    tabs.setTabs({{1, "DP-1", false}, {2, "Virtual", true}}, true);
    tabs.addOrUpdateTab({3, "HDMI-1", false}, false);
    tabs.addOrUpdateTab({4, "Virtual 2", true}, false);
    // Being virtual is not enough for a close button: noClose overrules it for this screen.
    TabInfo offersNone{5, "Virtual 3", true};
    offersNone.noClose = true;
    tabs.addOrUpdateTab(offersNone, false);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    // The position of the close button is known only after a tab has been painted, so the test
    // waits for that before it reads closeX() or works out where to click. Five tabs in 800 px are
    // 170 wide, enough for the button on an unselected tab as well.
    ASSERT_TRUE(kit_test::waitUntil([&] { return tabs.itemAt(1)->closeX() >= 0; }));
    EXPECT_EQ(tabs.itemAt(0)->closeX(), -1) << "a monitor of the remote machine";
    EXPECT_EQ(tabs.itemAt(2)->closeX(), -1) << "a monitor added later";
    EXPECT_FALSE(tabs.itemAt(2)->isClosable());
    EXPECT_TRUE(tabs.itemAt(3)->isClosable());
    EXPECT_FALSE(tabs.itemAt(4)->isClosable()) << "a session that offers no virtual screens";

    // The close button only asks: the tab goes when its window removes it.
    QSignalSpy closed(&tabs, &TabWidget::tabCloseClicked);
    TabItem* virtualTab = tabs.itemAt(1);
    // The button is 24 px wide, so 12 px in from closeX() is its middle.
    const QPoint onClose(virtualTab->closeX() + 12, 20);
    QTest::mousePress(virtualTab, Qt::LeftButton, {}, onClose);
    QTest::mouseRelease(virtualTab, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(closed.count(), 0) << "let go beside the button";
    QTest::mouseClick(virtualTab, Qt::LeftButton, {}, onClose);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.takeFirst().at(0).toInt(), 2);
    // All five tabs are still there: tabCloseClicked is a request that carries the screen id,
    // while tabClose is the signal for a tab actually removed.
    EXPECT_EQ(ids(tabs), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// A tab's pointer states: hover only in an active window, the body's hit
// area inside its 12 px edges and below its 7 px top, a press on the close
// button that counts only while the pointer stays on it, and the context
// menu asked for off the close button, a little off the pointer.
TEST(TabItem, PointerStatesAndTheContextMenu) {
    ASSERT_TRUE(kit_test::display());
    TabItem tab({2, "Virtual", true}, false, nullptr);
    tab.resize(200, 40);
    tab.setSelected(true);
    QImage image(200, 40, QImage::Format_ARGB32);
    tab.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // places the close button
    ASSERT_EQ(tab.closeX(), 160);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, tab.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&tab, &event);
    };
    QSignalSpy hover(&tab, &TabItem::hoverChanged);
    QSignalSpy closed(&tab, &TabItem::closeItem);
    QSignalSpy menu(&tab, &TabItem::sigRightMouseClicked);

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&tab, &enter);
    // The tab was never shown, so its window is not active and the enter event leaves the hover
    // state off.
    EXPECT_FALSE(tab.isHovered()) << "a window not in front lights no tab";

    // Over the close button without having entered: clearing still counts.
    const QPoint onClose(172, 20);
    send(QEvent::MouseMove, onClose, Qt::NoButton, Qt::NoButton);
    // The move itself may have been reported, so the spy is emptied first and the count of 1
    // belongs to clearHover(). The close button keeps a hover of its own that does not need the
    // tab to be lit, and clearing that alone is reported once and returns true.
    hover.clear();
    EXPECT_TRUE(tab.clearHover());
    EXPECT_EQ(hover.count(), 1);
    EXPECT_FALSE(tab.clearHover()) << "nothing left to clear";

    // Pressed on the button, moved off and back, let go on it: no close.
    send(QEvent::MouseButtonPress, onClose, Qt::LeftButton, Qt::LeftButton);
    // Moving off the button cancels the press for good, and coming back with the mouse button
    // still held does not revive it. The plain press and release that follow then show that the
    // cancelled press left nothing behind.
    send(QEvent::MouseMove, QPoint(60, 20), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, onClose, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, onClose, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(closed.count(), 0);
    send(QEvent::MouseButtonPress, onClose, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, onClose, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(closed.count(), 1);
    // The tab's own signal carries the name of the screen as its first argument, whereas the
    // strip's tabCloseClicked gives the id.
    EXPECT_EQ(closed.at(0).at(0).toString(), QStringLiteral("Virtual"));

    send(QEvent::MouseButtonRelease, onClose, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(menu.count(), 0) << "the close button has no menu";
    send(QEvent::MouseButtonRelease, QPoint(60, 20), Qt::RightButton, Qt::NoButton);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toInt(), 2);
    // The menu position is in global coordinates, 12 px right of and 8 px below the pointer.
    EXPECT_EQ(menu.at(0).at(1).toPoint(), tab.mapToGlobal(QPoint(60, 20)) + QPoint(12, 8));
    // x 260 is beyond the 200 px wide tab. Qt sends a release to the widget that took the press
    // even when the pointer has left it, so the tab has to check the position itself.
    send(QEvent::MouseButtonRelease, QPoint(260, 20), Qt::RightButton, Qt::NoButton);
    send(QEvent::MouseButtonRelease, QPoint(60, 20), Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(menu.count(), 1) << "a release beside the tab, or of the middle button";

    // The screen is marked virtual as well, so this shows that superScreen takes precedence over
    // it.
    TabInfo super{3, "Super", true};
    super.superScreen = true;
    EXPECT_FALSE(TabItem(super, false, nullptr).isClosable()) << "a super screen is never closed from its tab";

    TabItem plain({1, "DP-1", false}, false, nullptr);
    plain.resize(200, 40);
    const struct {
        QPoint at;
        bool hits;
    } points[] = {{{12, 7}, true}, {{11, 20}, false}, {{100, 6}, false}, {{187, 39}, true}, {{188, 20}, false}};
    for (const auto& p : points) EXPECT_EQ(plain.hitsShape(p.at), p.hits) << p.at.x() << "," << p.at.y();
}


// A new screen list while a tab is being dragged (the peer removed the
// dragged screen's display): the strip holds the listed screens only, and
// the drag goes on harmlessly until the button is let go, outside the
// title bar too.
TEST(TabWidget, AScreenListArrivingDuringADragKeepsTheStripWhole) {
    ASSERT_TRUE(kit_test::display());
    VideoMainWindow window("dev-1", "", 1);
    window.becomePrimary();
    window.setMultiScreenSupported(true);
    const auto list = [](std::vector<int32_t> idList) {
        std::vector<shared::streaming::ScreenSource> screens;
        for (const int32_t id : idList) screens.push_back(test_screens::screen(id));
        return screens;
    };
    auto first = list({1, 2, 3});
    window.applyScreenSources({}, first);
    window.resize(1280, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TabWidget& strip = *window.tabWidget();
    ASSERT_TRUE(kit_test::waitUntil([&] { return strip.itemAt(2) && strip.itemAt(2)->isVisible(); }));
    // The events go to the strip and not to a tab, with positions in the strip's coordinates. The
    // drag can therefore carry on after the dragged tab has been taken out of the strip.
    const auto send = [&strip](QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, strip.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&strip, &event);
    };
    const QPoint press = strip.itemAt(2)->geometry().center();
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    // A move of 20 px with the button held is enough to turn the press into a drag, which the next
    // line requires before the list is changed.
    send(QEvent::MouseMove, press + QPoint(20, 0), Qt::LeftButton);
    ASSERT_TRUE(strip.isDragging());

    auto second = list({1, 2});
    window.applyScreenSources({}, second);
    ASSERT_EQ(ids(strip), (std::vector<int32_t>{1, 2}));
    // With the dragged screen gone, a further move across the places of the other tabs must
    // neither bring screen 3 back nor change the order of the rest.
    send(QEvent::MouseMove, press - QPoint(200, 0), Qt::LeftButton);
    EXPECT_EQ(ids(strip), (std::vector<int32_t>{1, 2}));
    QSignalSpy tornOff(&strip, &TabWidget::tabDraggedOut);
    // The y offset of -300 is subtracted, so the release is 300 px below the press, well outside
    // the title bar. That is where letting go of a listed screen could tear it off, so the absence
    // of tabDraggedOut means something.
    send(QEvent::MouseButtonRelease, press - QPoint(200, -300), Qt::NoButton);
    EXPECT_FALSE(strip.isDragging());
    EXPECT_EQ(tornOff.count(), 0) << "the screen the tab showed has left: nothing to tear off";
    QTest::qWait(0);
    // Widgets given up with deleteLater() are destroyed here on purpose, so that a strip still
    // holding a removed tab would show it in the check that follows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ids(strip), (std::vector<int32_t>{1, 2})) << "after the old tabs are gone";
}

}  // namespace
}  // namespace client_ui::video_ui
