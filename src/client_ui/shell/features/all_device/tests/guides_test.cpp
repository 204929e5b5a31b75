/*
 * Drives the guest guide, the user help box and the guest page as live widgets: simulated clicks
 * and events go in, and signals, reports, geometry, animations and pixels are read back. A guide
 * card acts through a process-wide window delegate, reports pass through a process-wide hook and
 * links through Qt's URL handler, so the recorders are installed before the widgets that use them
 * and removed afterwards. Tab switches run as animations, so tests poll for their end before
 * looking at the result. Many of the tests skip when there is no X display, while some need only
 * geometry or grabbed images.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QUrl>
#include <QLabel>
#include <QPalette>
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
#include "shared/reporting/reporting_test_hooks.h"

#include <QPointer>
#include <memory>

namespace {

using client_ui::all_device::GuestGuideItemWidget;
using client_ui::all_device::GuestGuidePage;
using client_ui::all_device::UserHelpGuide;

// Registers itself as the one main window delegate for its lifetime and sets it back to null at
// the end. It has to be made before a click on a card and outlive it, and two of them must not
// overlap, since the first to go would clear the other's registration.
class RecordingHome : public client_ui::home::testing::NullHomeWindow {
public:
    RecordingHome() { client_ui::home::setMainWindowDelegate(this); }
    ~RecordingHome() override { client_ui::home::setMainWindowDelegate(nullptr); }
    void guestGuideChangePage(int page) override { pages.push_back(page); }
    std::vector<int> pages;
};

// The pages the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name, so "open" has to stay a slot with that name and a
    // QUrl parameter, and the class needs its moc code, included at the end. Only https is caught;
    // other schemes keep their usual handler.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    std::vector<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(GuestGuide, ACardSwitchesTheHomePageAndClosesTheBoxOnce) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Case {
        const char* what;
        int card;  // 0 own PC, 1 remote assistance, 2 skip, 3 close button
        std::vector<int> pages;
        std::vector<std::string> reports;  // after the page's own view
    };
    const Case cases[] = {{"own PC", 0, {1}, {"click_new_home_guide_own"}},
                          {"remote assistance", 1, {3}, {"click_new_home_guide_assistance"}},
                          {"skip", 2, {}, {"click_new_home_guide_skip"}},
                          {"close", 3, {}, {}}};
    for (const Case& c : cases) {
        // A new recorder for each case, so pages starts empty and no earlier click can satisfy a
        // later one.
        RecordingHome home;
        std::vector<std::string> reports;
        // The hook holds a reference to reports, so it must be cleared before that vector goes out
        // of scope at the end of the round.
        ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
            [&](shared::reporting::testing::ReportCall call) { reports.push_back(call.name); }));
        {
            // The page lives in a block of its own: it is destroyed while the delegate and the
            // hook are still in place, so whatever it reports on its way out would still be
            // recorded and compared.
            GuestGuidePage page;
            page.show();
            QSignalSpy closed(&page, &GuestGuidePage::sigCloseWindow);
            switch (c.card) {
                case 0: QTest::mouseClick(page.ownDeviceItem(), Qt::LeftButton, {}, QPoint(200, 40)); break;
                case 1: QTest::mouseClick(page.remoteAssistItem(), Qt::LeftButton, {}, QPoint(200, 40)); break;
                case 2: page.cancelButton()->click(); break;
                // The signal is emitted directly, so this case covers what the page does with it
                // and not the button's own mouse handling.
                default: Q_EMIT page.closeButton()->btnClicked(); break;
            }
            EXPECT_EQ(home.pages, c.pages) << c.what;
            // Exactly one: a choice that closed the box both by itself and through a second path
            // would show up as 2.
            EXPECT_EQ(closed.count(), 1) << c.what;
        }
        shared::reporting::testing::clearReportCallHook();
        // The page's own view comes first in every case. For the own PC card the whole expected
        // list is "new_home_guide", "click_new_home_guide_own"; for the close button it is the
        // view alone.
        std::vector<std::string> expected{"new_home_guide"};
        expected.insert(expected.end(), c.reports.begin(), c.reports.end());
        EXPECT_EQ(reports, expected) << c.what;
    }
    // Each card and the box say what they stand for.
    GuestGuidePage page;
    // Looks a label up by object name. A missing label gives an empty string, so the comparison
    // fails with a message instead of the test crashing on a null pointer.
    const auto textOf = [](const QWidget* parent, const char* name) {
        const auto* label = parent->findChild<QLabel*>(QLatin1String(name));
        return label != nullptr ? label->text() : QString();
    };
    EXPECT_EQ(page.ownDeviceItem()->title(), ui_text::kControlYourOwnPC);
    EXPECT_EQ(textOf(page.ownDeviceItem(), "contentLabel"), ui_text::kAccessYourDevicesAnytimeForWorkGaming);
    EXPECT_EQ(page.remoteAssistItem()->title(), ui_text::kRemoteAssistance);
    EXPECT_EQ(textOf(page.remoteAssistItem(), "contentLabel"), ui_text::kControlOtherDevicesViaDeviceIDAnd);
    EXPECT_EQ(textOf(&page, "titleLabel"), ui_text::kWelcomeToKerrowin);
    // The cards hold a "contentLabel" too. findChild() looks at direct children before going
    // deeper, so the box's own label is the one found when it sits directly in the page.
    EXPECT_EQ(textOf(&page, "contentLabel"), ui_text::kChooseTheRemoteControlMethodThatFits);
    EXPECT_EQ(page.cancelButton()->text(), ui_text::kSkipAndExplore);
    GuestGuideItemWidget odd;
    odd.setPageType(2);
    EXPECT_TRUE(odd.title().isEmpty()) << "an unknown page type keeps the designer texts";
}

// Each box is its card and the card's shadow around it: placed so that the
// card, not the whole box, is centred in the window, and dragged by the
// card's top strip.
// The card's shadow fades out over twelve pixels beside it: each pixel
// further out is lighter, the twelfth two steps below white and the
// thirteenth the plain background.
TEST(GuestGuide, TheCardsShadowFadesOutOverTwelvePixels) {
    // A bare widget that paints nothing but the card, so each pixel read is either plain
    // background, shadow or card.
    class Canvas : public QWidget {
    public:
        Canvas() {
            resize(160, 120);
            setAutoFillBackground(true);
            QPalette plain = palette();
            // White is the reference: a lightness of 255 means the shadow did not touch the pixel,
            // and any darkening shows as a lower value.
            plain.setColor(QPalette::Window, Qt::white);
            setPalette(plain);
        }
        const QRect card{30, 20, 100, 60};

    protected:
        void paintEvent(QPaintEvent*) override { client_ui::all_device::paintGuideCard(this, card); }
    };
    Canvas canvas;
    const QImage shot = canvas.grab().toImage();
    // Half way down the card, away from the corners, where the shadow of two sides would mix.
    const int y = canvas.card.center().y();
    // Counts pixels outward from the card's left edge. The card starts at x 30, so shade(1) reads
    // x 29 and shade(13) reads x 17, still well inside the canvas.
    const auto shade = [&](int outside) { return shot.pixelColor(canvas.card.left() - outside, y).lightness(); };
    EXPECT_EQ(shade(13), 255);
    EXPECT_EQ(shade(12), 253) << "the outermost ring is two in 255 of black";
    // The last step compares the twelfth pixel with the thirteenth, so the chain of comparisons
    // runs from the card's edge right into the plain background.
    for (int outside = 1; outside <= 12; ++outside) EXPECT_LT(shade(outside), shade(outside + 1)) << outside;
    EXPECT_EQ(shot.pixelColor(canvas.card.center()), QColor(Qt::white));
}

TEST(GuestGuide, BothBoxesCentreTheirCardAndKeepTheirForm) {
    GuestGuidePage guest;
    EXPECT_EQ(guest.size(), QSize(768, 658));
    EXPECT_EQ(guest.dragArea(), QRect(64, 32, 640, 32));
    // The card is 640 by 530 and sits 64 right and 32 down inside the box. In a 1000 by 800 window
    // the card belongs at (180, 135), which puts the box at (116, 103).
    EXPECT_EQ(guest.centeredPositionIn(1000, 800), QPoint((1000 - 640) / 2 - 64, (800 - 530) / 2 - 32));
    kit_test::expectChildGeometries(guest, {{"titleLabel", {124, 92, 520, 30}},
                                            {"contentLabel", {124, 148, 520, 20}},
                                            {"controlOwnDeviceWidget", {124, 180, 521, 96}},
                                            {"controlRemoteAssistWidget", {124, 284, 521, 96}},
                                            {"cancelBtn", {424, 504, 220, 32}},
                                            {"closeBtn", {666, 38, 32, 32}}});
    // These places are relative to the card, not to the page.
    kit_test::expectChildGeometries(*guest.ownDeviceItem(), {{"iconLabel", {18, 18, 60, 60}},
                                                             {"titleLabel", {96, 26, 358, 24}},
                                                             {"contentLabel", {96, 54, 358, 16}},
                                                             {"arrowLabel", {480, 38, 20, 20}}});
    UserHelpGuide help("138 0013 8000");
    EXPECT_EQ(help.size(), QSize(768, 568));
    EXPECT_EQ(help.dragArea(), QRect(64, 32, 640, 32));
    // Same width and offsets, but this card is 440 high: it belongs at (180, 180), so the box goes
    // to (116, 148).
    EXPECT_EQ(help.centeredPositionIn(1000, 800), QPoint((1000 - 640) / 2 - 64, (800 - 440) / 2 - 32));
}

TEST(GuestGuide, APressDraggedOffACardAndReleasedElsewhereChoosesNothing) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    RecordingHome home;
    GuestGuidePage page;
    page.show();
    QSignalSpy closed(&page, &GuestGuidePage::sigCloseWindow);
    GuestGuideItemWidget* card = page.ownDeviceItem();
    // Taken before the press, as the picture the card must return to once the press is given up.
    const QImage atRest = card->grab().toImage();
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(200, 40));
    // Qt hands the release to the pressed card wherever the pointer is.
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(200, card->height() + 30));
    EXPECT_TRUE(home.pages.empty());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(card->grab().toImage(), atRest) << "the card is drawn at rest, not hovered";
    // A full click afterwards shows that the abandoned press left nothing behind: the card still
    // chooses its page, and once only.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_EQ(home.pages, std::vector<int>{1});
    EXPECT_EQ(closed.count(), 1);
}

TEST(GuestGuideItemWidget, TheSecondPressOfADoubleClickShowsPressedAndClicksAgain) {
    GuestGuideItemWidget item;
    item.setPageType(GuestGuideItemWidget::kOwnDevicePage);
    QSignalSpy clicked(&item, &GuestGuideItemWidget::sigItemClicked);
    // The pointer over the card lights it up; gone, the card rests.
    QEvent enter(QEvent::Enter);
    // The event is sent straight to the widget and handled before sendEvent() returns, so the test
    // depends neither on the real pointer nor on a shown window.
    QCoreApplication::sendEvent(&item, &enter);
    EXPECT_EQ(item.mouseState(), 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&item, &leave);
    EXPECT_EQ(item.mouseState(), 0);
    const QImage resting = item.grab().toImage();
    const QPoint inside = item.rect().center();
    // A spot left of the icon shows the card's own fill for each look.
    const QPoint blank(10, item.height() / 2);
    EXPECT_EQ(resting.pixelColor(blank), QColor(0xF7, 0xF9, 0xFC));
    // Only the left button chooses a card.
    for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        // Both press and release are sent, since a card that checked the button on only one of
        // them could still take this for a click.
        QTest::mousePress(&item, other, {}, inside);
        QTest::mouseRelease(&item, other, {}, inside);
    }
    EXPECT_EQ(clicked.count(), 0);
    QTest::mousePress(&item, Qt::LeftButton, {}, inside);
    const QImage pressed = item.grab().toImage();
    EXPECT_NE(pressed, resting) << "held, the card has a look of its own";
    // The three looks have fills of their own: F7F9FC at rest, EEF4FF lit and E3EDFF held.
    EXPECT_EQ(pressed.pixelColor(blank), QColor(0xE3, 0xED, 0xFF));
    QTest::mouseRelease(&item, Qt::LeftButton, {}, inside);
    const QImage lit = item.grab().toImage();
    ASSERT_NE(lit, pressed);
    EXPECT_NE(lit, resting);
    // Released inside, the card goes to the lit look and not back to rest, because the pointer is
    // still over it.
    EXPECT_EQ(lit.pixelColor(blank), QColor(0xEE, 0xF4, 0xFF));
    // Qt delivers the second press of a double click as a double-click event instead of a press.
    // The card has to treat both alike, or it would stay lit here and miss the second click.
    QTest::mouseDClick(&item, Qt::LeftButton, {}, inside);
    EXPECT_EQ(item.grab().toImage(), pressed);
    QTest::mouseRelease(&item, Qt::LeftButton, {}, inside);
    // One click for each of the two left releases; the right and middle buttons added none.
    EXPECT_EQ(clicked.count(), 2);
}

TEST(UserHelpGuide, ShowsTheLoginLineAndSwitchesTabsOncePerQuickDoubleClick) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    UserHelpGuide guide("138 0013 8000");
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    EXPECT_EQ(guide.mobilePage()->loginLine(), ui_text::kLogInWithTheCurrentPhoneNumber.arg(QStringLiteral("138 0013 8000")));
    // Both pages are given the same number, so their lines must agree.
    EXPECT_EQ(guide.pcPage()->loginLine(), guide.mobilePage()->loginLine());
    auto* tabs = guide.tabBar();
    // The two titles fill the bar edge to edge, each over its own tab.
    const QList<QLabel*> titles = tabs->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(titles.size(), 2);
    // The titles come in child order, so the first belongs to tab 0 and the second starts where
    // tab 0 ends.
    EXPECT_EQ(titles[0]->geometry(), QRect(0, 0, tabs->tabWidth(0), tabs->height()));
    EXPECT_EQ(titles[1]->geometry(), QRect(tabs->tabWidth(0), 0, tabs->tabWidth(1), tabs->height()));
    EXPECT_EQ(tabs->width(), tabs->tabWidth(0) + tabs->tabWidth(1));
    // The selected tab does nothing.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The bar's tabs are 260 wide, so x 400 lies on the second and x 100 on the first. The two
    // clicks follow each other with no wait between them, which puts the second one inside the
    // running switch.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(400, 20));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(tabs->currentIndex(), 1) << "a second click during the switch is ignored";
    // The slide belongs to the bar and the page change to the guide, so both have to be awaited;
    // the end of one does not tell that the other is done.
    ASSERT_TRUE(kit_test::waitUntil([&] { return guide.pcPage()->isVisible() && !tabs->isSwitching(); }));
    EXPECT_FALSE(guide.mobilePage()->isVisible());
}

// The guide's parts stand where the design has them; a tab switch slides
// the highlight in 200 ms and cross-fades the pages (300 ms out, 100 ms in);
// each page reports its first view once; the computer page's link opens the
// product's site.
TEST(UserHelpGuide, TabsSlideAndFadeAndEachPageReportsItsFirstViewOnce) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    std::vector<std::string> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&](shared::reporting::testing::ReportCall call) { reports.push_back(call.name); }));
    // In place before the link is clicked, so the address is recorded here and no browser is
    // started.
    UrlCatcher urls;
    UserHelpGuide guide("1234");
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    auto* tabs = guide.tabBar();
    EXPECT_TRUE(guide.mobilePage()->isVisible());
    EXPECT_FALSE(guide.pcPage()->isVisible()) << "the phone page shows first";
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(guide.mobilePage()->geometry(), QRect(64, 206, 640, 250));
    EXPECT_EQ(guide.pcPage()->geometry(), QRect(64, 206, 640, 250));
    EXPECT_EQ(tabs->tabWidth(0), 260) << "the design's tab holds a Chinese title";
    EXPECT_EQ(tabs->tabWidth(1), 260);
    // The bar is centred over the 640 wide card: 60 pixels in from the card's left edge at 64,
    // hence x 124.
    EXPECT_EQ(tabs->geometry(), QRect(64 + (640 - 520) / 2, 156, 520, 40));
    kit_test::expectChildGeometries(guide, {{"closeBtn", {666, 38, 32, 32}}});
    // The phone page: two numbered steps on the left, the download code in
    // its frame on the right.
    kit_test::expectChildGeometries(*guide.mobilePage(), {{"textWidget_1", {60, 38, 336, 68}},
                                                         {"numberLabel_1", {16, 16, 30, 36}},
                                                         {"textLabel_1", {60, 10, 240, 48}},
                                                         {"textWidget_2", {60, 118, 336, 68}},
                                                         {"textLabel_2", {60, 10, 240, 48}},
                                                         {"qrCodeWidget", {432, 38, 148, 148}},
                                                         {"qrCodeLabl", {4, 4, 140, 140}}});
    const auto* code = guide.mobilePage()->findChild<QLabel*>(QStringLiteral("qrCodeLabl"));
    ASSERT_NE(code, nullptr);
    // The 132 pixel code is smaller than its 140 pixel label, which leaves a rim around it.
    // Qt::ReturnByValue selects the overload that returns a pixmap and not a pointer.
    EXPECT_EQ(code->pixmap(Qt::ReturnByValue).size(), QSize(132, 132));
    EXPECT_EQ(guide.mobilePage()->findChild<QLabel*>(QStringLiteral("textLabel_1"))->text(),
              ui_text::kScanTheQRCodeOnTheRight);
    // The other tab is the one under the pointer, its bar's edge rows aside.
    struct Point {
        QPoint at;
        bool other;
    };
    // Tab 0 is selected, so only tab 1 counts, from x 260 to 519; x 259 is still tab 0 and x 520
    // is past the bar. Of the 40 rows, 0 and 39 do not count, while 1 and 38 do.
    for (const Point& p : {Point{{259, 20}, false}, Point{{260, 20}, true}, Point{{519, 20}, true},
                           Point{{520, 20}, false}, Point{{300, 0}, false}, Point{{300, 1}, true},
                           Point{{300, 38}, true}, Point{{300, 39}, false}}) {
        EXPECT_EQ(tabs->isCursorOnOtherTab(p.at), p.other) << p.at.x() << "," << p.at.y();
    }

    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(400, 20));
    // The animations are looked up straight after the click, before any wait, so they are examined
    // while the switch is under way.
    auto* slide = tabs->findChild<QPropertyAnimation*>();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->duration(), 200);
    EXPECT_EQ(slide->startValue().toDouble(), 0.0);
    EXPECT_EQ(slide->endValue().toDouble(), 1.0);
    // A sequential group: the new page's fade starts only when the old page's has ended, 300 + 100
    // = 400 ms in all, while the highlight arrives after 200 ms.
    auto* fade = guide.findChild<QSequentialAnimationGroup*>();
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(fade->animationCount(), 2);
    auto* out = qobject_cast<QPropertyAnimation*>(fade->animationAt(0));
    auto* in = qobject_cast<QPropertyAnimation*>(fade->animationAt(1));
    ASSERT_TRUE(out && in);
    EXPECT_EQ(out->duration(), 300);
    EXPECT_EQ(out->targetObject(), static_cast<QObject*>(guide.mobilePage()->opacity())) << "the shown page fades out";
    EXPECT_EQ(in->duration(), 100);
    EXPECT_EQ(in->targetObject(), static_cast<QObject*>(guide.pcPage()->opacity()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return guide.pcPage()->isVisible() && !tabs->isSwitching(); }));
    // The ratio is the highlight's place: 0.0 on the first tab, 1.0 on the second. A switch has to
    // land exactly on the end value, not merely near it.
    EXPECT_EQ(tabs->positionRatio(), 1.0);
    EXPECT_EQ(guide.pcPage()->opacity()->opacity(), 1.0);
    EXPECT_EQ(reports, (std::vector<std::string>{"newUI_win_guide_mobile", "newUI_win_guide_pc"}))
        << "the computer page reports as it shows";
    // The roles have swapped with the selection: the first tab is now the other one.
    EXPECT_TRUE(tabs->isCursorOnOtherTab(QPoint(100, 20)));
    EXPECT_FALSE(tabs->isCursorOnOtherTab(QPoint(400, 20)));

    QTest::mouseClick(guide.pcPage()->homepageButton(), Qt::LeftButton);
    // Qt calls the handler's slot directly on this thread, so the address is there as soon as the
    // click returns.
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], QUrl(QStringLiteral("https://www.orvo.app")));

    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(100, 20));
    // The index changes at once with the click; the page and the highlight follow and need the
    // wait below.
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return guide.mobilePage()->isVisible() && !tabs->isSwitching(); }));
    EXPECT_FALSE(guide.pcPage()->isVisible());
    EXPECT_EQ(tabs->positionRatio(), 0.0);
    shared::reporting::testing::clearReportCallHook();
    // Going back to the phone page adds no third report, because its first view was already
    // counted when the guide opened.
    EXPECT_EQ(reports, (std::vector<std::string>{"newUI_win_guide_mobile", "newUI_win_guide_pc"}));
}

// The Chinese computer page keeps the design's places: the introduction on
// its one line, the link and the download text below it.
TEST(UserHelpGuide, TheChineseComputerPageKeepsItsDesignedRows) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    UserHelpGuide guide("1234");
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    // A missing widget gives an empty rectangle, so a renamed part fails the comparison instead of
    // crashing the test.
    const auto geometryOf = [&](const char* name) {
        QWidget* widget = guide.pcPage()->findChild<QWidget*>(QLatin1String(name));
        return widget ? widget->geometry() : QRect();
    };
    EXPECT_EQ(geometryOf("textLabel_1"), QRect(60, 14, 240, 20));
    // Only the corner is compared here, and only the row in the next two checks, so the widths are
    // left free.
    EXPECT_EQ(geometryOf("homepageBtn").topLeft(), QPoint(58, 34));
    EXPECT_EQ(geometryOf("textLabel_1_2").y(), 34);
    EXPECT_EQ(geometryOf("textWidget_2").y(), 118);
}

// The international edition's link is set smaller, two pixels further
// right, and the download text follows it 4 pixels after its end.
TEST(UserHelpGuide, TheInternationalLinkIsSmallerAndTheDownloadTextFollowsIt) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    UserHelpGuide guide("1234");
    QWidget* homepage = guide.pcPage()->findChild<QWidget*>(QStringLiteral("homepageBtn"));
    QWidget* download = guide.pcPage()->findChild<QWidget*>(QStringLiteral("textLabel_1_2"));
    ASSERT_TRUE(homepage && download);
    // The same page is set to one edition and then to the other, so the second call has to move
    // and restyle a link that was already laid out.
    guide.pcPage()->setUserHelp({"138 0013 8000", false});
    EXPECT_EQ(homepage->pos(), QPoint(58, 34));
    guide.pcPage()->setUserHelp({"138 0013 8000", true});
    EXPECT_EQ(homepage->pos(), QPoint(60, 34));
    EXPECT_EQ(homepage->height(), 20);
    EXPECT_EQ(homepage->font().pixelSize(), 12);
    // QRect::right() is the last column inside the link, so 1 is added to get past it before the
    // gap of 4. A link 100 wide at x 60 ends in column 159, and the text starts at 164.
    EXPECT_EQ(download->x(), homepage->geometry().right() + 1 + 4);
    EXPECT_EQ(download->y(), 34);
}

// A link wider than its designed place (a larger font) pushes the download
// text along, the design's 2 pixels after its end, while it still ends
// inside the card's 8-pixel padding; past that it goes below the link.
TEST(UserHelpGuide, AWiderLinkPushesTheDownloadTextAlongOrBelowIt) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // The text's frame is 336 wide; the padding on its right is taken off, which leaves 328 as the
    // last end the download text may reach.
    constexpr int kCardInside = 336 - 8;
    // Ten pixels to spare, an exact fit and one pixel too many: the exact fit still counts as
    // fitting.
    for (const int beyondPadding : {-10, 0, 1}) {
        SCOPED_TRACE(beyondPadding);
        // A new guide for each round, since the resized link and the moved text would otherwise
        // carry over.
        UserHelpGuide guide("1234");
        QWidget* homepage = guide.pcPage()->findChild<QWidget*>(QStringLiteral("homepageBtn"));
        QWidget* download = guide.pcPage()->findChild<QWidget*>(QStringLiteral("textLabel_1_2"));
        ASSERT_TRUE(homepage && download);
        const int downloadWidth = std::max(download->width(), download->sizeHint().width());
        // Solves for the link width that makes the download text end at 328 plus the offset. With
        // the link at x 58, a text 60 wide and offset 0, the link gets 328 - 60 - 2 - 58 = 208;
        // the text then starts at 268 and ends exactly at 328.
        homepage->resize(kCardInside + beyondPadding - downloadWidth - 2 - homepage->x(), homepage->height());
        // Makes sure the case is the intended one: the link must be wider than both its designed
        // 96 pixels and the width it asks for itself.
        ASSERT_GT(homepage->width(), std::max(96, homepage->sizeHint().width()));
        guide.pcPage()->setUserHelp({"138 0013 8000", false});
        if (beyondPadding <= 0) {
            EXPECT_EQ(download->pos(), QPoint(homepage->geometry().right() + 1 + 2, homepage->y()));
        } else {
            // Below the link the text returns to the left at x 60, in the first row under it.
            EXPECT_EQ(download->pos(), QPoint(60, homepage->geometry().bottom() + 1));
        }
    }
}

// The guide as the home window shows it, a window-modal frame of its size,
// over a known colour: below its card the screen shows what lies beneath,
// with and without a compositing manager, after a tab switch (its pages fade
// through graphics effects) and after a move.
TEST(UserHelpGuide, BelowItsCardTheScreenShowsWhatLiesBeneathOnEitherDesktop) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const kit_test::ScreenBackdrop beneath(QColor(0xC0, 0x20, 0xC0));
    // Samples a grid of screen pixels under the card, from y 492 on, past the end of the shadow at
    // 488. A single pixel of another colour, such as a black or stale area, makes the answer
    // false.
    const auto belowTheCardIsBeneath = [&](const QWidget& frame) {
        // The card ends at y 472; its soft shadow 16 pixels further down.
        for (int y = 492; y < frame.height(); y += 6)
            for (int x = 70; x < 700; x += 35)
                if (kit_test::screenPixel(frame, QPoint(x, y)) != beneath.colour()) return false;
        return true;
    };
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited);
        // Lives for one round and is made before the frame, so the window is created on the kind
        // of desktop being tested.
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        auto* guide = new UserHelpGuide("138 0013 8000");
        QPointer<ui_kit::GlobalMessageFrame> frame = new ui_kit::GlobalMessageFrame(true, false, guide->size(), nullptr);
        frame->move(300, 150);
        frame->setContentWidget(guide, true, false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        // Waits until a point inside the card is white on the screen. Without this the next check
        // could pass before the guide was drawn at all, since the backdrop alone satisfies it.
        ASSERT_TRUE(compositor.waitUntilShown([&] { return kit_test::screenPixel(*frame, QPoint(100, 60)) == QColor(Qt::white); }));
        EXPECT_TRUE(compositor.waitUntilShown([&] { return belowTheCardIsBeneath(*frame); })) << "shown";
        kit_test::saveScreenShot(*frame, composited ? "user_help_guide_compositor.png" : "user_help_guide_no_compositor.png");
        QTest::mouseClick(guide->tabBar(), Qt::LeftButton, {}, QPoint(400, 20));
        ASSERT_TRUE(kit_test::waitUntil([&] { return guide->pcPage()->isVisible() && !guide->tabBar()->isSwitching(); }));
        EXPECT_TRUE(compositor.waitUntilShown([&] { return belowTheCardIsBeneath(*frame); })) << "after the tab switch";
        // The move goes through the window system and takes effect later. Waiting for the origin
        // to change keeps the pixels from being read while the window still stands at its old
        // place.
        const QPoint before = kit_test::serverOrigin(*frame);
        frame->move(frame->pos() + QPoint(60, 40));
        ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::serverOrigin(*frame) != before; }));
        EXPECT_TRUE(compositor.waitUntilShown([&] { return belowTheCardIsBeneath(*frame); })) << "after a move";
        // The window goes before this round's compositor does, and leaves the backdrop uncovered
        // for the next round.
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
    // Two clicks must give two requests: the queued signals are not merged into one.
    page.loginButton()->click();
    // No event has been processed since the clicks, so a signal sent directly would already be
    // counted here.
    EXPECT_EQ(login.count(), 0) << "queued to the next turn";
    ASSERT_TRUE(kit_test::waitUntil([&] { return login.count() == 2; }));
    client_ui::all_device::GuestDefaultWidget quiet(nullptr, false);
    // isHidden() is asked because this page is not shown: isVisible() would be false for its
    // button in any case and prove nothing.
    EXPECT_TRUE(quiet.loginButton()->isHidden());
    EXPECT_FALSE(quiet.loginButton()->isEnabled());
}

}  // namespace

#include "guides_test.moc"
