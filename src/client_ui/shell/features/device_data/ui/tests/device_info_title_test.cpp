// The device page's head line: the status pill, the name after it (elided to
// the room left) and the more button right behind the name.
#include <gtest/gtest.h>

#include <algorithm>

#include <QSignalSpy>
#include <QSvgWidget>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/device_info_title.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace {

using client_ui::device_data::DeviceInfoTitle;
using client_ui::device_data::kTitleStatusOffline;

TEST(DeviceInfoTitle, LaysOutPillNameAndMoreButton) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceInfoTitle title(nullptr);
    title.setDevice(QStringLiteral("d1"), QStringLiteral("Home"), 1);
    EXPECT_EQ(title.deviceId(), QStringLiteral("d1"));
    EXPECT_EQ(title.deviceName(), QStringLiteral("Home"));
    EXPECT_EQ(title.status(), 1);
    EXPECT_EQ(title.size(), QSize(680, 76));

    auto* pill = title.statusIcon();
    EXPECT_EQ(pill->pos(), QPoint(40, 26));
    EXPECT_EQ(pill->height(), 24);
    EXPECT_EQ(pill->text(), ui_text::kOnline);
    auto* dot = pill->findChild<QSvgWidget*>();
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->isHidden());
    EXPECT_EQ(dot->size(), QSize(8, 8));
    auto* pillText = pill->findChild<ui_kit::SingleLineOpticallyAlignedLabel*>();
    ASSERT_NE(pillText, nullptr);
    // With a text 40 px wide the pill is 8 + 8 + 4 + 40 + 8 = 68 px.
    EXPECT_EQ(pill->width(), 8 + 8 + 4 + pillText->sizeHint().width() + 8) << "margins 8, dot 8, spacing 4";

    // The last pixel of the pill, not the one after it: a pill at 40 that is 68 wide ends at 107.
    // The name then starts at 116, which leaves 8 free pixels between them.
    const int right = pill->x() + pill->width() - 1;
    auto* name = title.nameLabel();
    // Measured in the label's own font, so the expected place holds whatever font the machine
    // provides.
    const int advance = QFontMetrics(name->font()).horizontalAdvance(QStringLiteral("Home"));
    EXPECT_EQ(name->geometry(), QRect(right + 9, 20, advance, 36));
    EXPECT_EQ(name->text(), QStringLiteral("Home"));
    EXPECT_EQ(title.moreButton()->geometry(), QRect(right + advance + 13, 22, 32, 32));

    // A name too long for the line is cut to the room left of the button.
    const QString longName(200, QLatin1Char('W'));
    title.setNameAndStatus(longName, 1);
    // 679 is the last pixel of the 680 px title. With the pill ending at 107 the name gets 679 -
    // 107 - 84 = 488 px, from 116 to 603; the button follows from 608 to 639, and 40 px stay free
    // at the right.
    const int available = 679 - right - 84;
    EXPECT_EQ(name->width(), available);
    EXPECT_EQ(name->text(), QFontMetrics(name->font()).elidedText(longName, Qt::ElideRight, available));
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_EQ(title.moreButton()->x(), right + available + 13);

    // A title too narrow for any of the name keeps the button right behind
    // the pill; the room left counts to the last pixel.
    title.show();
    // The width right + 85 + room turns the sum above into exactly `room`: the last pixel is right
    // + 84 + room, and taking off right and 84 leaves room. A negative room has to count as 0.
    for (const int room : {-35, 0, 1, 2}) {
        SCOPED_TRACE(room);
        // Qt holds back the resize event of a hidden widget until it is shown, so the title is
        // visible before its width changes.
        title.setFixedWidth(right + 85 + room);
        const int shown = std::max(room, 0);
        EXPECT_EQ(name->width(), shown);
        EXPECT_EQ(title.moreButton()->x(), right + shown + 13);
    }
}

TEST(DeviceInfoTitle, AnOfflineDeviceShowsNoDot) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceInfoTitle title(nullptr);
    auto* dot = title.statusIcon()->findChild<QSvgWidget*>();
    ASSERT_NE(dot, nullptr);
    // The title is not shown in this test, so isVisible() would be false for the dot in any state;
    // isHidden() tells whether the dot itself was hidden.
    EXPECT_FALSE(dot->isHidden()) << "the pill starts online";
    auto* pillText = title.statusIcon()->findChild<ui_kit::SingleLineOpticallyAlignedLabel*>();
    ASSERT_NE(pillText, nullptr);
    // The pill has a label of the same type, so the name is found by its object name.
    auto* name = title.findChild<ui_kit::SingleLineOpticallyAlignedLabel*>(QStringLiteral("textLabel"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->fontWeight(), 700) << "bold from the start";
    EXPECT_EQ(name->textPixelSize(), 24);
    // Online: white 12 px on the dark pill, the name dark, 24 px bold.
    title.setNameAndStatus(QStringLiteral("Home"), 1);
    EXPECT_EQ(pillText->textColor(), client::theme::kTextInversePrimary);
    EXPECT_EQ(pillText->textPixelSize(), 12);
    EXPECT_EQ(pillText->fontWeight(), 400);
    EXPECT_EQ(name->textColor(), client::theme::kTextBlackAlpha230);
    EXPECT_EQ(name->textPixelSize(), 24);
    EXPECT_EQ(name->fontWeight(), 700);
    title.setNameAndStatus(QStringLiteral("Home"), kTitleStatusOffline);
    EXPECT_TRUE(dot->isHidden());
    EXPECT_EQ(title.statusIcon()->text(), ui_text::kOffline);
    EXPECT_EQ(title.statusIcon()->status(), kTitleStatusOffline);
    // Offline: both texts paler.
    EXPECT_EQ(pillText->textColor(), client::theme::kTextBlackAlpha115);
    EXPECT_EQ(name->textColor(), client::theme::kTextBlackAlpha154);
    EXPECT_EQ(name->textPixelSize(), 24);
    // The dot's 8 px and the spacing of 4 go: a text that made a pill of 68 px online makes one of
    // 56.
    EXPECT_EQ(title.statusIcon()->width(), 8 + pillText->sizeHint().width() + 8) << "the pill shrinks to its text";
    title.setNameAndStatus(QStringLiteral("Home"), 2);
    EXPECT_FALSE(dot->isHidden()) << "any other status counts as online";
    EXPECT_EQ(title.statusIcon()->text(), ui_text::kOnline);
}

TEST(DeviceInfoTitle, TheMoreButtonAsksForTheMenuAtItsPlace) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceInfoTitle title(nullptr);
    title.setNameAndStatus(QStringLiteral("Home"), 1);
    title.move(100, 50);
    title.show();
    // A window's place can still change until it is on the screen, and the expected rectangle is
    // in screen coordinates.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&title));
    QSignalSpy menu(&title, &DeviceInfoTitle::moreMenuRequested);
    Q_EMIT title.moreButton()->btnClicked();
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toRect(),
              QRect(title.moreButton()->mapToGlobal(QPoint(0, 0)), QSize(32, 32)));
}

}  // namespace
