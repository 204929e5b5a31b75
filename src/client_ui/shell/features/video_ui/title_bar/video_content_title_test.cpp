#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/panels/microphone_animation_button.h"
#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/child_window_title_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_section_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_tool_widget.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_select_change_button.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace client_ui::video_ui {
namespace {

void shoot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) widget->grab().save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
}

class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
    ui_text::testing::EnglishUiTexts english_;
};

// A session window's bar with two screens, laid out at `width`.
struct SessionBar {
    explicit SessionBar(int width) : host(), bar(1, &host) {
        host.resize(width, 40);
        bar.resize(width, 40);
        bar.setNormalTitleVisible(true);
        bar.showNormalTitle(QStringLiteral("Office desktop"));
        bar.setTabs({{1, QStringLiteral("Screen 1"), false}, {2, QStringLiteral("Screen 2"), true}}, true);
        host.show();
    }
    QWidget host;
    VideoContentTitle bar;
};

TEST_F(TitleBarTest, PlacesTitleTabsStatusBlankAndToolsLeftToRight) {
    constexpr int kWidth = 1400;
    SessionBar s(kWidth);
    VideoContentTitle& bar = s.bar;
    // With room to spare, the tabs get all the width they ask for: each
    // tab at its widest.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return bar.isVisible() && bar.tabWidget()->width() == bar.tabWidget()->sizeHint().width(); }));
    shoot(&s.host, "title_bar_normal");

    TitleToolWidget* tool = bar.titleTool();
    EXPECT_EQ(tool->x(), kWidth - tool->width());
    EXPECT_EQ(bar.titleSection()->x(), 0);
    EXPECT_TRUE(bar.connectionStatus()->isVisible());
    EXPECT_TRUE(bar.privacyStatus()->isVisible());
    // privacy icon right after the title, tabs after the icon, status 6 px
    // after the tabs, then the blank area up to the tools.
    EXPECT_EQ(bar.privacyStatus()->x(), bar.titleSection()->width());
    EXPECT_EQ(bar.tabWidget()->x(), bar.privacyStatus()->geometry().right() + 1);
    EXPECT_EQ(bar.connectionStatus()->x(), bar.tabWidget()->geometry().right() + 1 + 6);
    EXPECT_EQ(bar.blankArea()->x(), bar.connectionStatus()->geometry().right() + 1);
    EXPECT_EQ(bar.blankArea()->geometry().right() + 1, tool->x());
    EXPECT_EQ(bar.titleSection()->titleLabel()->text(), QStringLiteral("Office desktop"));
    EXPECT_EQ(bar.tabCount(), 2);
    EXPECT_FALSE(bar.isSeparatorVisible()) << "only a child title has the line";
    EXPECT_EQ(bar.freeTitleWidth(), kWidth - bar.titleSection()->width() - bar.privacyStatus()->width() -
                                        tool->width() - bar.connectionStatus()->width() - 40);

    // The bar paints itself cool grey #D7DCE0 wherever no child is: every
    // pixel of the blank area, which draws nothing of its own.
    const QImage image = bar.grab().toImage();
    const QRect blank = bar.blankArea()->geometry().intersected(image.rect());
    ASSERT_FALSE(blank.isEmpty());
    int otherPixels = 0;
    for (int y = blank.top(); y <= blank.bottom(); ++y) {
        for (int x = blank.left(); x <= blank.right(); ++x) {
            if (image.pixel(x, y) != 0xFFD7DCE0u) ++otherPixels;
        }
    }
    EXPECT_EQ(otherPixels, 0) << std::hex << "at the centre: " << image.pixel(blank.center());
}

TEST_F(TitleBarTest, NarrowBarsAndHiddenTabs) {
    SessionBar narrow(100);  // narrower than the tools
    EXPECT_EQ(narrow.bar.titleTool()->x(), 0);
    EXPECT_EQ(narrow.bar.titleSection()->width(), 0);
    // The blank area keeps its minimum even when it then overlaps the tools.
    EXPECT_EQ(narrow.bar.blankArea()->width(), 40);
    EXPECT_EQ(narrow.bar.tabWidget()->width(), 0) << "no room, no tabs";
    EXPECT_EQ(narrow.bar.freeTitleWidth(), 0);

    SessionBar wide(900);
    wide.bar.setTabsVisible(false);
    EXPECT_FALSE(wide.bar.connectionStatus()->isVisible());
    EXPECT_FALSE(wide.bar.privacyStatus()->isVisible());
    EXPECT_EQ(wide.bar.freeTitleWidth(), 0);
    const int status = wide.bar.connectionStatus()->width();
    EXPECT_EQ(wide.bar.connectionStatus()->x(), wide.bar.titleSection()->width() + 6);
    EXPECT_EQ(wide.bar.blankArea()->x(), wide.bar.titleSection()->width() + 6 + status);
    // Shown again, the icons come back only as far as their flags allow.
    wide.bar.setShowPrivacyStatus(false);
    wide.bar.setTabsVisible(true);
    EXPECT_TRUE(wide.bar.connectionStatus()->isVisible());
    EXPECT_FALSE(wide.bar.privacyStatus()->isVisible());
}

// A title longer than the bar can hold gives way to the tabs' least width
// and to the blank area's, never the other way round.
TEST_F(TitleBarTest, ALongTitleLeavesTheTabsTheirLeastWidth) {
    SessionBar s(900);
    VideoContentTitle& bar = s.bar;
    bar.showNormalTitle(QString("A desktop with a name far too long for its bar ").repeated(4));
    const int tool = bar.titleTool()->width();
    const int status = bar.connectionStatus()->width();
    const int tabsLeast = bar.tabWidget()->minimumSizeHint().width();
    // 80 px left for a title that wants more.
    const int width = tool + status + 40 + tabsLeast + 80;
    ASSERT_GT(bar.titleSection()->preferredWidth(), 80) << "the title must not fit";
    s.host.resize(width, 40);
    bar.resize(width, 40);
    EXPECT_EQ(bar.titleSection()->width(), 80);
    const int tabsRight = bar.tabWidget()->geometry().right() + 1;
    EXPECT_EQ(tabsRight, bar.titleTool()->x() - status - 40);
    EXPECT_EQ(bar.blankArea()->x(), tabsRight + 6 + status);
    EXPECT_EQ(bar.blankArea()->width(), std::max(40, bar.titleTool()->x() - bar.blankArea()->x()));

    // Hidden tabs ask for nothing: the title takes their room.
    bar.setTabsVisible(false);
    EXPECT_EQ(bar.titleSection()->width(), std::min(bar.titleSection()->preferredWidth(), 80 + tabsLeast));
}

// A name far wider than its room is cut where a short one of the same
// characters is.
TEST_F(TitleBarTest, AVeryLongTitleIsCutWhereAShortOneIs) {
    TitleSectionWidget section(1, nullptr);
    section.setTitleText(QString(100, QLatin1Char('x')), false);
    const QString expected = section.choppedTitle(80);
    ASSERT_LT(expected.size(), 100);
    section.setTitleText(QString(200000, QLatin1Char('x')), false);
    EXPECT_EQ(section.choppedTitle(80), expected);
}

// A clone window's title: name and screen cut to end 40 px before the
// tools, and a line from its text to the tools.
TEST_F(TitleBarTest, AChildTitleEndsBeforeTheToolsWithALineUpToThem) {
    constexpr int kWidth = 600;
    SessionBar s(kWidth);
    VideoContentTitle& bar = s.bar;
    const QString suffix = QString("Screen with a long name ").repeated(6);
    bar.showChildTitle(QStringLiteral("Office"), suffix, true, false);
    ChildWindowTitleWidget* child = bar.childTitle();
    ASSERT_TRUE(child->isVisibleTo(&s.host));
    const int toolX = bar.titleTool()->x();
    const QFontMetrics metrics(child->textLabel()->font());
    const QString head = QStringLiteral("Office - ");
    const int limit = toolX - 40 - metrics.horizontalAdvance(head) - 40;
    EXPECT_EQ(child->textLabel()->text(), head + metrics.elidedText(suffix, Qt::ElideRight, limit));
    EXPECT_LE(child->geometry().right() + 1, toolX - 40);
    EXPECT_TRUE(bar.isSeparatorVisible());
    EXPECT_EQ(bar.separatorWidth(), toolX - child->textLeft());
    EXPECT_EQ(child->textLabel()->x(), child->textLeft()) << "the line starts where the text does";

    // A bar just wide enough shows the screen's name whole.
    const QString screen = QStringLiteral("Screen 2");
    bar.showChildTitle(QStringLiteral("Office"), screen, true, false);
    const int exact =
        bar.titleTool()->width() + 40 + metrics.horizontalAdvance(head) + 40 + metrics.horizontalAdvance(screen);
    s.host.resize(exact, 40);
    bar.resize(exact, 40);
    EXPECT_EQ(child->textLabel()->text(), head + screen);

    bar.showNormalTitle(QStringLiteral("Office desktop"));
    EXPECT_FALSE(bar.isSeparatorVisible()) << "the line goes with the child title";
}

// The bar tells its window whether a list changed the screens shown.
TEST_F(TitleBarTest, SetTabsReportsAChangeOfScreensOnly) {
    SessionBar s(900);
    VideoContentTitle& bar = s.bar;
    EXPECT_FALSE(bar.setTabs({{1, QStringLiteral("Renamed"), false}, {2, QStringLiteral("Screen 2"), true}}, true))
        << "the same screens, a name changed";
    EXPECT_TRUE(bar.setTabs({{2, QStringLiteral("Screen 2"), true}, {1, QStringLiteral("Renamed"), false}}, true))
        << "another order";
    EXPECT_TRUE(bar.setTabs({{2, QStringLiteral("Screen 2"), true}}, true)) << "one screen fewer";
    EXPECT_EQ(bar.tabCount(), 1);
    EXPECT_TRUE(bar.setTabs({{2, QStringLiteral("Screen 2"), true}, {3, QStringLiteral("Screen 3"), true}}, true))
        << "one screen more";

    // Stepping through the tabs from the keyboard goes each way.
    bar.setTabs({{1, QStringLiteral("A"), false}, {2, QStringLiteral("B"), false}, {3, QStringLiteral("C"), false}},
                false);
    ASSERT_TRUE(bar.switchToScreen(2, false));
    bar.selectAdjacentTab(true);
    EXPECT_EQ(bar.currentScreenId(), 1);
    bar.selectAdjacentTab(false);
    bar.selectAdjacentTab(false);
    EXPECT_EQ(bar.currentScreenId(), 3);
}

// A reset of the bar's hover looks puts out a lit tab too, not only the
// window buttons.
TEST_F(TitleBarTest, AHoverResetPutsOutALitTab) {
    SessionBar s(900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.host));
    TabItem* tab = s.bar.tabWidget()->itemAt(1);
    ASSERT_NE(tab, nullptr);
    const QPoint middle = tab->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, middle, tab->mapToGlobal(middle), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tab, &press);
    ASSERT_TRUE(tab->isHovered());
    s.bar.resetHoverStates();
    EXPECT_FALSE(tab->isHovered());
}

// Removing a tab tells the window only when asked to: the window's own
// removals stay silent, a user's close is reported with the tab's place.
TEST_F(TitleBarTest, RemovingATabReportsItOnlyWhenAsked) {
    SessionBar s(900);
    VideoContentTitle& bar = s.bar;
    bar.setTabs({{4, QStringLiteral("Left"), false}, {7, QStringLiteral("Right"), false}}, false);
    QSignalSpy closed(&bar, &VideoContentTitle::tabClose);
    EXPECT_FALSE(bar.removeTab(5)) << "no such screen";
    EXPECT_TRUE(bar.removeTab(4));
    EXPECT_EQ(closed.count(), 0) << "the short form is silent";
    EXPECT_EQ(bar.tabCount(), 1);
    bar.setTabs({{4, QStringLiteral("Left"), false}, {7, QStringLiteral("Right"), false}}, false);
    EXPECT_TRUE(bar.removeTab(7, false));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(closed.at(0).at(1).toInt(), 7);
    EXPECT_EQ(closed.at(0).at(2).toString(), QStringLiteral("Right"));
}

// The signal and privacy buttons keep their pressed look while their popup
// is open; closing the popup takes it back to what the pointer shows.
TEST_F(TitleBarTest, ClosingAStatusPopupClearsItsButtonsPressedLook) {
    SessionBar s(1200);
    VideoContentTitle& bar = s.bar;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.host));
    QCursor::setPos(0, 900);
    const auto buttonOf = [](QWidget* status) { return status->findChild<ui_kit::SvgSelectChangeButton*>(); };
    ui_kit::SvgSelectChangeButton* signal = buttonOf(bar.connectionStatus());
    ui_kit::SvgSelectChangeButton* privacy = buttonOf(bar.privacyStatus());
    ASSERT_TRUE(signal && privacy);
    QTest::mousePress(signal, Qt::LeftButton, {}, signal->rect().center());
    QTest::mousePress(privacy, Qt::LeftButton, {}, privacy->rect().center());
    ASSERT_TRUE(signal->isSelected() && privacy->isSelected());
    bar.onNetworkWindowClosed();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !signal->isSelected(); }));
    EXPECT_TRUE(privacy->isSelected()) << "only the closed popup's button";
    bar.onPrivacyPopupClosed();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !privacy->isSelected(); }));
}

TEST_F(TitleBarTest, ForwardsClicksAndAnchors) {
    SessionBar s(1000);
    VideoContentTitle& bar = s.bar;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.host));
    QSignalSpy close(&bar, &VideoContentTitle::closeBtnClicked);
    QSignalSpy max(&bar, &VideoContentTitle::maxBtnClicked);
    QSignalSpy menu(&bar, &VideoContentTitle::showMenuEntryBtn);
    QSignalSpy sign(&bar, &VideoContentTitle::signIconClicked);
    QSignalSpy tabChanged(&bar, &VideoContentTitle::tabChanged);

    QTest::mouseClick(bar.titleTool()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(close.count(), 1);
    // Two clicks without the window reporting its state: false then true.
    QTest::mouseClick(bar.titleTool()->maxButton(), Qt::LeftButton);
    QTest::mouseClick(bar.titleTool()->maxButton(), Qt::LeftButton);
    ASSERT_EQ(max.count(), 2);
    EXPECT_FALSE(max.at(0).at(0).toBool());
    EXPECT_TRUE(max.at(1).at(0).toBool());
    bar.setMaxState(true);
    EXPECT_TRUE(bar.titleTool()->maxButton()->currentImage().contains("multi_screen/restore"));

    // The menu opens only after the click has been handled.
    QTest::mouseClick(bar.titleTool()->menuButton(), Qt::LeftButton);
    EXPECT_EQ(menu.count(), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return menu.count() == 1; }));
    const QWidget* menuButton = bar.titleTool()->menuButton();
    EXPECT_EQ(bar.menuButtonAnchor(), menuButton->mapToGlobal(QPoint(menuButton->width(), menuButton->height())));

    bar.onSignIconClicked();
    ASSERT_EQ(sign.count(), 1);
    EXPECT_EQ(sign.at(0).at(0).toPoint(), bar.connectionStatus()->signalButtonAnchor());

    EXPECT_TRUE(bar.switchToScreen(2, true));
    ASSERT_GE(tabChanged.count(), 1);
    EXPECT_EQ(tabChanged.last().at(1).toInt(), 2);
    EXPECT_EQ(bar.currentScreenId(), 2);
}

// Each control of the bar, clicked, raises its own signal of the bar once
// and no other: the session window acts on these alone.
TEST_F(TitleBarTest, EachControlRaisesItsOwnSignalOnly) {
    SessionBar s(1200);
    VideoContentTitle& bar = s.bar;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.host));
    // The session window keeps the microphone away; shown here, its button
    // must still reach the bar.
    MicrophoneAnimationButton* microphone = bar.titleTool()->microphoneButton();
    microphone->setEnabled(true);
    microphone->setMicrophoneEnabled(true);
    microphone->show();
    bar.titleTool()->updateGeometry();

    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
    spies["tabChanged"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::tabChanged);
    spies["tabClose"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::tabClose);
    spies["addTabClick"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::addTabClick);
    spies["minBtnClicked"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::minBtnClicked);
    spies["maxBtnClicked"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::maxBtnClicked);
    spies["closeBtnClicked"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::closeBtnClicked);
    spies["signIconClicked"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::signIconClicked);
    spies["showMenuEntryBtn"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::showMenuEntryBtn);
    spies["btnMicrophoneClicked"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::btnMicrophoneClicked);
    spies["privacyIconClicked"] = std::make_unique<QSignalSpy>(&bar, &VideoContentTitle::privacyIconClicked);

    const auto clickAt = [](QWidget* widget, QPoint at) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    };
    const auto click = [&](std::function<QWidget*()> find) {
        return [=] {
            QWidget* widget = find();
            clickAt(widget, widget ? widget->rect().center() : QPoint());
        };
    };
    struct Row {
        const char* control;
        std::function<void()> act;
        const char* signal;
        std::function<void(const QList<QVariant>&)> checkArguments;
    };
    const Row rows[] = {
        {"minimise", click([&] { return bar.titleTool()->findChild<QWidget*>("minBtn"); }), "minBtnClicked", {}},
        {"maximise", click([&] { return bar.titleTool()->maxButton(); }), "maxBtnClicked",
         [](const QList<QVariant>& a) { EXPECT_FALSE(a.at(0).toBool()) << "from the normal state"; }},
        {"close", click([&] { return bar.titleTool()->closeButton(); }), "closeBtnClicked", {}},
        {"session menu", click([&] { return bar.titleTool()->menuButton(); }), "showMenuEntryBtn", {}},
        {"microphone", click([&] { return microphone; }), "btnMicrophoneClicked", {}},
        {"connection status",
         click([&] { return bar.connectionStatus()->findChild<QWidget*>("signalStatusLabel"); }), "signIconClicked",
         [&](const QList<QVariant>& a) { EXPECT_EQ(a.at(0).toPoint(), bar.connectionStatus()->signalButtonAnchor()); }},
        {"privacy status",
         click([&] { return bar.privacyStatus()->findChild<ui_kit::SvgSelectChangeButton*>(); }), "privacyIconClicked",
         [&](const QList<QVariant>& a) { EXPECT_EQ(a.at(0).toPoint(), bar.privacyStatus()->popupAnchor()); }},
        {"add screen",
         [&] {
             TabAddItem* add = bar.tabWidget()->addItem();
             add->show();
             clickAt(add, QPoint(14, 20));
         },
         "addTabClick", {}},
        {"the second screen's tab", click([&] { return bar.tabWidget()->itemAt(1); }), "tabChanged",
         [](const QList<QVariant>& a) {
             EXPECT_EQ(a.at(0).toInt(), 1) << "from";
             EXPECT_EQ(a.at(1).toInt(), 2) << "to";
         }},
        // Not a click: the window removes the screen whose tab goes.
        {"a screen's tab removed", [&] { ASSERT_TRUE(bar.removeTab(1, false)); }, "tabClose",
         [](const QList<QVariant>& a) {
             EXPECT_EQ(a.at(0).toInt(), 0) << "index";
             EXPECT_EQ(a.at(1).toInt(), 1) << "screen";
             EXPECT_EQ(a.at(2).toString(), QStringLiteral("Screen 1"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        for (auto& [name, spy] : spies) spy->clear();
        row.act();
        EXPECT_TRUE(kit_test::waitUntil([&] { return spies[row.signal]->count() == 1; })) << row.signal;
        QTest::qWait(20);  // queued signals (the menu's) would land by now
        for (auto& [name, spy] : spies) EXPECT_EQ(spy->count(), name == row.signal ? 1 : 0) << name;
        if (row.checkArguments && spies[row.signal]->count() == 1) row.checkArguments(spies[row.signal]->at(0));
    }
}

// Where the bar offers the microphone, its button shows the state the bar is
// given and a click asks to switch from that state; a session without a
// microphone hides it.
TEST_F(TitleBarTest, TheMicrophoneButtonShowsTheStateTheBarIsGiven) {
    SessionBar s(1200);
    VideoContentTitle& bar = s.bar;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.host));
    MicrophoneAnimationButton* microphone = bar.titleTool()->microphoneButton();
    bar.titleTool()->setMicrophoneEnabled(true);
    microphone->show();
    QSignalSpy clicks(&bar, &VideoContentTitle::btnMicrophoneClicked);
    for (const bool active : {true, false, true, false}) {
        SCOPED_TRACE(active);
        bar.setMicrophoneActive(active);
        EXPECT_EQ(microphone->currentIndex(),
                  active ? MicrophoneAnimationButton::kUnmutePage : MicrophoneAnimationButton::kMutePage);
        clicks.clear();
        // A click within the button's double-click guard would be dropped.
        ASSERT_TRUE(kit_test::waitUntil([&] {
            QTest::mouseClick(microphone, Qt::LeftButton, {}, microphone->rect().center());
            return clicks.count() == 1;
        }));
        EXPECT_EQ(clicks.at(0).at(0).toBool(), !active) << "the click carries the muted state";
    }

    bar.setMicrophoneSupported(true);
    EXPECT_FALSE(microphone->isHidden()) << "a supported microphone stays";
    bar.setMicrophoneSupported(false);
    EXPECT_TRUE(microphone->isHidden());
}

TEST_F(TitleBarTest, ToolWidthFollowsMenuAndMicrophone) {
    QWidget host;
    TitleToolWidget tool(&host);
    tool.menuButton()->setFixedWidth(84);
    tool.setMenuButtonVisible(true);
    EXPECT_EQ(tool.size(), QSize(238, 40));
    tool.setMenuButtonVisible(false);
    EXPECT_EQ(tool.size(), QSize(154, 40));

    // A microphone shown takes 28 px and a gap of 8 beside the one that
    // stays; a session found without one gives its room back.
    MicrophoneAnimationButton* microphone = tool.microphoneButton();
    EXPECT_FALSE(microphone->isEnabled()) << "the microphone starts hidden and off";
    microphone->show();
    tool.setMenuButtonVisible(true);
    EXPECT_EQ(tool.size(), QSize(266, 40));
    tool.setMicrophoneSupported(false);
    EXPECT_EQ(tool.size(), QSize(238, 40));
}

// The row, left to right: menu, a gap of 8, then the three window buttons
// of 46 x 40 each; the menu never takes the keyboard focus.
TEST_F(TitleBarTest, ToolRowPlacesItsButtonsAtFixedSizes) {
    QWidget host;
    TitleToolWidget tool(&host);
    tool.menuButton()->setFixedWidth(84);
    tool.setMenuButtonVisible(true);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* minButton = tool.findChild<ui_kit::SvgPushButton*>("minBtn");
    ASSERT_NE(minButton, nullptr);
    EXPECT_EQ(tool.menuButton()->geometry(), QRect(8, 5, 84, 30));
    EXPECT_EQ(tool.menuButton()->minimumSize(), QSize(84, 30));
    EXPECT_EQ(tool.menuButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(minButton->geometry(), QRect(100, 0, 46, 40));
    EXPECT_EQ(tool.maxButton()->geometry(), QRect(146, 0, 46, 40));
    EXPECT_EQ(tool.closeButton()->geometry(), QRect(192, 0, 46, 40));
    EXPECT_EQ(tool.microphoneButton()->size(), QSize(28, 28));

    tool.setMenuButtonEnabled(false);
    EXPECT_FALSE(tool.menuButton()->isEnabled());
    tool.setMenuButtonEnabled(true);
    EXPECT_TRUE(tool.menuButton()->isEnabled());

    // After a menu closes, the click that closed it does not open it again.
    tool.onMenuClosed();
    EXPECT_TRUE(tool.menuButton()->isBlocked());

    // A click leaves each window button in its hover look; a reset puts
    // every one of them back to its plain look.
    ui_kit::SvgPushButton* buttons[] = {minButton, tool.maxButton(), tool.closeButton()};
    for (ui_kit::SvgPushButton* button : buttons) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->currentImage().contains("hover")) << button->currentImage().toStdString();
    }
    tool.resetWindowButtons();
    for (ui_kit::SvgPushButton* button : buttons) {
        EXPECT_FALSE(button->currentImage().contains("hover")) << button->currentImage().toStdString();
    }
}

TEST_F(TitleBarTest, LongTitleIsCutAndFadedByTheSection) {
    QWidget host;
    host.resize(400, 40);
    TitleSectionWidget section(1, &host);
    section.showAppTitle(QStringLiteral("Fits"));
    EXPECT_EQ(section.titleLabel()->text(), QStringLiteral("Fits"));

    const QString longTitle = QStringLiteral("A device name far too long for the bar");
    section.setTitleText(longTitle, true);
    const int labelWidth = section.titleLabel()->width();
    EXPECT_EQ(labelWidth, 100);  // the section's default limit
    const QString chopped = section.choppedTitle(labelWidth);
    EXPECT_TRUE(chopped.endsWith(' '));
    const QFontMetrics metrics(section.titleLabel()->font());
    EXPECT_LE(metrics.horizontalAdvance(chopped.chopped(1)), labelWidth);
    // Given exactly the width of its first k letters, the title keeps those.
    for (int k = 1; k < longTitle.size(); ++k) {
        EXPECT_EQ(section.choppedTitle(metrics.horizontalAdvance(longTitle.left(k))), longTitle.left(k) + ' ') << k;
    }
    EXPECT_EQ(section.choppedTitle(1), QString()) << "narrower than any letter";
    EXPECT_EQ(section.choppedTitle(0), QString());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The section draws the faded text itself; the label stays empty.
    EXPECT_TRUE(kit_test::waitUntil([&] { return section.titleLabel()->text().isEmpty(); }));
    EXPECT_EQ(TitleSectionWidget::fadeWidth(90), 24);
    EXPECT_EQ(TitleSectionWidget::fadeWidth(60), 20);

    section.setAvailableTextWidth(-5);
    EXPECT_EQ(section.titleLabel()->width(), 0);
    EXPECT_EQ(section.width(), section.titleTextLeft());
}

// The section's icon sits at 16,10 (20 x 20); an app title starts 16 px
// after it and is held to 100 px, a screen title 4 px after it and to
// 208 px, its device name cut at 100 px.
TEST_F(TitleBarTest, TheSectionPlacesIconAndTitleByKind) {
    QWidget host;
    host.resize(600, 40);
    TitleSectionWidget section(1, &host);
    const auto advance = [&](const QString& text) {
        return QFontMetrics(section.titleLabel()->font()).horizontalAdvance(text);
    };
    EXPECT_EQ(section.iconLabel()->geometry(), QRect(16, 10, 20, 20));
    // Before a kind is chosen a title is held to the application title's width.
    section.setTitleText(QString("A title far wider than a hundred pixels").repeated(2), false);
    EXPECT_EQ(section.titleLabel()->width(), 100);
    section.setTitleText(QString(), false);
    EXPECT_EQ(section.titleLabel()->y(), 0);
    EXPECT_EQ(section.titleLabel()->height(), 40);
    EXPECT_EQ(section.titleLabel()->textPixelSize(), 12);
    // Nothing to show: the section is as wide as its icon reaches.
    EXPECT_EQ(section.preferredWidth(), 36);

    section.showAppTitle(QStringLiteral("Fits"));
    EXPECT_EQ(section.titleTextLeft(), 52);
    EXPECT_TRUE(section.iconLabel()->currentImage().contains("common/ic_simple_log"));
    const int fits = advance(QStringLiteral("Fits"));
    EXPECT_EQ(section.titleLabel()->width(), fits);
    EXPECT_EQ(section.width(), 52 + fits);
    EXPECT_EQ(section.preferredWidth(), 52 + fits);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    section.repaint();
    EXPECT_EQ(section.titleLabel()->text(), QStringLiteral("Fits")) << "a title that fits stays in its label";
    EXPECT_TRUE(section.titleLabel()->toolTip().isEmpty());
    section.setTitleText(QStringLiteral("Fits"), true);
    EXPECT_FALSE(section.titleLabel()->toolTip().isEmpty()) << "asked for, the tool tip shows the title";
    section.setTitleText(QString(60, QLatin1Char('m')), false);
    EXPECT_EQ(section.preferredWidth(), 52 + 100) << "held to the app title's limit";

    const QString name = QString(40, QLatin1Char('n'));
    section.showScreenTitle(name, QStringLiteral("Screen 1"), true, false);
    EXPECT_EQ(section.titleTextLeft(), 40);
    EXPECT_TRUE(section.iconLabel()->currentImage().contains("multi_screen/virtual_screen"));
    const QString title = QStringLiteral("%1 - Screen 1").arg(QFontMetrics(section.titleLabel()->font()).elidedText(
        name, Qt::ElideRight, 100));
    EXPECT_EQ(section.titleText(), title);
    EXPECT_EQ(section.titleLabel()->width(), std::min(advance(title), 208));
    section.setTitleText(QString(80, QLatin1Char('m')), false);
    EXPECT_EQ(section.titleLabel()->width(), 208) << "held to the screen title's limit";
    section.setMaxTextWidth(150);
    EXPECT_EQ(section.titleLabel()->width(), 150);
    section.setAvailableTextWidth(120);
    EXPECT_EQ(section.titleLabel()->width(), 120);
    EXPECT_EQ(section.width(), 40 + 120);
    section.setTitleSpacing(10);
    EXPECT_EQ(section.titleTextLeft(), 46);

    section.setTitleText(QString(), false);
    EXPECT_EQ(section.titleLabel()->width(), 0);
    EXPECT_EQ(section.width(), 46) << "the title's left edge, past the icon";
    EXPECT_EQ(section.preferredWidth(), 46);
    // A title pulled in over the icon: the section still holds the icon.
    section.setTitleSpacing(-10);
    section.setTitleText(QString(), false);
    EXPECT_EQ(section.width(), 36);
    EXPECT_EQ(section.preferredWidth(), 36);

    EXPECT_EQ(screenKindIcon(false, false), QStringLiteral("multi_screen/real_screen"));
    EXPECT_EQ(screenKindIcon(true, false), QStringLiteral("multi_screen/virtual_screen"));
    EXPECT_EQ(screenKindIcon(false, true), QStringLiteral("multi_screen/super_screen"));
    EXPECT_EQ(screenKindIcon(true, true), QStringLiteral("multi_screen/super_screen"));
}

// Cut to a width, a title keeps the longest head that fits and a space
// to mark the cut; one that fits stays whole, no room gives nothing.
TEST_F(TitleBarTest, AChoppedTitleKeepsTheLongestHeadThatFits) {
    TitleSectionWidget section(1, nullptr);
    const auto advance = [&](const QString& text) {
        return QFontMetrics(section.titleLabel()->font()).horizontalAdvance(text);
    };
    const QString title = QStringLiteral("abcdefghij");
    section.setTitleText(title, false);
    const int whole = advance(title);
    EXPECT_EQ(section.choppedTitle(whole), title);
    EXPECT_EQ(section.choppedTitle(0), QString());
    EXPECT_EQ(section.choppedTitle(-1), QString());
    for (int length = 1; length < title.size(); ++length) {
        const int width = advance(title.left(length));
        if (advance(title.left(length + 1)) == width) continue;  // no narrower cut to tell apart
        EXPECT_EQ(section.choppedTitle(width), title.left(length) + QLatin1Char(' ')) << length;
    }
    EXPECT_EQ(section.choppedTitle(1), QString()) << "not even one character fits";
}

TEST_F(TitleBarTest, ChildTitleElidesBothPartsAndShowsNamesAsText) {
    QWidget host;
    ChildWindowTitleWidget child(&host);
    const QString name = QStringLiteral("<b>peer</b> device with a very long name indeed");
    child.setTitle(name, QStringLiteral("Screen with a long name as well"), true, false);
    const QFontMetrics metrics(child.textLabel()->font());
    const QString prefix = metrics.elidedText(name, Qt::ElideRight, 107) + QStringLiteral(" - ");
    EXPECT_TRUE(child.textLabel()->text().startsWith(prefix));
    EXPECT_EQ(child.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(child.textLabel()->toolTip().contains("<b>"));  // markup arrives escaped

    // No room given yet: the screen's name is cut at 107 px, while the
    // width asked for is that of the whole name.
    const QString screen = QStringLiteral("Screen with a long name as well");
    EXPECT_EQ(child.textLabel()->text(), prefix + metrics.elidedText(screen, Qt::ElideRight, 107));
    EXPECT_EQ(child.preferredWidth(), metrics.horizontalAdvance(prefix) + 40 + metrics.horizontalAdvance(screen));
    EXPECT_EQ(child.textLabel()->toolTip(), Qt::convertFromPlainText(name + QStringLiteral(" - ") + screen))
        << "the tool tip names device, then screen, both whole";
    // Icon at 12 px, text at 40 px, both centred in the bar's 40 px.
    EXPECT_EQ(child.height(), 40);
    EXPECT_EQ(child.iconLabel()->geometry(), QRect(12, 8, 24, 24));
    EXPECT_EQ(child.textLabel()->geometry(),
              QRect(40, 10, metrics.horizontalAdvance(child.textLabel()->text()), 20));
    EXPECT_EQ(child.textLabel()->textPixelSize(), 12);
    EXPECT_EQ(child.textLabel()->fontWeight(), 400);

    const int headWidth = metrics.horizontalAdvance(prefix);
    child.setAvailableWidth(headWidth + 40 + metrics.horizontalAdvance(screen) + 2);
    EXPECT_EQ(child.textLabel()->text(), prefix + screen);
    EXPECT_EQ(child.preferredWidth(), headWidth + 40 + metrics.horizontalAdvance(screen));
    child.setAvailableWidth(headWidth + 40 + 60);
    EXPECT_EQ(child.preferredWidth(),
              headWidth + 40 + metrics.horizontalAdvance(metrics.elidedText(screen, Qt::ElideRight, 60)));

    child.setAvailableWidth(10);  // smaller than the prefix plus 40
    EXPECT_EQ(child.textLabel()->text(), prefix);
    EXPECT_EQ(child.width(), metrics.horizontalAdvance(prefix) + 40);
    child.setAvailableWidth(1);
    EXPECT_EQ(child.preferredWidth(), headWidth + 40) << "no room left for the screen's name";

    child.setAvailableWidth(-5);  // the room is unknown again
    EXPECT_EQ(child.textLabel()->text(), prefix + metrics.elidedText(screen, Qt::ElideRight, 107));
}

}  // namespace
}  // namespace client_ui::video_ui
