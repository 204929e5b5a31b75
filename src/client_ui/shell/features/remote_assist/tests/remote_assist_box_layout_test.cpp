// The remote-assistance boxes as laid out on a real display: where the
// waiting box and the favourite dialog put their texts and buttons, and
// what their buttons send.

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/shell/features/remote_assist/edit_history_partner_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_waiting_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::remote_assist {
namespace {

// Shows the waiting box and the favourite dialog at their real size and compares named children
// with tables of rectangles. Placed is one row of such a table, and expectPlaced() looks the rows
// up by object name. After the layout check each test clicks Cancel and reads from spies what the
// box sent.
struct Placed {
    const char* name;
    QRect geometry;
};

// The search goes through nested children, but a rectangle is relative to the widget's own parent.
// An unknown name ends the check for this box, while a wrong rectangle is reported and the
// remaining rows still run.
void expectPlaced(const QWidget& box, std::initializer_list<Placed> parts) {
    for (const Placed& part : parts) {
        auto* widget = box.findChild<QWidget*>(QLatin1String(part.name));
        ASSERT_NE(widget, nullptr) << part.name;
        EXPECT_EQ(widget->geometry(), part.geometry) << part.name;
    }
}

TEST(RemoteAssistBoxLayout, WaitingBoxPlacesNoticeSpinnerAndCancel) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    RemoteAssistWaitingWidget box(QStringLiteral("123456789"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.size(), QSize(448, 166));
    // Spinner and notice share a middle line: 24 + 36 / 2 and 32 + 20 / 2 are both 42. Cancel ends
    // at 228 + 196 = 424, 24 short of the box's right edge.
    expectPlaced(box, {{"noticeLabel", QRect(76, 32, 348, 20)},
                       {"loadingIcon", QRect(24, 24, 36, 36)},
                       {"cancelBtn", QRect(228, 110, 196, 32)}});

    QSignalSpy cancelled(&box, &RemoteAssistWaitingWidget::sigCancelRemoteControl);
    QSignalSpy closed(&box, &RemoteAssistWaitingWidget::sigCloseWindow);
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0][0].toString(), QStringLiteral("123456789")) << "the id as given, without the blanks";
    EXPECT_EQ(closed.size(), 1);
}

TEST(RemoteAssistBoxLayout, FavouriteDialogPlacesItsRowsAndButtons) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    EditHistoryPartnerWidget dialog(QStringLiteral("123456789"), QStringLiteral("Anna"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(496, 266));
    // The name label and its entry are measured inside nameWidget: the label's y of 26 is (72 -
    // 20) / 2. The buttons are 8 apart and end at 252 + 220 = 472, 24 from the edge.
    expectPlaced(dialog, {{"titleLabel", QRect(24, 24, 448, 24)},
                          {"nameWidget", QRect(24, 88, 448, 72)},
                          {"nameLabel", QRect(16, 26, 214, 20)},
                          {"nameLineEdit", QRect(263, 21, 170, 32)},
                          {"okBtn", QRect(24, 210, 220, 32)},
                          {"cancelBtn", QRect(252, 210, 220, 32)}});
    EXPECT_EQ(dialog.nameText(), QStringLiteral("Anna")) << "a named entry keeps its name";
    auto* edit = dialog.findChild<QLineEdit*>();
    // Cleared first, so that the limit is counted from an empty entry: 40 keystrokes leave 32
    // characters.
    edit->clear();
    QTest::keyClicks(edit, QString(40, QLatin1Char('n')));
    EXPECT_EQ(dialog.nameText(), QString(32, QLatin1Char('n'))) << "a name takes 32 characters at most";

    // The title's rule: one line across the dialog at y 72.
    const QImage image = dialog.grab().toImage();
    // The middle column is clear of the left-aligned texts. Row 72 must differ from row 71 while
    // 71 equals 73, which rules out a thicker line.
    const int x = dialog.width() / 2;
    EXPECT_NE(image.pixel(x, 72), image.pixel(x, 71));
    EXPECT_EQ(image.pixel(x, 71), image.pixel(x, 73)) << "one pixel thick";

    QSignalSpy confirmed(&dialog, &EditHistoryPartnerWidget::sigConfirmClicked);
    QSignalSpy closed(&dialog, &EditHistoryPartnerWidget::sigCloseWindow);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    EXPECT_TRUE(confirmed.isEmpty()) << "Cancel adds nothing";
    EXPECT_EQ(closed.size(), 1);
}

}  // namespace
}  // namespace client_ui::remote_assist
