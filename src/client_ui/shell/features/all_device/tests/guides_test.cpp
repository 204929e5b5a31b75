#include <gtest/gtest.h>

#include <QCursor>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/guest_default_widget.h"
#include "client_ui/shell/features/all_device/guest_guide/guest_guide_page.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/all_device/user_help/user_help_guide.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"

#include <QPointer>
#include <memory>

namespace {

using client_ui::all_device::GuestGuideItemWidget;
using client_ui::all_device::GuestGuidePage;
using client_ui::all_device::UserHelpGuide;

class RecordingHome : public client_ui::home::testing::NullHomeWindow {
public:
    RecordingHome() { client_ui::home::setMainWindowDelegate(this); }
    ~RecordingHome() override { client_ui::home::setMainWindowDelegate(nullptr); }
    void guestGuideChangePage(int page) override { pages.push_back(page); }
    std::vector<int> pages;
};

TEST(GuestGuide, ACardSwitchesTheHomePageAndClosesTheBoxOnce) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Case {
        const char* what;
        int card;  // 0 own PC, 1 remote assistance, 2 skip, 3 close button
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"own PC", 0, {1}}, {"remote assistance", 1, {3}}, {"skip", 2, {}}, {"close", 3, {}}};
    for (const Case& c : cases) {
        RecordingHome home;
        GuestGuidePage page;
        page.show();
        QSignalSpy closed(&page, &GuestGuidePage::sigCloseWindow);
        switch (c.card) {
            case 0: QTest::mouseClick(page.ownDeviceItem(), Qt::LeftButton, {}, QPoint(200, 40)); break;
            case 1: QTest::mouseClick(page.remoteAssistItem(), Qt::LeftButton, {}, QPoint(200, 40)); break;
            case 2: page.cancelButton()->click(); break;
            default: Q_EMIT page.closeButton()->btnClicked(); break;
        }
        EXPECT_EQ(home.pages, c.pages) << c.what;
        EXPECT_EQ(closed.count(), 1) << c.what;
    }
    GuestGuideItemWidget odd;
    odd.setPageType(2);
    EXPECT_TRUE(odd.title().isEmpty()) << "an unknown page type keeps the designer texts";
}

// Each box is its card and the card's shadow around it: placed so that the
// card, not the whole box, is centred in the window, and dragged by the
// card's top strip.
TEST(GuestGuide, BothBoxesCentreTheirCardAndKeepTheirForm) {
    GuestGuidePage guest;
    EXPECT_EQ(guest.size(), QSize(768, 658));
    EXPECT_EQ(guest.dragArea(), QRect(64, 32, 640, 32));
    EXPECT_EQ(guest.centeredPositionIn(1000, 800), QPoint((1000 - 640) / 2 - 64, (800 - 530) / 2 - 32));
    kit_test::expectChildGeometries(guest, {{"titleLabel", {124, 92, 520, 30}},
                                            {"contentLabel", {124, 148, 520, 20}},
                                            {"controlOwnDeviceWidget", {124, 180, 521, 96}},
                                            {"controlRemoteAssistWidget", {124, 284, 521, 96}},
                                            {"cancelBtn", {424, 504, 220, 32}},
                                            {"closeBtn", {666, 38, 32, 32}}});
    kit_test::expectChildGeometries(*guest.ownDeviceItem(), {{"iconLabel", {18, 18, 60, 60}},
                                                             {"titleLabel", {96, 26, 358, 24}},
                                                             {"contentLabel", {96, 54, 358, 16}},
                                                             {"arrowLabel", {480, 38, 20, 20}}});
    UserHelpGuide help("138 0013 8000");
    EXPECT_EQ(help.size(), QSize(768, 568));
    EXPECT_EQ(help.dragArea(), QRect(64, 32, 640, 32));
    EXPECT_EQ(help.centeredPositionIn(1000, 800), QPoint((1000 - 640) / 2 - 64, (800 - 440) / 2 - 32));
}

TEST(GuestGuide, APressDraggedOffACardAndReleasedElsewhereChoosesNothing) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    RecordingHome home;
    GuestGuidePage page;
    page.show();
    QSignalSpy closed(&page, &GuestGuidePage::sigCloseWindow);
    GuestGuideItemWidget* card = page.ownDeviceItem();
    const QImage atRest = card->grab().toImage();
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(200, 40));
    // Qt hands the release to the pressed card wherever the pointer is.
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(200, card->height() + 30));
    EXPECT_TRUE(home.pages.empty());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(card->grab().toImage(), atRest) << "the card is drawn at rest, not hovered";
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_EQ(home.pages, std::vector<int>{1});
    EXPECT_EQ(closed.count(), 1);
}

TEST(GuestGuideItemWidget, TheSecondPressOfADoubleClickShowsPressedAndClicksAgain) {
    GuestGuideItemWidget item;
    item.setPageType(GuestGuideItemWidget::kOwnDevicePage);
    QSignalSpy clicked(&item, &GuestGuideItemWidget::sigItemClicked);
    const QPoint inside = item.rect().center();
    QTest::mousePress(&item, Qt::LeftButton, {}, inside);
    const QImage pressed = item.grab().toImage();
    QTest::mouseRelease(&item, Qt::LeftButton, {}, inside);
    ASSERT_NE(item.grab().toImage(), pressed);
    QTest::mouseDClick(&item, Qt::LeftButton, {}, inside);
    EXPECT_EQ(item.grab().toImage(), pressed);
    QTest::mouseRelease(&item, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(UserHelpGuide, ShowsTheLoginLineAndSwitchesTabsOncePerQuickDoubleClick) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    UserHelpGuide guide("138 0013 8000");
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    EXPECT_EQ(guide.mobilePage()->loginLine(), ui_text::kLogInWithTheCurrentPhoneNumber.arg(QStringLiteral("138 0013 8000")));
    EXPECT_EQ(guide.pcPage()->loginLine(), guide.mobilePage()->loginLine());
    auto* tabs = guide.tabBar();
    // The two titles fill the bar edge to edge, each over its own tab.
    const QList<QLabel*> titles = tabs->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->geometry(), QRect(0, 0, tabs->tabWidth(0), tabs->height()));
    EXPECT_EQ(titles[1]->geometry(), QRect(tabs->tabWidth(0), 0, tabs->tabWidth(1), tabs->height()));
    EXPECT_EQ(tabs->width(), tabs->tabWidth(0) + tabs->tabWidth(1));
    // The selected tab does nothing.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(tabs->currentIndex(), 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(400, 20));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(tabs->currentIndex(), 1) << "a second click during the switch is ignored";
    ASSERT_TRUE(kit_test::waitUntil([&] { return guide.pcPage()->isVisible() && !tabs->isSwitching(); }));
    EXPECT_FALSE(guide.mobilePage()->isVisible());
}

// The Chinese computer page keeps the design's places: the introduction on
// its one line, the link and the download text below it.
TEST(UserHelpGuide, TheChineseComputerPageKeepsItsDesignedRows) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    UserHelpGuide guide("1234");
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    const auto geometryOf = [&](const char* name) {
        QWidget* widget = guide.pcPage()->findChild<QWidget*>(QLatin1String(name));
        return widget ? widget->geometry() : QRect();
    };
    EXPECT_EQ(geometryOf("textLabel_1"), QRect(60, 14, 240, 20));
    EXPECT_EQ(geometryOf("homepageBtn").topLeft(), QPoint(58, 34));
    EXPECT_EQ(geometryOf("textLabel_1_2").y(), 34);
    EXPECT_EQ(geometryOf("textWidget_2").y(), 118);
}

// The guide as the home window shows it, a window-modal frame of its size,
// over a known colour: below its card the screen shows what lies beneath,
// with and without a compositing manager, after a tab switch (its pages fade
// through graphics effects) and after a move.
TEST(UserHelpGuide, BelowItsCardTheScreenShowsWhatLiesBeneathOnEitherDesktop) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const kit_test::ScreenBackdrop beneath(QColor(0xC0, 0x20, 0xC0));
    const auto belowTheCardIsBeneath = [&](const QWidget& frame) {
        // The card ends at y 472; its soft shadow 16 pixels further down.
        for (int y = 492; y < frame.height(); y += 6)
            for (int x = 70; x < 700; x += 35)
                if (kit_test::screenPixel(frame, QPoint(x, y)) != beneath.colour()) return false;
        return true;
    };
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited);
        const kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        auto* guide = new UserHelpGuide("138 0013 8000");
        QPointer<ui_kit::GlobalMessageFrame> frame = new ui_kit::GlobalMessageFrame(true, false, guide->size(), nullptr);
        frame->move(300, 150);
        frame->setContentWidget(guide, true, false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::screenPixel(*frame, QPoint(100, 60)) == QColor(Qt::white); }));
        EXPECT_TRUE(kit_test::waitUntil([&] { return belowTheCardIsBeneath(*frame); })) << "shown";
        kit_test::saveScreenShot(*frame, composited ? "user_help_guide_compositor.png" : "user_help_guide_no_compositor.png");
        QTest::mouseClick(guide->tabBar(), Qt::LeftButton, {}, QPoint(400, 20));
        ASSERT_TRUE(kit_test::waitUntil([&] { return guide->pcPage()->isVisible() && !guide->tabBar()->isSwitching(); }));
        EXPECT_TRUE(kit_test::waitUntil([&] { return belowTheCardIsBeneath(*frame); })) << "after the tab switch";
        const QPoint before = kit_test::serverOrigin(*frame);
        frame->move(frame->pos() + QPoint(60, 40));
        ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::serverOrigin(*frame) != before; }));
        EXPECT_TRUE(kit_test::waitUntil([&] { return belowTheCardIsBeneath(*frame); })) << "after a move";
        delete frame;
    }
}

TEST(GuestDefault, LogInAsksOneTurnLaterAndAHiddenButtonNever) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::all_device::GuestDefaultWidget page(nullptr, true);
    EXPECT_EQ(page.contentType(), 0);
    EXPECT_EQ(page.size(), QSize(600, 400));
    kit_test::expectChildGeometries(page, {{"iconLabel", {60, 0, 480, 300}},
                                           {"contentLabelLabel", {60, 320, 480, 24}},
                                           {"loginBtn", {252, 360, 96, 32}}});
    QSignalSpy login(&page, &client_ui::all_device::GuestDefaultWidget::loginRequested);
    page.loginButton()->click();
    page.loginButton()->click();
    EXPECT_EQ(login.count(), 0) << "queued to the next turn";
    ASSERT_TRUE(kit_test::waitUntil([&] { return login.count() == 2; }));
    client_ui::all_device::GuestDefaultWidget quiet(nullptr, false);
    EXPECT_TRUE(quiet.loginButton()->isHidden());
    EXPECT_FALSE(quiet.loginButton()->isEnabled());
}

}  // namespace
