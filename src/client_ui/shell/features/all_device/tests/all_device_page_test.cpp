/*
 * Tests the all-devices page from its list model up to the device details box; a test that needs a
 * display skips itself when there is none. Most of them build an AllDeviceListPage from record(),
 * give it to a model, a list view or the whole page, and compare rectangles, pixels, signals or
 * recorded navigations. Tests that go through the home window register a TestHomeWindow as the
 * delegate and put null back at the end. Much of the tested work is posted or animated, so results
 * are usually polled with kit_test::waitUntil. Setting ORVO_SHOT_DIR also saves screenshots there.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVariantAnimation>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/add_device_widget.h"
#include "client_ui/shell/features/all_device/all_device_list.h"
#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/shell/features/all_device/content_base_view.h"
#include "client_ui/shell/features/all_device/device_details/device_detail_view.h"
#include "client_ui/shell/features/all_device/guest_default_widget.h"
#include "client_ui/shell/features/all_device/home_message_window.h"
#include "client_ui/shell/features/all_device/tests/test_home_window.h"
#include "client_ui/shell/features/all_device/user_help/user_help_guide.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/child_geometry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_core::all_device::AllDeviceListItem;
using client_ui::all_device::AllDeviceListView;
using client_ui::all_device::AllDeviceView;
using client_ui::all_device::DeviceDetailScene;
using client_ui::all_device::DeviceDetailView;
using client_ui::all_device::sortedDevices;

// Makes a row that can be opened: connectable is set here, and a test that needs a closed device
// turns it off again. Platform and session ids keep their defaults, so the row has no session
// unless a test adds one.
AllDeviceListItem record(const std::string& id, const std::wstring& name, bool local = false) {
    AllDeviceListItem item;
    item.deviceId = id;
    item.deviceName = name;
    item.isCurrentDevice = local;
    item.connectable = true;
    return item;
}

// A page of these groups in this order, each with its rows.
client_core::all_device::AllDeviceListPage pageOf(std::vector<client_core::all_device::AllDeviceListSection> sections) {
    // The rebuild flag keeps its default. Tests in which an update and a full rebuild differ use a
    // local pageOf that sets the flag.
    client_core::all_device::AllDeviceListPage page;
    page.sections = std::move(sections);
    return page;
}

// Runs the zero-delay timers posted so far (a later one of our own comes
// after them).
void runPostedTimers() {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    // The wait is what runs the event loop; without it neither this timer nor the ones posted
    // before it would fire.
    kit_test::waitUntil([&] { return ran; });
}

// Reduces rows to their ids, so that an order is compared in one expectation and a mismatch prints
// readable strings.
std::vector<std::string> ids(const std::vector<AllDeviceListItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.deviceId);
    return out;
}

// Feeds three small lists to sortedDevices and compares the order of the ids that come back. "pc
// 10" against "PC 2" needs two rules at once: the case is ignored, and the digits count as the
// numbers 10 and 2, where a comparison by character would put the 1 first.
TEST(AllDevicePage, GroupsListThisMachineFirstThenNamesByValueAndWithoutCase) {
    struct Case {
        const char* what;
        std::vector<AllDeviceListItem> records;
        std::vector<std::string> order;
    };
    // In the second case this machine is called Zulu, so nothing but the current-device flag can
    // bring it before Alpha. In the third the names differ in case alone and are equal as keys, so
    // the sort has to be stable to return x, y, z.
    const Case cases[] = {
        {"numbers by value", {record("a", L"pc 10"), record("b", L"PC 2")}, {"b", "a"}},
        {"this machine first", {record("a", L"Alpha"), record("me", L"Zulu", true)}, {"me", "a"}},
        {"equal names keep their order",
         {record("x", L"Box"), record("y", L"box"), record("z", L"BOX")},
         {"x", "y", "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(sortedDevices(c.records)), c.order) << c.what;
}

// Shows two rows whose names contain markup and checks that the text comes through unchanged, then
// clicks this machine's row, the other machine's row and an info button. The signals are counted,
// so a row that answers twice fails as well as one that does not answer.
TEST(AllDevicePage, RowShowsNamesLiterallyAndOnlyOtherMachinesOpen) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    page.sections[0].items = {record("me", L"<i>mine</i>", true), record("d-1", L"Peer & <b>PC</b>")};
    AllDeviceListView list;
    // The second argument turns a group into its header's title; a constant here keeps the test
    // independent of the interface texts.
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("PC"); });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const auto* model = list.listModel();
    ASSERT_EQ(model->rowCount(), 3) << "a header and two rows";
    EXPECT_EQ(model->rowAt(0).text, QStringLiteral("PC"));
    EXPECT_EQ(model->rowAt(0).count, 2);
    EXPECT_EQ(model->rowAt(model->rowOf("d-1")).text, QStringLiteral("Peer & <b>PC</b>"));
    // QRect::bottom() is the last pixel inside the rectangle, so + 1 gives the first one below the
    // row, and the other 4 are the space kept under the last row.
    EXPECT_EQ(list.height(), list.deviceRowRect("d-1").bottom() + 1 + 4) << "the list is as high as its rows";

    // Only a row that opens a page shows the arrow at its right end.
    const QImage rows = list.grab().toImage();
    // Returns the darkest lightness in a 3 by 3 patch around the point 573 right and 25 down in
    // the row. Taking the darkest of nine pixels still finds a thin stroke that lies one pixel off
    // or is softened at its edge.
    const auto arrowInk = [&](const char* id) {
        const QPoint at = list.deviceRowRect(id).topLeft() + QPoint(573, 25);
        int darkest = 255;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) darkest = std::min(darkest, rows.pixelColor(at + QPoint(dx, dy)).lightness());
        }
        return darkest;
    };
    // The two bounds leave a gap: a faint tint of, say, 220 passes neither as an arrow nor as an
    // empty place.
    EXPECT_LT(arrowInk("d-1"), 200);
    EXPECT_GT(arrowInk("me"), 245);
    QSignalSpy clicks(&list, &AllDeviceListView::clicked);
    QSignalSpy infos(&list, &AllDeviceListView::infoClicked);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.deviceRowRect("me").center());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.deviceRowRect("d-1").center());
    // A row's click may be reported after the mouse events have returned, so it is waited for.
    // This machine's row was clicked first: had it answered too, the count or the id below would
    // be wrong.
    ASSERT_TRUE(kit_test::waitUntil([&] { return clicks.count() > 0; }));
    ASSERT_EQ(clicks.count(), 1) << "this machine opens no page";
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("d-1"));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.infoButtonRect("me").center());
    ASSERT_EQ(infos.count(), 1) << "this machine has its details";
    EXPECT_EQ(infos.at(0).at(0).toString(), QStringLiteral("me"));
    EXPECT_EQ(clicks.count(), 1) << "the info button opens no page";

    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        list.grab().save(QString::fromLocal8Bit(dir) + "/all_device_rows.png");
    }
}

// A long name is cut with an ellipsis inside its 402 pixels, and this
// machine's "Local" tag follows the name as shown, wherever it ends.
TEST(AllDevicePage, LongNamesAreElidedAndTheLocalTagFollowsTheName) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    // 200 wide letters are far more than 402 pixels can hold. One such name belongs to another
    // machine and shows the cut alone, the other to this machine and shows the tag behind a cut
    // name.
    page.sections[0].items = {record("me", L"Me", true), record("long", std::wstring(200, L'W')),
                              record("me-long", std::wstring(200, L'M'), true)};
    AllDeviceListView list;
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("PC"); });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QString longShown = list.shownName("long");
    // 0x2026 is the single ellipsis character, not three full stops.
    EXPECT_TRUE(longShown.endsWith(QChar(0x2026))) << longShown.toStdString();
    EXPECT_EQ(list.shownName("me"), QStringLiteral("Me"));
    EXPECT_TRUE(list.localTagRect("long").isNull()) << "only this machine is tagged";

    const QRect shortRow = list.deviceRowRect("me");
    const QRect shortTag = list.localTagRect("me");
    EXPECT_LT(shortTag.left() - shortRow.left(), 120) << "right after a short name, not at the far end";
    // The widths are measured with the list's own font at the sizes it draws with, so the expected
    // positions hold whichever font the machine provides.
    QFont nameFont = list.font();
    nameFont.setPixelSize(14);
    // The name starts 60 pixels into the row, so the tag stands at 60, plus the width of "Me",
    // plus a gap of 8.
    EXPECT_EQ(shortTag.left() - shortRow.left(), 60 + QFontMetrics(nameFont).horizontalAdvance("Me") + 8)
        << "8 after the name";
    // 16 high from 20 down, its 11-pixel text with 4 on either side.
    QFont tagFont = list.font();
    tagFont.setPixelSize(11);
    EXPECT_EQ(shortTag.size(), QSize(QFontMetrics(tagFont).horizontalAdvance(ui_text::kLocal) + 8, 16));
    EXPECT_EQ(shortTag.top() - shortRow.top(), 20);
    EXPECT_EQ(longShown, QFontMetrics(nameFont).elidedText(QString(200, QLatin1Char('W')), Qt::ElideRight, 402))
        << "cut at 402 pixels";
    const QRect longTag = list.localTagRect("me-long");
    const QRect longRow = list.deviceRowRect("me-long");
    EXPECT_GT(longTag.left() - longRow.left(), shortTag.left() - shortRow.left());
    // A name cut at 402 pixels ends at 60 + 402 = 462 at the latest, so the tag starts no later
    // than 470; its own width then has to fit before 514.
    EXPECT_LE(longTag.right() - longRow.left(), 514) << "clear of the info button";

    // The tag is painted where it is reported: its brand-coloured fill.
    const QImage shot = list.grab().toImage();
    // Two pixels in is still within the 4 pixels beside the text, so the sample meets the fill and
    // no letter. White has equal blue and red, so a tag that was not painted fails the comparison.
    const QColor fill = shot.pixelColor(shortTag.left() + 2, shortTag.center().y());
    EXPECT_GT(fill.blue(), fill.red()) << "the pale blue tag, not the white row";
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        shot.save(QString::fromLocal8Bit(dir) + "/all_device_long_names.png");
    }
}

// A group header's button slides its group's rows closed and open (30 ms
// per row), takes no click until it rests again, and the list keeps a
// closed group closed when a new list arrives, until it is cleared.
TEST(AllDevicePage, AGroupHeaderSlidesItsRowsClosedAndOpen) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client_core::all_device::AllDeviceGroup;
    // The list and its model take a group as a plain int, hence the cast of the enum value.
    const int desktopGroup = static_cast<int>(AllDeviceGroup::kDesktop);
    std::vector<AllDeviceListItem> pcs;
    // Ten rows make a slide of 10 x 30 = 300 ms. That leaves time to see heights between open and
    // closed, and it differs from the arrow's 100 ms, which is how the two animations are told
    // apart below.
    for (int i = 0; i < 10; ++i) pcs.push_back(record("pc-" + std::to_string(i), L"PC"));
    const auto page = pageOf({{AllDeviceGroup::kDesktop, pcs},
                              {AllDeviceGroup::kMobile, {record("phone", L"Phone")}},
                              {AllDeviceGroup::kTv, {record("tv", L"TV")}}});
    // In a window of its own size the window manager could trim it.
    QWidget host;
    host.resize(640, 960);
    AllDeviceListView list(&host);
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("Group"); });
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Each group's rows carry its glyph: the monitor's left edge is not the
    // phone's.
    const QImage shot = list.grab().toImage();
    // Lightness of one pixel in the row's glyph, 20 right and 26 down; a lower value means more
    // ink.
    const auto ink = [&](const char* id) {
        const QRect row = list.deviceRowRect(id);
        return shot.pixelColor(row.left() + 20, row.top() + 26).lightness();
    };
    EXPECT_LT(ink("pc-1"), ink("phone"));
    // The television's stand runs down the middle below its screen, where the
    // phone is empty inside.
    const auto middleInk = [&](const char* id) {
        const QRect row = list.deviceRowRect(id);
        return shot.pixelColor(row.left() + 32, row.top() + 36).lightness();
    };
    EXPECT_LT(middleInk("tv"), middleInk("phone"));
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        shot.save(QString::fromLocal8Bit(dir) + "/all_device_groups.png");
    }
    const int fullHeight = list.height();
    const int phoneTop = list.deviceRowRect("phone").top();
    // This is the first group, so its button does not move when the group closes and the rectangle
    // stays valid for the whole test. The rectangles of rows and buttons below it change and are
    // asked for again.
    const QRect desktop = list.groupButtonRect(desktopGroup);
    ASSERT_FALSE(desktop.isNull());
    // A group's button takes the pointing hand, as a row that opens does;
    // the space beside the rows keeps the arrow.
    const auto cursorOver = [&](QPoint at) {
        // The move is sent straight to the viewport, so the place of the real pointer does not
        // matter and the cursor can be read as soon as sendEvent returns.
        QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
        return list.viewport()->cursor().shape();
    };
    // The places are visited in a row: button, beside it, device row, beside it, button. A cursor
    // left over from the place before would fail at the next step.
    EXPECT_EQ(cursorOver(desktop.center()), Qt::PointingHandCursor);
    EXPECT_EQ(cursorOver(QPoint(desktop.right() + 20, desktop.center().y())), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver(list.deviceRowRect("phone").center()), Qt::PointingHandCursor);
    EXPECT_EQ(cursorOver(QPoint(desktop.right() + 20, desktop.center().y())), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver(desktop.center()), Qt::PointingHandCursor);
    cursorOver(QPoint(desktop.right() + 20, desktop.center().y()));
    // A button is its arrow's 32, its title and count in 14 px, and 12 more;
    // 32 high, the first at the list's top.
    QFont headerFont = list.font();
    headerFont.setPixelSize(14);
    // The header's text is the title, a blank and the number of rows: "Group 10" here, "Group 1"
    // for the television. A larger count therefore makes a wider button.
    const int titleWidth = QFontMetrics(headerFont).horizontalAdvance(QStringLiteral("Group 10"));
    EXPECT_EQ(desktop, QRect(0, 0, 32 + titleWidth + 12, 32));
    EXPECT_EQ(list.groupButtonRect(static_cast<int>(AllDeviceGroup::kTv)).size(),
              QSize(32 + QFontMetrics(headerFont).horizontalAdvance(QStringLiteral("Group 1")) + 12, 32));
    // Rows 4 below their button and 60 apart; the next group's button 16
    // below the last row.
    const int mobileGroup = static_cast<int>(AllDeviceGroup::kMobile);
    // The empty space between two rectangles is top - bottom - 1, because bottom() still belongs
    // to the upper one.
    EXPECT_EQ(list.deviceRowRect("pc-0").top() - desktop.bottom() - 1, 4);
    EXPECT_EQ(list.deviceRowRect("pc-1").top() - list.deviceRowRect("pc-0").top(), 60);
    EXPECT_EQ(list.groupButtonRect(mobileGroup).top() - list.deviceRowRect("pc-9").bottom() - 1, 16);

    // Closing: the rows below move up step by step, not at once.
    std::set<int> heights;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, desktop.center());
    // The group counts as closed from the click on, while its rows are still sliding; the height
    // and the arrow follow with time.
    EXPECT_TRUE(list.listModel()->isCollapsed(desktopGroup));
    EXPECT_TRUE(list.isGroupBusy(desktopGroup));
    // Meanwhile the arrow turns from pointing down to pointing right in its
    // own 100 ms: half way it points neither way.
    QVariantAnimation* turn = nullptr;
    // The arrow's animation is recognised by its 100 ms. The slide of these ten rows lasts 300 ms
    // and cannot be mistaken for it.
    for (auto* animation : list.findChildren<QVariantAnimation*>()) {
        if (animation->duration() == 100) turn = animation;
    }
    ASSERT_NE(turn, nullptr);
    // A paused animation can be set to an exact time, so the pictures below do not depend on how
    // fast the machine runs.
    turn->pause();
    const QRect arrowBox(desktop.topLeft(), QSize(32, 32));
    // Sets the turn to the given time and grabs the first 32 by 32 pixels of the button, the part
    // that holds the arrow.
    const auto arrowAt = [&](int ms) {
        turn->setCurrentTime(ms);
        return list.viewport()->grab(arrowBox).toImage();
    };
    const QImage halfTurned = arrowAt(50);
    // Time 0 of the closing turn is still the open state, so this is the arrow pointing down
    // although the group is already marked closed.
    const QImage downArrow = arrowAt(0);
    EXPECT_NE(halfTurned, downArrow) << "the arrow did not turn";
    // The turn goes on from 0, the time set last, and so runs through its whole length after the
    // pictures.
    turn->resume();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, desktop.center());
    EXPECT_TRUE(list.listModel()->isCollapsed(desktopGroup)) << "a click while the button is busy is ignored";
    // The predicate also collects the height seen at each poll. The set must later contain a value
    // strictly between closed and open, which a list that jumped in one step would not provide.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        heights.insert(list.height());
        return !list.isSliding();
    }));
    const int closedHeight = list.height();
    const QImage rightArrow = list.viewport()->grab(arrowBox).toImage();
    EXPECT_NE(rightArrow, downArrow) << "a closed group's arrow points right";
    // The chevron turns about (14, 16) over the list's clear background:
    // open its tip is below that point, closed it is to the right of it,
    // where its arms leave no ink.
    const auto arrowInk = [](const QImage& image, int x, int y) {
        // Alpha is read here, not lightness: the grabbed background is clear, so ink shows as
        // opacity whatever its colour. The strongest of 3 by 3 pixels counts.
        int most = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) most = std::max(most, qAlpha(image.pixel(x + dx, y + dy)));
        }
        return most;
    };
    // With the tip down, the patch at (14, 18) lies on the tip and the one at (14, 13) between the
    // arms. The margin of 40 out of 255 keeps faint edge pixels from deciding the result.
    EXPECT_GT(arrowInk(downArrow, 14, 18), arrowInk(downArrow, 14, 13) + 40) << "open: the tip points down";
    EXPECT_GT(arrowInk(rightArrow, 16, 16), arrowInk(rightArrow, 11, 16) + 40) << "closed: the tip points right";
    EXPECT_NE(rightArrow, halfTurned);
    // With rows 60 apart this is 600 pixels. The 4 pixels above the first row go as well: 4, nine
    // steps of 60 and the last row's own 56 make up the same 600.
    EXPECT_EQ(fullHeight - closedHeight, 10 * client_ui::all_device::AllDeviceRowDelegate::kRowPitch);
    EXPECT_TRUE(std::any_of(heights.begin(), heights.end(), [&](int h) { return h > closedHeight && h < fullHeight; }))
        << "seen " << heights.size() << " heights";
    EXPECT_EQ(phoneTop - list.deviceRowRect("phone").top(), fullHeight - closedHeight)
        << "the groups below move up by the closed rows";
    EXPECT_EQ(list.groupButtonRect(mobileGroup).top() - desktop.bottom() - 1, 16) << "16 below the closed group";
    QSignalSpy clicks(&list, &AllDeviceListView::clicked);
    // The phone's row now has its middle about 112 pixels down, where pc-1 stood while the group
    // was open. A hit test that still used the open layout would report pc-1.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.deviceRowRect("phone").center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return clicks.count() > 0; }));
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("phone"))
        << "the row under the pointer is the phone's, not a hidden one";

    // The same page is set again without a clear() in between. The closed state belongs to the
    // group, not to the page that was shown.
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("Group"); });
    EXPECT_EQ(list.height(), closedHeight) << "a new list keeps the group closed";
    // Opening slides the rows back out.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !list.isGroupBusy(desktopGroup); }));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, desktop.center());
    EXPECT_FALSE(list.listModel()->isCollapsed(desktopGroup));
    // Straight after the click the rows are still mostly covered, so the list has not jumped to
    // its open height.
    EXPECT_LT(list.height(), fullHeight);
    // On the way the list shows exactly the pixels of the rows uncovered so
    // far: early on most rows are still wholly covered, half way each shows
    // some part.
    QVariantAnimation* slide = nullptr;
    // The opening slide is again found by its length, 30 ms for each of ten rows.
    for (auto* animation : list.findChildren<QVariantAnimation*>()) {
        if (animation->duration() == 300) slide = animation;
    }
    ASSERT_NE(slide, nullptr) << "10 rows slide in 300 ms";
    slide->pause();
    // 30 ms is a tenth of the slide and 150 ms is half of it. The uncovered height is read from
    // the animation, so its easing may change; what must hold is that it lies between 0 and 600
    // and that the list's height follows it to the pixel.
    for (const int ms : {30, 150}) {
        slide->setCurrentTime(ms);
        const int uncovered = slide->currentValue().toInt();
        EXPECT_GT(uncovered, 0) << ms << " ms";
        EXPECT_LT(uncovered, 600) << ms << " ms";
        EXPECT_EQ(list.height(), closedHeight + uncovered) << ms << " ms";
    }
    slide->resume();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !list.isSliding(); }));
    EXPECT_EQ(list.height(), fullHeight);
    EXPECT_EQ(list.deviceRowRect("phone").top(), phoneTop);

    // The end of the slide and the end of the button's rest are asked for separately, so both are
    // waited for before the group is toggled again.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !list.isGroupBusy(desktopGroup); }));
    ASSERT_TRUE(list.toggleGroup(desktopGroup));
    // The list is cleared and filled while the group is still sliding closed. This covers a slide
    // that is cut short and, in the same step, a closed state that has to be forgotten.
    list.listModel()->clear();
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("Group"); });
    EXPECT_FALSE(list.isSliding()) << "a new list ends the slide";
    EXPECT_EQ(list.height(), fullHeight) << "cleared lists open again";
}

// Each group draws its own glyph: the television's left edge stands 18 in,
// the monitor's 20 and the phone's 25, and no other glyph inks there.
TEST(AllDevicePage, EachGroupsRowsDrawThatGroupsOwnGlyph) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client_core::all_device::AllDeviceGroup;
    const auto page = pageOf({{AllDeviceGroup::kDesktop, {record("pc", L"PC")}},
                              {AllDeviceGroup::kMobile, {record("phone", L"Phone")}},
                              {AllDeviceGroup::kTv, {record("tv", L"TV")}}});
    QWidget host;
    host.resize(640, 480);
    AllDeviceListView list(&host);
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("Group"); });
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage shot = list.grab().toImage();
    // The column of each glyph's left edge, counted from the left end of the row.
    const std::map<std::string, int> edgeOf = {{"tv", 18}, {"pc", 20}, {"phone", 25}};
    for (const auto& [id, edge] : edgeOf) {
        const QRect row = list.deviceRowRect(QString::fromStdString(id));
        ASSERT_FALSE(row.isNull()) << id;
        const auto ink = [&](int x) { return shot.pixelColor(row.left() + x, row.top() + 26).lightness(); };
        for (const auto& [otherId, otherEdge] : edgeOf) {
            // Three rows are compared at two foreign columns each, six checks in all. In a row the
            // pixel at its own edge must be darker than at the other two, so a row drawn with
            // another group's glyph fails.
            if (otherId != id) { EXPECT_LT(ink(edge), ink(otherEdge)) << id << " at " << otherEdge; }
        }
    }
}

// A list update uncovers the rows a group gained, and a new group's rows,
// with a slide; a first list and a shrinking group change at once.
TEST(AllDevicePage, AnUpdateSlidesInTheRowsAGroupGained) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client_core::all_device::AllDeviceGroup;
    // Takes the place of the file's pageOf and sets the rebuild flag. With no phones the mobile
    // section is present but empty, so the first phones later count as a new group.
    const auto pageOf = [](int computers, int phones, bool rebuild) {
        client_core::all_device::AllDeviceListPage page;
        page.rebuild = rebuild;
        page.sections.resize(2);
        page.sections[0].group = AllDeviceGroup::kDesktop;
        page.sections[1].group = AllDeviceGroup::kMobile;
        for (int i = 0; i < computers; ++i) page.sections[0].items.push_back(record("pc-" + std::to_string(i), L"PC"));
        for (int i = 0; i < phones; ++i) page.sections[1].items.push_back(record("ph-" + std::to_string(i), L"Ph"));
        return page;
    };
    struct Case {
        const char* what;
        int computers;
        int phones;
        bool slides;
    };
    // The cases run in this order on one list and each starts from the state before it: 3
    // computers, then 5, then 5 with 2 phones, then 1 with 2 phones, then the same again. Moving a
    // case changes what it tests.
    const Case cases[] = {
        {"a group gains two rows", 5, 0, true},
        {"a new group", 5, 2, true},
        {"a group loses rows", 1, 2, false},
        {"nothing changes", 1, 2, false},
    };
    QWidget host;
    host.resize(640, 900);
    AllDeviceListView list(&host);
    list.listModel()->setPage(pageOf(3, 0, true), [](auto) { return QStringLiteral("Group"); });
    EXPECT_FALSE(list.isSliding()) << "a first list";
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (const Case& c : cases) {
        const int before = list.height();
        list.listModel()->setPage(pageOf(c.computers, c.phones, false), [](auto) { return QStringLiteral("Group"); });
        EXPECT_EQ(list.isSliding(), c.slides) << c.what;
        if (c.slides) {
            EXPECT_LT(list.height(), before + (c.computers + c.phones) * 60) << c.what;
        }
        // Each slide runs to its end, so the next case begins with a list at rest and isSliding()
        // answers for that case alone.
        ASSERT_TRUE(kit_test::waitUntil([&] { return !list.isSliding(); })) << c.what;
        // The last device of the page marks the end of the list: the last phone if there are
        // phones, otherwise the last computer. Two phones give "ph-1", five computers alone give
        // "pc-4".
        const QString last =
            c.phones ? QStringLiteral("ph-%1").arg(c.phones - 1) : QStringLiteral("pc-%1").arg(c.computers - 1);
        EXPECT_EQ(list.height(), list.deviceRowRect(last).bottom() + 1 + 4) << c.what << ": every row shown";
    }
}

// The slide takes 30 ms per row, and the button rests for as long as the slide but for no less
// than 100 ms. The two cases stand on either side of that floor.
TEST(AllDevicePage, AGroupSlides30MsPerRowAndItsButtonRestsAtLeast100Ms) {
    struct Case {
        int rows;
        int slide;
        int delay;
    };
    // Two rows slide for 60 ms, yet their button rests for 100. Ten rows give 300 for both.
    for (const Case& c : {Case{2, 60, 100}, Case{10, 300, 300}}) {
        EXPECT_EQ(AllDeviceListView::slideDuration(c.rows), c.slide) << c.rows;
        EXPECT_EQ(AllDeviceListView::toggleDelay(c.rows), c.delay) << c.rows;
    }
}

// A device can be removed from the list only when it is not this machine
// and no session ties it to another device; each group counts only its own
// rows.
TEST(AllDevicePage, ARowIsRemovableOnlyWithoutASessionAndGroupsCountTheirOwnRows) {
    using client_core::all_device::AllDeviceGroup;
    struct Case {
        const char* what;
        bool local;
        const char* controller;
        const char* controlled;
        bool removable;
    };
    const Case cases[] = {
        {"another machine", false, "", "", true},
        {"this machine", true, "", "", false},
        {"controlled by a device", false, "ctl", "", false},
        {"controlling a device", false, "", "ctd", false},
    };
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(2);
    page.sections[0].group = AllDeviceGroup::kDesktop;
    // The description of a case doubles as its device id, so the second loop finds the row again
    // with rowOf() and a failure names its case.
    for (const Case& c : cases) {
        AllDeviceListItem item = record(c.what, L"PC", c.local);
        item.controllerDeviceId = c.controller;
        item.controlledDeviceId = c.controlled;
        page.sections[0].items.push_back(item);
    }
    page.sections[1].group = AllDeviceGroup::kMobile;
    page.sections[1].items = {record("phone", L"Phone")};
    // The model is used without a view, so this test also runs where there is no X server.
    client_ui::all_device::AllDeviceListModel model;
    model.setPage(page, [](auto) { return QStringLiteral("Group"); });
    for (const Case& c : cases) {
        const int row = model.rowOf(QString::fromLatin1(c.what));
        // rowOf() returns -1 for an id it does not know; stopping here keeps rowAt() from being
        // asked for such a row.
        ASSERT_GE(row, 0) << c.what;
        EXPECT_EQ(model.rowAt(row).removable, c.removable) << c.what;
    }
    EXPECT_EQ(model.groupSize(static_cast<int>(AllDeviceGroup::kDesktop)), 4);
    EXPECT_EQ(model.groupSize(static_cast<int>(AllDeviceGroup::kMobile)), 1);
    EXPECT_EQ(model.groupSize(static_cast<int>(AllDeviceGroup::kTv)), 0) << "no such group";
    // The four desktop cases and the phone make 5. The two group headers are rows of the model as
    // well but are not counted here.
    EXPECT_EQ(model.deviceCount(), 5) << "devices, not headers";
    EXPECT_EQ(model.rowOf(QString()), -1) << "a header is no device's row";
}

// A device's row opens its page once: an update of the list keeps that,
// a full rebuild or a cleared list lets it open again.
TEST(AllDevicePage, EachDeviceOpensOnceUntilARebuildOrAClear) {
    const auto pageOf = [](bool rebuild) {
        client_core::all_device::AllDeviceListPage page;
        page.rebuild = rebuild;
        page.sections.resize(1);
        page.sections[0].items = {record("d-1", L"PC"), record("d-2", L"PC")};
        return page;
    };
    const auto title = [](auto) { return QStringLiteral("PC"); };
    client_ui::all_device::AllDeviceListModel model;
    model.setPage(pageOf(true), title);
    // takeFirstClick() answers true once and remembers the device, so the call itself changes the
    // model. The order of the expectations below is part of the test.
    EXPECT_TRUE(model.takeFirstClick(QStringLiteral("d-1")));
    EXPECT_FALSE(model.takeFirstClick(QStringLiteral("d-1"))) << "a second click";
    EXPECT_TRUE(model.takeFirstClick(QStringLiteral("d-2"))) << "each device has its own first click";
    // The page holds the same two devices, but rebuild is false, so the model has to keep its
    // memory of the clicked ones.
    model.setPage(pageOf(false), title);
    EXPECT_FALSE(model.takeFirstClick(QStringLiteral("d-1"))) << "an update";
    model.setPage(pageOf(true), title);
    EXPECT_TRUE(model.takeFirstClick(QStringLiteral("d-1"))) << "a full rebuild";
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.deviceCount(), 0);
    // This page is an update again, which on its own would keep the memory. That d-1 may open
    // shows that clear() dropped it.
    model.setPage(pageOf(false), title);
    EXPECT_TRUE(model.takeFirstClick(QStringLiteral("d-1"))) << "a cleared list";
}

// A closed group that gains rows in an update stays closed: nothing slides
// out and the list keeps its height.
TEST(AllDevicePage, AClosedGroupThatGainsRowsStaysClosed) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const auto pageOf = [](int computers) {
        client_core::all_device::AllDeviceListPage page;
        // With rebuild false the second page is an update, the case in which an open group would
        // slide its new rows out.
        page.rebuild = false;
        page.sections.resize(1);
        for (int i = 0; i < computers; ++i) page.sections[0].items.push_back(record("pc-" + std::to_string(i), L"PC"));
        return page;
    };
    QWidget host;
    host.resize(640, 600);
    AllDeviceListView list(&host);
    list.listModel()->setPage(pageOf(2), [](auto) { return QStringLiteral("Group"); });
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The section's group was left at its default, so its number is taken from the header in row
    // 0.
    const int group = list.listModel()->rowAt(0).group;
    ASSERT_TRUE(list.toggleGroup(group));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !list.isSliding(); }));
    const int closedHeight = list.height();
    // Going from 2 to 4 rows would make an open group 120 pixels higher.
    list.listModel()->setPage(pageOf(4), [](auto) { return QStringLiteral("Group"); });
    EXPECT_FALSE(list.isSliding());
    EXPECT_EQ(list.height(), closedHeight);
}

// Rows are pressed and clicked with the real pointer: a row that opens a
// page shows it is held down, and each device's row reports one click for
// the list's life.
class AllDeviceRowClicks : public ::testing::Test {
protected:
    // Lists one row of each kind: this machine, four devices that open and d-off, which is listed
    // but not connectable. Several rows that open are needed because a row reports its click once
    // and is then used up for later steps.
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
        client_core::all_device::AllDeviceListPage page;
        page.sections.resize(1);
        page.sections[0].items = {record("me", L"Me", true)};
        for (const char* id : {"d-1", "d-2", "d-3", "d-4"}) page.sections[0].items.push_back(record(id, L"PC"));
        auto closed = record("d-off", L"Closed");
        closed.connectable = false;
        page.sections[0].items.push_back(closed);
        host_.resize(640, 600);
        list_ = new AllDeviceListView(&host_);
        // With the list away from the window's corner, a point that was not mapped from the list
        // to the window or the screen would miss its target.
        list_->move(20, 20);
        list_->listModel()->setPage(page, [](auto) { return QStringLiteral("PC"); });
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
        // Qt computes the screen points and the X server moves the pointer to them, so both must
        // agree on where the window stands before a point is used.
        ASSERT_TRUE(kit_test::placedAsTheServerHasIt(host_));
        list_->viewport()->installEventFilter(&presses_);
    }

    // Counts the button presses the list's viewport received.
    struct PressCounter : QObject {
        int count = 0;
        // The filter just watches: returning false lets the list receive the press as usual.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) ++count;
            return false;
        }
    };
    // Presses with the real pointer and waits until the list took it and
    // painted what it changed.
    void pressAndWait() {
        // The count is taken before the press. xdotool is another process, and a higher count is
        // the sign that its event has come through the X server to the list.
        const int before = presses_.count;
        xdotool("mousedown 1");
        ASSERT_TRUE(kit_test::waitUntil([&] { return presses_.count > before; }));
        // The press has been handled by now, but the repaint it asked for may still be queued;
        // this round of events delivers it.
        QApplication::processEvents();
    }

    // Turns the middle of a rectangle given in the viewport's coordinates into the screen position
    // that xdotool expects.
    QPoint onScreen(const QRect& inViewport) const { return list_->viewport()->mapToGlobal(inViewport.center()); }
    QPoint rowPoint(const std::string& id) const { return onScreen(list_->deviceRowRect(QString::fromStdString(id))); }
    QPoint infoPoint(const std::string& id) const {
        return onScreen(list_->infoButtonRect(QString::fromStdString(id)));
    }
    // Runs the tool in a shell and waits for it to end. The window may not have received the
    // events by then, so callers wait for an effect afterwards. The ASSERT records a failure and
    // leaves this helper, not the test that called it.
    static void xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The trailing blank lets actions be joined into one xdotool command, as in moveTo(a) +
    // "mousedown 1 " + moveTo(b) + "mouseup 1". With --sync the tool goes on only after the
    // pointer has moved.
    static std::string moveTo(const QPoint& at) {
        return "mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " ";
    }
    // Waits until the list has taken every event sent so far and run what
    // it posted for later: the pointer parks on the group header, then a
    // zero-delay timer of our own comes after the list's.
    void settle() {
        const QRect header = list_->groupButtonRect(0);
        xdotool(moveTo(list_->viewport()->mapToGlobal(header.center())));
        // Row 0 is the group header. X events arrive in the order they were sent, so a hover there
        // means that the clicks before it have been taken too.
        ASSERT_TRUE(kit_test::waitUntil([&] { return list_->hoveredRow() == 0; }));
        runPostedTimers();
    }
    // Whether a colour read off the screen is the theme's for `tokens`.
    static ::testing::AssertionResult showsTokens(const QColor& shown,
                                                  const std::vector<client::theme::ThemeColorToken>& tokens,
                                                  const QColor& beneath = Qt::white) {
        // Translucent tokens look different over white and over the window's grey, so the caller
        // names the colour beneath. A distance of up to 6 passes, which leaves room for rounding
        // in the blending.
        const QColor wanted = kit_test::shownColour(tokens, beneath);
        if (kit_test::colourDistance(shown, wanted) <= 6) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shows " << shown.name().toStdString() << ", the tokens give "
                                             << wanted.name().toStdString();
    }
    // The colour the X server shows at a point of the screen.
    static QColor screenColour(const QPoint& at) {
        // Reads the screen, not the widget. While a repaint is still on its way this gives the old
        // colour, which is why callers mostly poll it.
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    }

    QWidget host_;
    // Owned by host_, its parent, and null until SetUp has made it.
    AllDeviceListView* list_ = nullptr;
    // Declared after host_ and so destroyed before the window whose events it watches; Qt drops a
    // destroyed event filter from its list by itself.
    PressCounter presses_;
};

// Follows one point of a row through rest, hover, press and release. The resting and hovered
// colours found on the way then serve as references for rows that must not look pressed.
TEST_F(AllDeviceRowClicks, AHeldRowShowsItsPressedBackground) {
    const QRect row = list_->deviceRowRect("d-1");
    // Clear of the name, the tag and the buttons.
    const QPoint plain = list_->viewport()->mapToGlobal(QPoint(row.left() + 490, row.top() + 6));
    using client::theme::ThemeColorToken;
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return bool(showsTokens(screenColour(plain), {ThemeColorToken::kFillSolidWhite})); }))
        << "the list is painted";
    const QColor white = screenColour(plain);
    xdotool(moveTo(rowPoint("d-1")));
    ASSERT_TRUE(kit_test::waitUntil([&] { return screenColour(plain) != white; })) << "hover";
    // The colours are recorded as soon as they change and compared with the theme further down, so
    // a wrong shade is reported with both colours and not as a wait that ran out.
    const QColor hover = screenColour(plain);
    pressAndWait();
    ASSERT_TRUE(list_->isPressed("d-1"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return screenColour(plain) != hover; }));
    const QColor pressed = screenColour(plain);
    EXPECT_TRUE(showsTokens(hover, {ThemeColorToken::kFillBrandLight})) << "hovered: the pale brand fill";
    EXPECT_TRUE(showsTokens(pressed, {ThemeColorToken::kFillBrandLightHover})) << "held down: a step darker";
    // The info button lights up only under the pointer itself.
    const QRect info = list_->infoButtonRect("d-1");
    const QPoint infoEdge = list_->viewport()->mapToGlobal(QPoint(info.left() + 4, info.center().y()));
    // The pointer is on the middle of the row, so the edge of the info button must show the row's
    // pressed fill with nothing of its own on top.
    EXPECT_TRUE(showsTokens(screenColour(infoEdge), {ThemeColorToken::kFillBrandLightHover}));
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        const QPoint corner = host_.mapToGlobal(QPoint(0, 0));
        QGuiApplication::primaryScreen()
            ->grabWindow(0, corner.x(), corner.y(), host_.width(), host_.height())
            .save(QString::fromLocal8Bit(dir) + "/all_device_row_pressed.png");
    }
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return screenColour(plain) == hover; })) << "released: hovered again";

    // Held on the info button, the row keeps its hovered look; a row that
    // opens no page never lights up.
    struct Held {
        const char* id;
        bool onInfo;
        QColor shown;
    };
    // The two rows need different references: d-2 is entered and keeps the hovered fill, d-off
    // stays as white as an untouched row.
    for (const Held& held : {Held{"d-2", true, hover}, Held{"d-off", false, white}}) {
        const QRect other = list_->deviceRowRect(held.id);
        const QPoint otherPlain = list_->viewport()->mapToGlobal(QPoint(other.left() + 490, other.top() + 6));
        xdotool(moveTo(held.onInfo ? infoPoint(held.id) : rowPoint(held.id)));
        pressAndWait();
        EXPECT_FALSE(list_->isPressed(held.id)) << held.id;
        EXPECT_EQ(screenColour(otherPlain), held.shown) << held.id;
        if (held.onInfo) {
            const QRect heldInfo = list_->infoButtonRect(held.id);
            const QPoint edge = list_->viewport()->mapToGlobal(QPoint(heldInfo.left() + 4, heldInfo.center().y()));
            EXPECT_TRUE(showsTokens(screenColour(edge),
                                    {ThemeColorToken::kFillBrandLight, ThemeColorToken::kFillBlackAlpha8}))
                << "the info button's own hover over the hovered row";
        }
        xdotool("mouseup 1");
    }

    // A group header's button: a grey step over the window under the
    // pointer, a lighter one held down.
    const QRect header = list_->groupButtonRect(0);
    const QPoint headerPlain = list_->viewport()->mapToGlobal(QPoint(header.left() + 26, header.top() + 4));
    // Read while the pointer is still on d-off, so the header is at rest. This is the colour over
    // which the header's translucent fills are computed.
    const QColor beneath = screenColour(headerPlain);
    EXPECT_EQ(beneath, host_.palette().color(QPalette::Window)) << "the header paints nothing while not hovered";
    // Polls for the shade. The failure texts below read the pixel once more, so they print the
    // colour that was there when the wait had ended.
    auto headerShows = [&](ThemeColorToken token) {
        return kit_test::waitUntil([&] { return bool(showsTokens(screenColour(headerPlain), {token}, beneath)); });
    };
    // Used here for its side effect: it parks the pointer on the group header, which is the hover
    // the next check looks for.
    settle();
    EXPECT_TRUE(headerShows(ThemeColorToken::kFillBlackAlpha13))
        << showsTokens(screenColour(headerPlain), {ThemeColorToken::kFillBlackAlpha13}, beneath).message();
    pressAndWait();
    EXPECT_TRUE(headerShows(ThemeColorToken::kFillBlackAlpha5))
        << showsTokens(screenColour(headerPlain), {ThemeColorToken::kFillBlackAlpha5}, beneath).message();
    // The button state lives in the X server, not in this window, so it is let go before the next
    // test uses the pointer.
    xdotool("mouseup 1");
}

// The row's look follows the pointer inside the row too: onto its info
// button and back, held down or not, and only the left button holds a row.
TEST_F(AllDeviceRowClicks, TheLookFollowsThePointerWithinARowAndOnlyTheLeftButtonHolds) {
    using client::theme::ThemeColorToken;
    // A point 490 right and 6 down in the row, clear of its name, tag and buttons, so the sample
    // is the row's own fill.
    const auto plainOf = [&](const char* id) {
        const QRect row = list_->deviceRowRect(id);
        return list_->viewport()->mapToGlobal(QPoint(row.left() + 490, row.top() + 6));
    };
    const auto infoEdgeOf = [&](const char* id) {
        const QRect info = list_->infoButtonRect(id);
        return list_->viewport()->mapToGlobal(QPoint(info.left() + 4, info.center().y()));
    };
    // Polls, because the repaint follows the pointer's move with some delay.
    const auto shows = [&](const QPoint& at, const std::vector<ThemeColorToken>& tokens) {
        return kit_test::waitUntil([&] { return bool(showsTokens(screenColour(at), tokens)); });
    };
    const std::vector<ThemeColorToken> hovered{ThemeColorToken::kFillBrandLight};
    const std::vector<ThemeColorToken> held{ThemeColorToken::kFillBrandLightHover};
    // The info button lies inside the row, so its hovered look has two layers: the row's hovered
    // fill and the button's translucent one over it.
    const std::vector<ThemeColorToken> infoHovered{ThemeColorToken::kFillBrandLight, ThemeColorToken::kFillBlackAlpha8};

    // From the row onto its own info button: the button lights up.
    xdotool(moveTo(rowPoint("d-1")));
    EXPECT_TRUE(shows(plainOf("d-1"), hovered));
    xdotool(moveTo(infoPoint("d-1")));
    EXPECT_TRUE(shows(infoEdgeOf("d-1"), infoHovered)) << showsTokens(screenColour(infoEdgeOf("d-1")), infoHovered).message();
    xdotool(moveTo(rowPoint("d-1")));
    EXPECT_TRUE(shows(infoEdgeOf("d-1"), hovered)) << "and goes dark again off it";

    // Held on the row and moved onto its info button: hovered, not held;
    // back on the row: held again.
    xdotool(moveTo(rowPoint("d-3")));
    pressAndWait();
    EXPECT_TRUE(shows(plainOf("d-3"), held));
    xdotool(moveTo(infoPoint("d-3")));
    EXPECT_TRUE(shows(plainOf("d-3"), hovered)) << showsTokens(screenColour(plainOf("d-3")), hovered).message();
    EXPECT_FALSE(list_->isPressed("d-3"));
    xdotool(moveTo(rowPoint("d-3")));
    // No second press was made. Leaving the row for its info button hides the held look but does
    // not end the press.
    EXPECT_TRUE(shows(plainOf("d-3"), held));
    xdotool("mouseup 1");

    // The right button holds nothing.
    xdotool(moveTo(rowPoint("d-4")));
    const int before = presses_.count;
    // In X button 3 is the right one. pressAndWait() presses button 1, so its steps are written
    // out here.
    xdotool("mousedown 3");
    ASSERT_TRUE(kit_test::waitUntil([&] { return presses_.count > before; }));
    QApplication::processEvents();
    EXPECT_FALSE(list_->isPressed("d-4"));
    EXPECT_TRUE(shows(plainOf("d-4"), hovered)) << showsTokens(screenColour(plainOf("d-4")), hovered).message();
    xdotool("mouseup 3");
}

// A group button still busy with its last slide does not look held.
TEST_F(AllDeviceRowClicks, ABusyGroupButtonDoesNotLookHeld) {
    using client::theme::ThemeColorToken;
    const QRect header = list_->groupButtonRect(0);
    // The picture is taken of the host window, so the point is mapped to the host and not to the
    // screen.
    const QPoint plain = list_->viewport()->mapTo(&host_, QPoint(header.left() + 26, header.top() + 4));
    const QColor beneath = host_.palette().color(QPalette::Window);
    // Starts a slide of the group's six rows, which keeps the button busy for 6 x 30 = 180 ms. The
    // press and the grab follow with no wait in between.
    ASSERT_TRUE(list_->toggleGroup(list_->listModel()->rowAt(0).group));
    QTest::mousePress(list_->viewport(), Qt::LeftButton, {}, header.center());
    const QColor shown = host_.grab().toImage().pixelColor(plain);
    EXPECT_TRUE(showsTokens(shown, {ThemeColorToken::kFillBlackAlpha13}, beneath)) << "hovered, not held";
    QTest::mouseRelease(list_->viewport(), Qt::LeftButton, {}, header.center());
}

// The info button's tip shows over the button only.
TEST_F(AllDeviceRowClicks, TheDetailsTipShowsOverTheInfoButtonOnly) {
    // Sends the event that Qt sends after the pointer has rested on a place, which saves that
    // wait. An empty string stands for no visible tip.
    const auto tipAt = [&](const QRect& target) {
        const QPoint at = target.center();
        QHelpEvent help(QEvent::ToolTip, at, list_->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list_->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Taking 200 off the right side moves the centre 100 to the left, so the point stays well away
    // from the info button.
    EXPECT_EQ(tipAt(list_->deviceRowRect("d-1").adjusted(0, 0, -200, 0)), QString());
    EXPECT_EQ(tipAt(list_->groupButtonRect(0)), QString());
    // Asked last on purpose of order: a tip goes away with a delay, so one shown earlier could
    // still be visible in the checks that expect none.
    EXPECT_EQ(tipAt(list_->infoButtonRect("d-1")), ui_text::kComputerDetails);
    QToolTip::hideText();
    EXPECT_TRUE(kit_test::waitUntil([] { return !QToolTip::isVisible(); }));
}

// Plays real pointer gestures and compares the opened pages and info clicks after each. The cases
// share one list and depend on their order: d-1 is used up by the first case, while d-3 and d-4
// see presses that must not count, and d-4 still has its first click left at the end.
TEST_F(AllDeviceRowClicks, EachRowOpensItsPageOnceOnAReleaseOverIt) {
    QSignalSpy clicks(list_, &AllDeviceListView::clicked);
    QSignalSpy infos(list_, &AllDeviceListView::infoClicked);
    struct Case {
        const char* what;
        std::string actions;  // xdotool
        std::vector<QString> opened;
        int infoClicks;
    };
    // The screen points are computed once, when this table is built. That holds as long as no case
    // closes the group or moves the window.
    const Case cases[] = {
        {"a click on a row that opens", moveTo(rowPoint("d-1")) + "click 1", {"d-1"}, 0},
        {"a second click on the same row", moveTo(rowPoint("d-1")) + "click 1", {}, 0},
        {"a double click", moveTo(rowPoint("d-2")) + "click --repeat 2 --delay 40 1", {"d-2"}, 0},
        {"pressed on one row, released on another",
         moveTo(rowPoint("d-3")) + "mousedown 1 " + moveTo(rowPoint("d-4")) + "mouseup 1",
         {},
         0},
        {"released on the row's info button",
         moveTo(rowPoint("d-3")) + "mousedown 1 " + moveTo(infoPoint("d-3")) + "mouseup 1",
         {},
         0},
        {"the info button", moveTo(infoPoint("d-3")) + "click 1", {}, 1},
        {"this machine", moveTo(rowPoint("me")) + "click 1", {}, 0},
        {"a device whose page cannot open", moveTo(rowPoint("d-off")) + "click 1", {}, 0},
        {"the right button", moveTo(rowPoint("d-4")) + "click 3", {}, 0},
        {"another row after all that", moveTo(rowPoint("d-4")) + "click 1", {"d-4"}, 0},
    };
    for (const Case& c : cases) {
        clicks.clear();
        infos.clear();
        xdotool(c.actions);
        // A click that was refused and one that is merely late look the same until the list has
        // run what it posted, so the signals are read after this.
        settle();
        std::vector<QString> opened;
        for (const auto& click : clicks) opened.push_back(click.at(0).toString());
        // The whole list of ids is compared, so a double click that opened d-2 twice would fail
        // too.
        EXPECT_EQ(opened, c.opened) << c.what;
        EXPECT_EQ(infos.count(), c.infoClicks) << c.what;
    }

    // A new full list lets every device be opened again.
    client_core::all_device::AllDeviceListPage page;
    page.rebuild = true;
    page.sections.resize(1);
    page.sections[0].items = {record("d-1", L"PC")};
    list_->listModel()->setPage(page, [](auto) { return QStringLiteral("PC"); });
    clicks.clear();
    // The point is computed anew: in the new list d-1 is the first row, where this machine's row
    // was before.
    xdotool(moveTo(rowPoint("d-1")) + "click 1");
    settle();
    EXPECT_EQ(clicks.count(), 1);
}

// Every control of a signed-in user's page, clicked as the user clicks it,
// reaches the presenter, whose answer is that control's own: a row opens
// the device's page, its info button the details, the add-device card's
// "how to" the guide (whose close button closes it) and the card's close
// button closes the card.
TEST(AllDevicePage, EachControlOfThePageGetsItsOwnAnswer) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    orvo_test::TempDir data("orvo-test-all-device-");
    // Set before the core is created, so what it stores under XDG_DATA_HOME goes to the temporary
    // directory. Locals are destroyed in reverse order, so the variable and the directory outlive
    // the core.
    orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    client_ui::common::testing::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    client_ui::home::testing::TestHomeWindow home;
    client_ui::home::setMainWindowDelegate(&home);
    client_core::all_device::AllDeviceListPage list;
    list.rebuild = true;
    list.sections.resize(1);
    list.sections[0].items = {record("me", L"Me", true), record("d-1", L"Study PC")};
    // A local with a parent: it is declared after home and so destroyed first, which takes it out
    // of the window's children before the window deletes them.
    AllDeviceView page(&home.window);
    page.resize(680, 632);
    page.show();
    page.showUserLayout();
    page.showDeviceList(list);
    AllDeviceListView* rows = page.deviceList();
    auto* card = page.findChild<QWidget*>(QStringLiteral("AddDeviceWidget"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return rows->isVisible() && !rows->deviceRowRect("d-1").isEmpty() && card->isVisible();
    }));
    const auto clickList = [&](const QPoint& at) {
        QTest::mouseMove(rows->viewport(), at);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
    };
    // Null while no message window is open or while the open one holds something else, so it can
    // be polled at any time.
    const auto guideShown = [&]() -> client_ui::all_device::UserHelpGuide* {
        return home.message ? home.message->findChild<client_ui::all_device::UserHelpGuide*>() : nullptr;
    };
    // click acts as the user does, answered is polled for the effect, and navigations is compared
    // afterwards. An empty list there is a check as well: that control must not navigate.
    struct Row {
        const char* control;
        std::function<void()> click;
        std::function<bool()> answered;
        std::vector<std::string> navigations;  // "kind:device"
    } table[] = {
        {"a row",
         [&] { clickList(rows->deviceRowRect("d-1").center()); },
         [&] { return !home.navigations.empty(); },
         {std::to_string(static_cast<int>(client_core::navigation::HomeNavigationKind::DeviceDetail)) + ":d-1"}},
        {"the row's info button",
         [&] { clickList(rows->infoButtonRect("d-1").center()); },
         [&] { return page.detailDialog() != nullptr; },
         {}},
        {"the card's how-to",
         [&] {
             QTest::mouseClick(card->findChild<QPushButton*>("howToAddBtn"), Qt::LeftButton);
             // An ASSERT in a lambda leaves the lambda alone; the loop still runs this row's
             // answered check afterwards.
             ASSERT_TRUE(kit_test::waitUntil([&] { return guideShown() != nullptr; }));
             // Asked again while it shows, the same guide stays.
             const QPointer<client_ui::all_device::UserHelpGuide> first = guideShown();
             page.showAddDeviceGuide();
             EXPECT_EQ(guideShown(), first.data());
         },
         [&] { return bool(guideShown()); },
         {}},
        {"the guide's close button",
         [&] {
             // The loop closes the message window after each row, so this row has to open the
             // guide again before it can close it.
             QTest::mouseClick(card->findChild<QPushButton*>("howToAddBtn"), Qt::LeftButton);
             ASSERT_TRUE(kit_test::waitUntil([&] { return guideShown() && guideShown()->isVisible(); }));
             QTest::mouseClick(guideShown()->findChild<ui_kit::SvgPushButton*>("closeBtn"), Qt::LeftButton);
         },
         [&] { return !home.message; },
         {}},
        {"the card's close button",
         [&] { QTest::mouseClick(card->findChild<ui_kit::SvgPushButton*>("closeBtn"), Qt::LeftButton); },
         [&] { return card->isHidden(); },
         {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.control);
        home.navigations.clear();
        row.click();
        EXPECT_TRUE(kit_test::waitUntil(row.answered));
        // Runs what the click has posted before the navigations are read, so that an unwanted
        // second one is counted too.
        runPostedTimers();
        std::vector<std::string> navigated;
        for (const auto& request : home.navigations) {
            navigated.push_back(std::to_string(static_cast<int>(request.kind)) + ":" + request.deviceId);
        }
        EXPECT_EQ(navigated, row.navigations);
        // The next row must start without a message window; otherwise guideShown() could report
        // the guide of the row before.
        home.closeMessageWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !home.message; }));
    }
    // The delegate is a bare global pointer, so it is reset before home goes out of scope and
    // later tests find null in it.
    client_ui::home::setMainWindowDelegate(nullptr);
}

// The card's text takes one line or, when too long, two; the button and the
// card's end move down with it.
TEST(AllDevicePage, TheAddDeviceCardGrowsWithItsText) {
    client_ui::all_device::AddDeviceWidget card(nullptr);
    kit_test::expectChildGeometries(
        card, {{"titleLabel", {44, 12, 400, 20}}, {"iconLabel", {16, 15, 16, 16}}, {"closeBtn", {562, 6, 32, 32}}});
    auto* text = card.findChild<QWidget*>(QStringLiteral("textLabel"));
    auto* howTo = card.findChild<QWidget*>(QStringLiteral("howToAddBtn"));
    ASSERT_TRUE(text && howTo);
    // How long the text is depends on the interface texts and the font, so the number of 20-pixel
    // lines is taken from the label and the rest of the layout is checked against it.
    const int lines = text->height() / 20;
    ASSERT_TRUE(lines == 1 || lines == 2) << text->height();
    EXPECT_EQ(text->geometry(), QRect(44, 36, 496, 20 * lines));
    // With one line the button runs from 66 to 90 and the card is 100 high; with two it runs from
    // 86 to 110 and the card is 120 high. The gap of 10 above and below the button stays the same.
    EXPECT_EQ(howTo->pos(), QPoint(44, 46 + 20 * lines));
    EXPECT_EQ(howTo->height(), 24);
    EXPECT_EQ(card.size(), QSize(600, 80 + 20 * lines));
    // Equal minimum and maximum sizes keep a surrounding layout from stretching the card.
    EXPECT_EQ(card.minimumSize(), card.maximumSize());
}

// Closing the add-device card is for good: a new list or a new page keeps
// it away.
TEST(AllDevicePage, TheAddDeviceCardStaysClosedOnceClosed) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    orvo_test::TempDir data("orvo-test-all-device-");
    orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    client_ui::common::testing::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    page.sections[0].items = {record("me", L"Me", true), record("pc", L"Study PC")};

    // Held by pointer so that the page can be replaced further down while the core and its
    // preferences live on.
    auto view = std::make_unique<AllDeviceView>(nullptr);
    view->show();
    view->showUserLayout();
    auto* card = view->findChild<QWidget*>(QStringLiteral("AddDeviceWidget"));
    ASSERT_NE(card, nullptr);
    auto* close = card->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
    ASSERT_NE(close, nullptr);
    // isHidden() looks at the widget's own state, while isVisible() also needs its parents to be
    // shown. That makes it fit for checks that do not wait for the window.
    EXPECT_FALSE(card->isHidden()) << "shown while the list loads";
    EXPECT_TRUE(close->isHidden()) << "but not to be closed before the list is there";
    view->showDeviceList(page);
    ASSERT_TRUE(kit_test::waitUntil([&] { return card->isVisible() && close->isVisible(); }));
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        AllDeviceListView* list = view->deviceList();
        list->toggleGroup(0);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !list->isSliding() && !list->isGroupBusy(0); }));
        view->grab().save(QString::fromLocal8Bit(dir) + "/all_device_page_card.png");
        list->toggleGroup(0);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !list->isSliding(); }));
    }
    // Emitting the signal goes past the button's mouse handling, which the test of the page's
    // controls covers with a real click.
    Q_EMIT close->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return card->isHidden(); }));
    // The preference reads true once the card has been closed. It is kept by the core and not by
    // the view, so it outlasts the page that is replaced below.
    EXPECT_TRUE(core.configStore()->globalPreferences().addWindowHelper());
    view->showDeviceList(page);
    EXPECT_TRUE(card->isHidden()) << "a new list";

    // The new page is built before the assignment destroys the old one. card and close point into
    // the old page and must not be used from here on.
    view = std::make_unique<AllDeviceView>(nullptr);
    view->show();
    view->showUserLayout();
    view->showDeviceList(page);
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("AddDeviceWidget"))->isHidden()) << "a new page";
}

// The page turns a spinner until the first list arrives, and draws a line
// under its title only while the list is scrolled away from its top.
TEST(AllDevicePage, ASpinnerUntilTheListAndADividerWhileScrolled) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    AllDeviceView view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showUserLayout();
    EXPECT_TRUE(view.isLoading());
    auto* spinner = view.findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isRunning());
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    // 30 rows at 60 pixels each take 1800 pixels, far more than the page shows, so there is
    // something to scroll.
    for (int i = 0; i < 30; ++i) page.sections[0].items.push_back(record("d" + std::to_string(i), L"PC"));
    view.showDeviceList(page);
    EXPECT_FALSE(view.isLoading());
    EXPECT_FALSE(spinner->isRunning()) << "a hidden spinner stops turning";
    view.showGuestLayout();
    EXPECT_FALSE(view.isLoading()) << "guests wait for nothing";
    view.showUserLayout();
    view.showDeviceList(page);

    auto* area = view.findChild<ui_kit::VerticalScrollArea*>();
    ASSERT_NE(area, nullptr);
    // The lightness of the pixel at (300, 75), on the line where the divider is drawn. Each call
    // grabs the page again.
    const auto lineShade = [&] { return view.grab().toImage().pixelColor(300, 75).lightness(); };
    const int flat = lineShade();
    // One pixel is the smallest step away from the top, and it must already bring the line.
    area->verticalScrollBar()->setValue(1);
    EXPECT_TRUE(view.showsTopDivider());
    EXPECT_LT(lineShade(), flat) << "a line under the title";
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        area->verticalScrollBar()->setValue(200);
        view.grab().save(QString::fromLocal8Bit(dir) + "/all_device_page_scrolled.png");
    }
    area->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(view.showsTopDivider());
    EXPECT_EQ(lineShade(), flat);
}

// An event filter that calls back whenever the watched widget moves. Qt sends the Move event after
// the position has changed, so the callback reads the new pos().
class MoveRecorder : public QObject {
public:
    explicit MoveRecorder(std::function<void()> onMove) : onMove_(std::move(onMove)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) onMove_();
        return false;
    }

private:
    std::function<void()> onMove_;
};

// A page put in place without animation sits at the top at once; an animated
// one starts a slide below it and rises straight up into place.
TEST(ContentBaseView, SlidesUpIntoPlaceOnlyWhenAnimated) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    QWidget host;
    host.resize(700, 800);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* still = new client_ui::home::ContentBaseView(client_ui::home::kDeviceContent, &host);
    // Moved off the origin first; at (0, 0) a showContent() that did not place the page would pass
    // unnoticed.
    still->move(30, 40);
    still->showContent(false);
    EXPECT_EQ(still->pos(), QPoint(0, 0));
    EXPECT_TRUE(still->isVisible());

    auto* sliding = new client_ui::home::ContentBaseView(client_ui::home::kAllDeviceContent, &host);
    EXPECT_EQ(sliding->contentType(), client_ui::home::kAllDeviceContent);
    std::vector<QPoint> seen;
    MoveRecorder recorder([&] { seen.push_back(sliding->pos()); });
    // Installed before showContent(), so the jump to the start of the slide is recorded along with
    // its steps.
    sliding->installEventFilter(&recorder);
    sliding->showContent(true);
    EXPECT_TRUE(sliding->isVisible());
    // Checked before the event loop runs again: the page has to be at the lower end of its slide
    // at once and not first flash in its final place.
    EXPECT_EQ(sliding->pos(), QPoint(0, client_ui::home::ContentBaseView::kSlideOffset));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sliding->pos() == QPoint(0, 0); }));
    // How many steps are seen depends on the machine, so the test asks nothing of their number,
    // just that none of them is off to the side.
    for (const QPoint& point : seen) EXPECT_EQ(point.x(), 0) << "the slide goes straight up";
}

// The guest card is made once: signing out again shows the same card, and a
// user's layout hides it.
TEST(AllDevicePage, TheGuestCardIsMadeOnceAndHidesForAUser) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    int guestViews = 0;
    // Counts the report that a guest card sends. The hook is set before the page is made, so a
    // report sent while the page is being built is counted too.
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](const shared::reporting::testing::ReportCall& call) {
        if (call.name == "new_home_logout") ++guestViews;
    }));
    AllDeviceView view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Looks for all of them, so that a second card would show up in the size.
    const auto guestCards = [&] { return view.findChildren<client_ui::all_device::GuestDefaultWidget*>(); };
    view.showGuestLayout();
    ASSERT_EQ(guestCards().size(), 1);
    EXPECT_TRUE(view.isGuestLayout());
    EXPECT_TRUE(guestCards().front()->isVisible());
    view.showUserLayout();
    EXPECT_FALSE(view.isGuestLayout());
    EXPECT_FALSE(guestCards().front()->isVisible());
    auto* addCard = view.findChild<client_ui::all_device::AddDeviceWidget*>();
    ASSERT_NE(addCard, nullptr);
    ASSERT_TRUE(addCard->isVisible()) << "a user sees the add-device card";
    view.showGuestLayout();
    EXPECT_FALSE(addCard->isVisible()) << "a guest has no devices to add to";
    EXPECT_EQ(guestCards().size(), 1) << "the second sign-out shows the first card again";
    EXPECT_TRUE(guestCards().front()->isVisible());
    // The hook refers to guestViews on this stack, so it is cleared before the test returns.
    shared::reporting::testing::clearReportCallHook();
    // showGuestLayout() ran twice and the count is still 1: showing the same card again sends no
    // second report.
    EXPECT_EQ(guestViews, 1);
}

// Each group of the page's list is headed by its own title: computers,
// phones and tablets, televisions.
TEST(AllDevicePage, EachGroupIsHeadedByItsOwnTitle) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client_core::all_device::AllDeviceGroup;
    using Model = client_ui::all_device::AllDeviceListModel;
    AllDeviceView view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showUserLayout();
    // The groups come as television, computer, phone, so titles handed out by position and not by
    // group would not match.
    const auto page = pageOf({{AllDeviceGroup::kTv, {record("tv", L"TV")}},
                              {AllDeviceGroup::kDesktop, {record("pc", L"PC")}},
                              {AllDeviceGroup::kMobile, {record("phone", L"Phone")}}});
    view.showDeviceList(page);
    auto* list = view.findChild<AllDeviceListView*>();
    ASSERT_NE(list, nullptr);
    const Model* model = list->listModel();
    std::map<int, QString> titles;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!model->data(index, Model::kIsHeaderRole).toBool()) continue;
        // Keyed by group, so the comparison does not depend on the order in which the headers
        // stand in the list.
        titles[model->data(index, Model::kGroupRole).toInt()] = model->data(index, Qt::DisplayRole).toString();
    }
    EXPECT_EQ(titles, (std::map<int, QString>{{static_cast<int>(AllDeviceGroup::kDesktop), ui_text::kPC},
                                              {static_cast<int>(AllDeviceGroup::kMobile), ui_text::kPhoneTablet},
                                              {static_cast<int>(AllDeviceGroup::kTv), ui_text::kTV}}));
}

// The page reports its view, the list's counts and the add-device card's
// clicks, and the details their view, each with its fields in order.
TEST(AllDevicePage, ReportsItsViewsAndCounts) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using shared::reporting::testing::ReportCall;
    std::vector<ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](ReportCall call) { calls.push_back(call); }));
    // std::get throws when a field holds another type than int32_t, so a count that was reported
    // as text fails here too.
    const auto fieldsOf = [](const ReportCall& call) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& field : call.fields.entries()) out.emplace_back(field.name, std::get<int32_t>(field.value));
        return out;
    };
    {
        // The page and the details are destroyed at the end of this scope while the hook is still
        // set, so a report sent from a destructor would appear as an extra name.
        AllDeviceView page(nullptr);
        // Six different numbers, so two fields that were swapped cannot compare equal.
        page.reportDeviceListShown({7, 1, 2, 3, 4, 5});
        page.reportAddDeviceGuideClicked(7);
        page.reportAddDeviceGuideClosed(6);
        DeviceDetailView detail(QStringLiteral("d-1"), QStringLiteral("Peer"), true);
    }
    shared::reporting::testing::clearReportCallHook();
    std::vector<std::string> names;
    for (const ReportCall& call : calls) names.push_back(call.name);
    // Nobody is signed in here: the guest layout shows and reports itself.
    const std::vector<std::string> expected = {"newUI_device_list",
                                               "new_home_logout",
                                               "show_all_device_list_newUI",
                                               "click_page_add_device_guide_newUI",
                                               "click_page_close_add_device_guide_newUI",
                                               "newUI_device_info"};
    // An ASSERT, because the indexes 2 to 4 used below are valid only if all six reports are there
    // in this order.
    ASSERT_EQ(names, expected);
    using Fields = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(fieldsOf(calls[2]), (Fields{{"count_num", 7},
                                          {"content_num", 1},
                                          {"content2_num", 2},
                                          {"content3_num", 3},
                                          {"content4_num", 4},
                                          {"content5_num", 5}}));
    EXPECT_EQ(fieldsOf(calls[3]), (Fields{{"count_num", 7}}));
    EXPECT_EQ(fieldsOf(calls[4]), (Fields{{"count_num", 6}}));
}

// A device's settings entry opens the settings page through the home
// window; its remove entry asks first, in the home window's form box.
TEST(AllDeviceView, TheSettingsEntryNavigatesAndTheRemoveEntryAsksFirst) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::home::testing::TestHomeWindow home;
    client_ui::home::setMainWindowDelegate(&home);
    AllDeviceView page(nullptr);
    page.openSettingsPage({});
    ASSERT_EQ(home.navigations.size(), 1u);
    EXPECT_EQ(home.navigations[0].kind, client_core::navigation::HomeNavigationKind::Settings);

    page.showRemoveConfirm({"d-1", L"Study PC", true});
    ASSERT_TRUE(home.message);
    auto* box = home.message->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->titleLabel()->text(), QString(ui_text::kRemoveDevice));
    EXPECT_EQ(box->okButton()->text(), QString(ui_text::kConfirmDeletion));
    // One entry means that one window was opened, and its value is the frame type that was asked
    // for.
    EXPECT_EQ(home.messageTypes, std::vector<int>{client_ui::all_device::kMessageTypeForm});

    // home stays alive after it is unregistered, so its record can show that the second call did
    // not reach it.
    client_ui::home::setMainWindowDelegate(nullptr);
    page.openSettingsPage({});
    EXPECT_EQ(home.navigations.size(), 1u) << "no home window, nowhere to go";
}

// The details open as the home window's message window, in the kit's modal
// frame, and announce themselves once they exist.
TEST(DeviceDetailDialog, OpensInsideTheHomeWindowAndAnnouncesItselfOnce) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::home::testing::TestHomeWindow home;
    client_ui::home::setMainWindowDelegate(&home);
    AllDeviceView page(nullptr);
    page.showDeviceDetail({"d-1", L"Study PC", true});
    DeviceDetailView* dialog = page.detailDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->window(), &home.window) << "not a window of its own";
    EXPECT_NE(qobject_cast<ui_kit::ModalBoxFrame*>(dialog->parent()), nullptr);
    EXPECT_TRUE(dialog->scene()->isLoading());
    EXPECT_TRUE(dialog->removeButton()->isHidden()) << "removing waits for the details";
    // Meanwhile a 36-pixel spinner turns in the middle of the empty scene.
    auto* spinner = dialog->scene()->findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    // Centred in the scene: half of what remains of the width and the height after the spinner's
    // 36 pixels.
    EXPECT_EQ(spinner->geometry(), QRect((DeviceDetailScene::kWidth - 36) / 2, (DeviceDetailScene::kHeight - 36) / 2, 36, 36));
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_TRUE(dialog->scene()->findChild<QWidget*>(QStringLiteral("titleWidget"))->isHidden());
    EXPECT_TRUE(dialog->scene()->findChild<client_ui::all_device::SystemInfoScene*>()->isHidden());
    // A 48-pixel header with its 24-pixel title, the scene, an 80-pixel footer.
    EXPECT_EQ(dialog->size(), QSize(640, 48 + DeviceDetailScene::kHeight + 80));
    // The remove button's place is relative to its parent, the footer: 470 + 146 = 616 leaves 24
    // of the 640 to its right, and 24 + 32 = 56 leaves 24 of the 80 below it.
    kit_test::expectChildGeometries(*dialog, {{"titleLabel", {24, 0, 448, 36}}, {"removeBtn", {470, 24, 146, 32}}});
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("titleLabel"))->font().pixelSize(), 24);
    EXPECT_EQ(dialog->removeButton()->parentWidget()->geometry(), QRect(0, 48 + DeviceDetailScene::kHeight, 640, 80));
    EXPECT_EQ(dialog->scrollArea()->geometry(), QRect(0, 48, 640, DeviceDetailScene::kHeight));
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        home.window.grab().save(QString::fromLocal8Bit(dir) + "/device_detail_loading.png");
    }

    // A new message window replaces the details.
    page.showDeviceDetail({"d-2", L"Other", false});
    // The old dialog may already be deleted, so its pointer is compared here but not followed.
    ASSERT_TRUE(kit_test::waitUntil([&] { return page.detailDialog() && page.detailDialog() != dialog; }));
    EXPECT_EQ(page.detailDialog()->deviceId(), QStringLiteral("d-2"));
    home.closeMessageWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return page.detailDialog() == nullptr; }));
    client_ui::home::setMainWindowDelegate(nullptr);

    DeviceDetailView shown(QStringLiteral("d-1"), QStringLiteral("Peer"), true);
    QSignalSpy announced(&shown, &DeviceDetailView::sigDetailShown);
    EXPECT_EQ(announced.count(), 0) << "not before construction returned";
    ASSERT_TRUE(kit_test::waitUntil([&] { return announced.count() == 1; }));
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("d-1"));
    // One more round of posted work, so that a second announcement would have arrived before the
    // count is read again.
    runPostedTimers();
    EXPECT_EQ(announced.count(), 1);
    bool early = false;
    {
        // Leaves its scope with the announcement still due, since the event loop does not run in
        // between. The slot must then not be called.
        DeviceDetailView gone(QStringLiteral("d-1"), QStringLiteral("Peer"), true);
        QObject::connect(&gone, &DeviceDetailView::sigDetailShown, [&] { early = true; });
    }
    runPostedTimers();
    EXPECT_FALSE(early) << "a dialog gone before its turn announces nothing";
}

// Backend rows show as text; only this device's record fills the dialog;
// the remove button shows with the details, enabled only when the device
// may be removed; a long name is cut but renaming starts from all of it.
TEST(DeviceDetailDialog, ShowsTheRecordOfItsDeviceAsPlainText) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // 206 characters, wider than the name's place and longer than the rename box accepts, so both
    // limits show below.
    const QString longName = QStringLiteral("Study ") + QString(200, QLatin1Char('W'));
    client_ui::home::testing::TestHomeWindow home;
    client_ui::home::setMainWindowDelegate(&home);
    AllDeviceView page(nullptr);
    page.showDeviceDetail({"d-1", longName.toStdWString(), false});
    DeviceDetailView* dialog = page.detailDialog();
    ASSERT_NE(dialog, nullptr);
    // A record carries the id of its device. One for another device may arrive while this dialog
    // is open and must leave it loading.
    page.showDetailSystemInfo({"d-other", L"Other", {{L"OS", L"Windows"}}});
    EXPECT_TRUE(dialog->scene()->isLoading()) << "another device's record";
    page.showDetailSystemInfo(
        {"d-1", longName.toStdWString(), {{L"系统", L"<img src=/etc/passwd><b>Linux</b>"}, {L"", L""}}});
    EXPECT_FALSE(dialog->scene()->isLoading());
    for (auto* spinner : dialog->scene()->findChildren<ui_kit::SpinIconWidget*>()) {
        EXPECT_FALSE(spinner->isVisible()) << "the spinner goes with the details";
        EXPECT_FALSE(spinner->isRunning());
    }
    EXPECT_FALSE(dialog->scene()->findChild<QWidget*>(QStringLiteral("titleWidget"))->isHidden());
    EXPECT_FALSE(dialog->scene()->findChild<client_ui::all_device::SystemInfoScene*>()->isHidden());
    // The name card on top, the system card 12 below it and the scene's end
    // 4 below that; the card holds its rows from 2 down, each its tallest
    // column and 16 above and below.
    DeviceDetailScene* scene = dialog->scene();
    // The name's place ends at 140 + 436 = 576 and the rename button at 446 + 130 = 576, both 16
    // short of the card's width of 592.
    kit_test::expectChildGeometries(*scene, {{"titleWidget", {24, 0, 592, 112}},
                                             {"titleLabel", {16, 18, 140, 20}},
                                             {"deviceNameLabel", {140, 18, 436, 20}},
                                             {"line2", {0, 56, 592, 1}},
                                             {"renameBtn", {446, 68, 130, 32}}});
    // Rename is a side action of the card: the secondary look, not the primary one.
    auto* rename = scene->findChild<ui_kit::TextPushButton*>(QStringLiteral("renameBtn"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->buttonType(), ui_kit::TextPushButton::kSecondary);
    {
        // Its request leaves once the click has been handled.
        DeviceDetailScene lone(nullptr);
        lone.setDetailInfo(QStringLiteral("Peer"), {});
        // A scene of its own, outside the page, has no presenter that could answer the request, so
        // the signal is counted undisturbed.
        QSignalSpy asked(&lone, &DeviceDetailScene::sigRenameDevice);
        lone.findChild<QPushButton*>(QStringLiteral("renameBtn"))->click();
        EXPECT_EQ(asked.count(), 0);
        EXPECT_TRUE(kit_test::waitUntil([&] { return asked.count() == 1; }));
    }
    auto* card = scene->findChild<client_ui::all_device::SystemInfoScene*>();
    ASSERT_NE(card, nullptr);
    // The name card's height of 112 and the gap of 12 give 124.
    EXPECT_EQ(card->pos(), QPoint(24, 124));
    EXPECT_EQ(scene->height(), 124 + card->height() + 4);
    // rowsEnd is where the next row has to begin. It starts at 2, and a row whose tallest column
    // is 20 high moves it by 20 + 32 to 54. The walk relies on findChildren() returning the rows
    // in the order they were added.
    int rowsEnd = 2;
    for (auto* row : card->findChildren<client_ui::all_device::SystemItemWidget*>()) {
        EXPECT_EQ(row->geometry().topLeft(), QPoint(0, rowsEnd));
        int tallest = 0;
        for (auto* column : row->findChildren<QLabel*>()) tallest = std::max(tallest, column->height());
        EXPECT_EQ(row->height(), tallest + 32);
        // The label's column 104 wide inside the row's 16, the value's 436
        // wide 20 to its right; both plain 14-pixel text.
        row->layout()->activate();
        const QList<QLabel*> columns = row->findChildren<QLabel*>();
        ASSERT_EQ(columns.size(), 2);
        EXPECT_EQ(columns[0]->geometry().topLeft(), QPoint(16, 16));
        EXPECT_EQ(columns[0]->width(), 104);
        // 16 + 104 + 20 = 140, and 140 + 436 = 576 leaves the same 16 at the right end of the 592.
        EXPECT_EQ(columns[1]->geometry().topLeft(), QPoint(140, 16));
        EXPECT_EQ(columns[1]->width(), 436);
        for (const QLabel* column : columns) {
            EXPECT_EQ(column->textFormat(), Qt::PlainText);
            EXPECT_EQ(column->font().pixelSize(), 14);
        }
        rowsEnd += row->height();
    }
    EXPECT_EQ(card->size(), QSize(592, rowsEnd));
    const QStringList rows = dialog->scene()->shownRows();
    EXPECT_TRUE(rows.contains(QStringLiteral("<img src=/etc/passwd><b>Linux</b>")));
    EXPECT_TRUE(rows.contains(QStringLiteral(" "))) << "an empty label or value keeps its row";
    EXPECT_TRUE(dialog->scene()->shownName().endsWith(QChar(0x2026)));
    EXPECT_EQ(dialog->scene()->shownName(),
              client_ui::common::elideTextForFont(longName, 430, 14, Qt::ElideRight, QFont::Normal))
        << "cut to 430 pixels";
    EXPECT_EQ(scene->findChild<QLabel*>(QStringLiteral("deviceNameLabel"))->textFormat(), Qt::PlainText);
    // The cut name's tip holds the whole name; a name shown whole has none.
    const auto nameTip = [&] {
        return dialog->scene()->findChild<QLabel*>(QStringLiteral("deviceNameLabel"))->toolTip();
    };
    // A tool tip draws text that looks like markup as rich text. The name is therefore expected in
    // its escaped form, which also keeps it on one line.
    EXPECT_EQ(nameTip(), Qt::convertFromPlainText(longName, Qt::WhiteSpaceNoWrap));
    EXPECT_TRUE(dialog->removeButton()->isVisible());
    EXPECT_FALSE(dialog->removeButton()->isEnabled());
    // The last value says whether the device may be removed. It was false when the dialog opened,
    // and this update turns it on without opening the dialog again.
    page.updateDetailDevice({"d-1", L"Renamed", true});
    EXPECT_TRUE(dialog->removeButton()->isEnabled());
    EXPECT_EQ(dialog->scene()->shownName(), QStringLiteral("Renamed"));
    EXPECT_TRUE(nameTip().isEmpty());
    // This update carries false, so the button would be disabled if the update were applied
    // without a look at its device id.
    page.updateDetailDevice({"d-other", L"Other", false});
    EXPECT_TRUE(dialog->removeButton()->isEnabled()) << "another device's update";

    page.showDetailRenamePrompt({"d-1", longName.toStdWString(), false});
    auto* frame = qobject_cast<ui_kit::ModalBoxFrame*>(dialog->parent());
    ASSERT_NE(frame, nullptr);
    ui_kit::InputMessageBox* box = nullptr;
    // The assignment inside the predicate keeps the box that the last poll found for the checks
    // after it.
    ASSERT_TRUE(kit_test::waitUntil([&] { return (box = frame->findChild<ui_kit::InputMessageBox*>()); }));
    // The field takes the front part of the full name, up to kMaxNameLength characters, with no
    // ellipsis in it that could be saved as part of the new name.
    EXPECT_EQ(box->lineEdit()->text(), longName.left(DeviceDetailView::kMaxNameLength)) << "not the cut text";
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        home.window.grab().save(QString::fromLocal8Bit(dir) + "/device_detail_rename.png");
    }
    page.closeDetailPrompt();
    // A closed box goes some time after the call, so its end is waited for. Otherwise a later
    // search could find the box of an earlier step.
    ASSERT_TRUE(kit_test::waitUntil([&] { return frame->findChild<ui_kit::InputMessageBox*>() == nullptr; }));
    page.showDetailError();
    ASSERT_TRUE(kit_test::waitUntil([&] { return frame->findChild<ui_kit::ErrorMessageBox*>() != nullptr; }));
    EXPECT_TRUE(page.detailDialog()) << "a failure keeps the details open";
    // A refusal the dialog decides itself shows the same error once its prompt is gone.
    page.closeDetailPrompt();
    ASSERT_TRUE(kit_test::waitUntil([&] { return frame->findChild<ui_kit::ErrorMessageBox*>() == nullptr; }));
    page.showDetailErrorLater();
    ASSERT_TRUE(kit_test::waitUntil([&] { return frame->findChild<ui_kit::ErrorMessageBox*>() != nullptr; }));
    page.closeDetailPrompt();
    page.showDetailRenamed({"d-1", L"Den", true});
    EXPECT_EQ(dialog->scene()->shownName(), QStringLiteral("Den")) << "the new name";
    page.closeDeviceDetail();
    ASSERT_TRUE(kit_test::waitUntil([&] { return page.detailDialog() == nullptr; }));
    client_ui::home::setMainWindowDelegate(nullptr);
}

// The pages' boxes open in the home window's message window with the frame
// type they ask for and an 80-pixel footer under their line; with no home
// window a box is let go.
TEST(HomeMessageWindow, BoxesOpenWithTheirFrameTypeAndAnEightyPixelFooter) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    namespace ad = client_ui::all_device;
    client_ui::home::testing::TestHomeWindow home;
    client_ui::home::setMainWindowDelegate(&home);
    // How far above the box's bottom its white body ends.
    const auto footerSpan = [&] {
        // No message window, or one without a content box, gives -1, a value that cannot pass for
        // a height.
        auto* content = home.message ? home.message->findChild<ui_kit::CommonContentBox*>() : nullptr;
        if (content == nullptr) return -1;
        const QImage image = content->grab().toImage();
        // The grabbed picture counts device pixels, while the loop counts widget pixels; the ratio
        // converts between them on a scaled display.
        const qreal ratio = image.devicePixelRatio();
        const auto at = [&](int y) { return image.pixelColor(qRound(60 * ratio), qRound(y * ratio)); };
        // (60, 60) lies inside the frame's margin of 40, on the white body. The search goes down
        // from there until the colour changes, which is at the line above the footer.
        const QColor body = at(60);
        int y = 60;
        while (y < content->height() && at(y) == body) ++y;
        return content->height() - y;
    };
    auto* plain = new ui_kit::ErrorMessageBox(nullptr);
    ASSERT_EQ(ad::showBoxInMessageWindow(plain, 80, 3), home.message);
    const int span = footerSpan();
    // 40 + 80 + 1 = 121 pixels from the first row of the line to the bottom of the content box.
    // The two other boxes are compared with this same span.
    EXPECT_EQ(span, 40 + 80 + 1) << "the frame's margin, the footer and the upper half of its line";
    ASSERT_NE(ad::showErrorBoxWithText(QStringLiteral("Gone"), QStringLiteral("<b>Why</b>"), 2), nullptr);
    auto* texted = home.message->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(texted, nullptr);
    EXPECT_EQ(texted->titleLabel()->text(), QStringLiteral("Gone"));
    EXPECT_EQ(footerSpan(), span);
    ASSERT_NE(ad::showErrorBox(), nullptr);
    EXPECT_EQ(footerSpan(), span);
    // The types 3 and 2 differ from the form type 1, so the record shows that a given type is
    // passed on, while showErrorBox() chooses the form type itself.
    EXPECT_EQ(home.messageTypes, (std::vector<int>{3, 2, ad::kMessageTypeForm}));

    client_ui::home::setMainWindowDelegate(nullptr);
    // A QPointer becomes null when its object is deleted, which makes the deletion visible. It is
    // a deleteLater(), so the event loop has to run before that happens.
    QPointer<ui_kit::ErrorMessageBox> orphan = new ui_kit::ErrorMessageBox(nullptr);
    EXPECT_EQ(ad::showBoxInMessageWindow(orphan, 80, 3), nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return orphan.isNull(); })) << "nobody keeps the box";
}

// A row's info button opens the details through the presenter, and the
// details' remove button asks, through the presenter, for a confirmation.
TEST(DeviceDetailDialog, TheInfoAndRemoveButtonsGoThroughThePresenter) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::home::testing::TestHomeWindow home;
    client_ui::home::setMainWindowDelegate(&home);
    AllDeviceView page(nullptr);
    client_core::all_device::AllDeviceListPage list;
    list.rebuild = true;
    list.sections.resize(1);
    list.sections[0].items = {record("me", L"Me", true), record("d-1", L"Study PC")};
    page.resize(680, 632);
    page.show();
    page.showDeviceList(list);
    AllDeviceListView* rows = page.deviceList();
    ASSERT_TRUE(kit_test::waitUntil([&] { return rows->isVisible() && !rows->deviceRowRect("d-1").isEmpty(); }));
    const QPoint info = rows->infoButtonRect("d-1").center();
    QTest::mouseMove(rows->viewport(), info);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, info);
    DeviceDetailView* dialog = nullptr;
    // detailDialog() may be null at first; the predicate stores it at each poll, and the wait ends
    // with the visible dialog in the variable.
    ASSERT_TRUE(kit_test::waitUntil([&] { return (dialog = page.detailDialog()) && dialog->isVisible(); }));
    EXPECT_EQ(dialog->deviceId(), QStringLiteral("d-1"));

    // The remove button appears with the record and is enabled by the device's update, so both are
    // supplied before it is clicked.
    page.showDetailSystemInfo({"d-1", L"Study PC", {{L"OS", L"Linux"}}});
    page.updateDetailDevice({"d-1", L"Study PC", true});
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog->removeButton()->isVisible(); }));
    ASSERT_TRUE(dialog->removeButton()->isEnabled());
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    // Boxes that belong to the details open in the same modal frame, the dialog's parent, so the
    // confirmation is looked for there.
    auto* frame = qobject_cast<ui_kit::ModalBoxFrame*>(dialog->parent());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        // Other command boxes in the frame are passed over by their button text. The expectations
        // run in the one poll that finds the right box, because it then returns true.
        for (auto* box : frame->findChildren<ui_kit::CommandMessageBox*>()) {
            if (box->okButton()->text() != ui_text::kConfirmDeletion) continue;
            EXPECT_EQ(box->titleLabel()->text(), ui_text::kRemoveDevice);
            EXPECT_TRUE(box->contentLabel()->text().contains(ui_text::kAfterDeletionTheDeviceWillBeUnbound))
                << box->contentLabel()->text().toStdString();
            EXPECT_EQ(box->contentLabel()->width(), 400);
            return true;
        }
        return false;
    })) << "the removal is confirmed first";
    page.closeDeviceDetail();
    client_ui::home::setMainWindowDelegate(nullptr);
}

// Every control of the details and of the boxes they open, clicked or typed
// as the user does: each sends the one request it stands for, and the
// boxes' Cancel sends none and closes the box.
TEST(DeviceDetailDialog, EachControlSendsItsOwnRequestAndCancelNone) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_ui::home::testing::TestHomeWindow home;
    client_ui::home::setMainWindowDelegate(&home);
    AllDeviceView page(nullptr);
    page.showDeviceDetail({"d-1", L"Study PC", true});
    DeviceDetailView* dialog = page.detailDialog();
    ASSERT_NE(dialog, nullptr);
    page.showDetailSystemInfo({"d-1", L"Study PC", {{L"OS", L"Linux"}}});
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog->removeButton()->isVisible(); }));
    auto* frame = qobject_cast<ui_kit::ModalBoxFrame*>(dialog->parent());
    ASSERT_NE(frame, nullptr);

    // Requests are written down in one list in the order they arrive: a question mark for a button
    // that asks, and an exclamation mark or the new name for a confirmed one. One comparison then
    // checks kind, number and order.
    std::vector<std::string> sent;
    QObject::connect(dialog, &DeviceDetailView::sigRenameDeviceRequested, [&] { sent.push_back("rename?"); });
    QObject::connect(dialog, &DeviceDetailView::sigRemoveDeviceRequested, [&] { sent.push_back("remove?"); });
    QObject::connect(dialog, &DeviceDetailView::sigRenameDeviceConfirmed,
                     [&](const QString& name) { sent.push_back("rename:" + name.toStdString()); });
    QObject::connect(dialog, &DeviceDetailView::sigRemoveDeviceConfirmed, [&] { sent.push_back("remove!"); });
    // isVisible() leaves out a box that has been closed but not yet deleted.
    const auto removeBox = [&]() -> ui_kit::CommandMessageBox* {
        for (auto* box : frame->findChildren<ui_kit::CommandMessageBox*>()) {
            if (box->isVisible() && box->okButton()->text() == ui_text::kConfirmDeletion) return box;
        }
        return nullptr;
    };
    const auto renameBox = [&]() -> ui_kit::InputMessageBox* {
        for (auto* box : frame->findChildren<ui_kit::InputMessageBox*>()) {
            if (box->isVisible()) return box;
        }
        return nullptr;
    };
    // The field starts with the current name, so it is emptied first; the keys then go to the
    // inner line edit as typed text.
    const auto typeName = [&](const QString& name) {
        QLineEdit* edit = renameBox()->lineEdit()->edit();
        edit->clear();
        QTest::keyClicks(edit, name);
    };
    // A row that acts in a box opens it by calling the dialog directly. The button's own request
    // is then not sent, and expected holds what the box sends and nothing else.
    struct Row {
        const char* control;
        std::function<void()> open;  // shows the box the row acts in, if any
        std::function<void()> act;
        std::vector<std::string> expected;
        std::function<bool()> answered = nullptr;  // the presenter's answer, shown
    } rows[] = {
        {"remove button", nullptr, [&] { QTest::mouseClick(dialog->removeButton(), Qt::LeftButton); }, {"remove?"}},
        {"rename button", nullptr,
         [&] {
             QTest::mouseClick(dialog->scene()->findChild<QPushButton*>(QStringLiteral("renameBtn")), Qt::LeftButton);
         },
         {"rename?"}},
        {"remove box: Confirm", [&] { dialog->showRemoveConfirm(); },
         [&] { QTest::mouseClick(removeBox()->okButton(), Qt::LeftButton); }, {"remove!"}},
        {"remove box: Cancel", [&] { dialog->showRemoveConfirm(); },
         [&] { QTest::mouseClick(removeBox()->cancelButton(), Qt::LeftButton); }, {},
         [&] { return !removeBox(); }},
        {"rename box: Save", [&] { dialog->showRenameInput(QStringLiteral("Study PC")); },
         [&] {
             typeName(QStringLiteral("Den"));
             QTest::mouseClick(renameBox()->okButton(), Qt::LeftButton);
         },
         {"rename:Den"}},
        {"rename box: Return", [&] { dialog->showRenameInput(QStringLiteral("Study PC")); },
         [&] {
             typeName(QStringLiteral("Hall"));
             QTest::keyClick(renameBox()->lineEdit()->edit(), Qt::Key_Return);
         },
         {"rename:Hall"}},
        {"rename box: Cancel", [&] { dialog->showRenameInput(QStringLiteral("Study PC")); },
         [&] { QTest::mouseClick(renameBox()->cancelButton(), Qt::LeftButton); }, {},
         [&] { return !renameBox(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        sent.clear();
        if (row.open) {
            row.open();
            ASSERT_TRUE(kit_test::waitUntil([&] { return removeBox() || renameBox(); }));
        }
        row.act();
        runPostedTimers();
        // Where nothing is expected this is true at once, so the rounds of posted work before and
        // after it are what shows that Cancel stays silent. The second round also catches a
        // request too many.
        EXPECT_TRUE(kit_test::waitUntil([&] { return sent.size() >= row.expected.size(); }));
        runPostedTimers();
        EXPECT_EQ(sent, row.expected);
        if (row.answered) { EXPECT_TRUE(kit_test::waitUntil(row.answered)) << "the box the row leads to"; }
        // A button that asks makes the presenter open its box as well. Closing whatever is open
        // lets the next row start from the bare details.
        ui_kit::closeBoxInModalFrame(dialog);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !removeBox() && !renameBox(); }));
        ASSERT_TRUE(page.detailDialog()) << "the details stay open";
    }
    page.closeDeviceDetail();
    client_ui::home::setMainWindowDelegate(nullptr);
}

// A divider marks each edge of the scroll area behind which content is
// hidden; content that fits shows none.
TEST(DeviceDetailDialog, DividersMarkTheEdgesWithHiddenContent) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // Builds as many label and value pairs as asked for; 2 fit into the scroll area and 30 do not.
    const auto rowsOf = [](int count) {
        client_ui::all_device::DetailRows rows;
        for (int i = 0; i < count; ++i) rows.emplace_back(QStringLiteral("Row %1").arg(i), QStringLiteral("Value"));
        return rows;
    };
    struct Case {
        const char* what;
        int rows;
        int scrollTo;  // -1 the end
        bool top;
        bool bottom;
    };
    const Case cases[] = {
        {"fits, at the top", 2, 0, false, false},           {"overflows, at the top", 30, 0, false, true},
        {"overflows, in the middle", 30, 100, true, true},  {"overflows, at the end", 30, -1, true, false},
        {"overflows, back at the top", 30, 0, false, true},
    };
    // Both dialogs live through all the cases, so the tall one keeps its scroll position from case
    // to case and the last case really has to come back from the end.
    DeviceDetailView small(QStringLiteral("d-1"), QStringLiteral("Peer"), true);
    small.setDetailInfo(QStringLiteral("d-1"), QStringLiteral("Peer"), rowsOf(2));
    DeviceDetailView tall(QStringLiteral("d-1"), QStringLiteral("Peer"), true);
    tall.setDetailInfo(QStringLiteral("d-1"), QStringLiteral("Peer"), rowsOf(30));
    for (const Case& c : cases) {
        DeviceDetailView& dialog = c.rows == 2 ? small : tall;
        dialog.show();
        QScrollBar* bar = dialog.scrollArea()->verticalScrollBar();
        // -1 stands for the bar's maximum, which depends on how high the rows turned out.
        bar->setValue(c.scrollTo < 0 ? bar->maximum() : c.scrollTo);
        EXPECT_EQ(dialog.showsTopLine(), c.top) << c.what;
        EXPECT_EQ(dialog.showsBottomLine(), c.bottom) << c.what;
        // The lines as painted just outside the scroll area's edges: darker
        // than the background beyond them.
        const QImage shot = dialog.grab().toImage();
        // top is the area's first row and bottom the first one below it, so with the area at 48
        // the upper line is looked for in row 47 and compared with row 46. Column 320 is the
        // middle of the dialog.
        const int top = dialog.scrollArea()->geometry().top();
        const int bottom = top + dialog.scrollArea()->height();
        const auto shade = [&](int y) { return shot.pixelColor(320, y).lightness(); };
        // Two truth values are compared, so a line painted where none belongs fails just as an
        // absent one does.
        EXPECT_EQ(shade(top - 1) < shade(top - 2), c.top) << c.what;
        EXPECT_EQ(shade(bottom) < shade(bottom + 1), c.bottom) << c.what;
    }
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        tall.scrollArea()->verticalScrollBar()->setValue(100);
        tall.grab().save(QString::fromLocal8Bit(dir) + "/device_detail_dividers.png");
    }
}

}  // namespace
