// The card parts of the settings tabs: a card's size and icon, where a
// title, a description of one or two lines, a switch with its state label
// and a rule go.

#include "client_ui/shell/features/settings/settings_cards.h"

#include <gtest/gtest.h>

#include <QFrame>

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::settings {
namespace {

// Builds two cards on one host, with and without an icon, and reads back what settingsCard set.
TEST(SettingsCards, CardIsSixHundredWideWithItsIconAtSixteenTwenty) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    // Lives on the stack and owns the cards, so they go with it at the end of the test.
    QWidget host;
    QWidget* card = settingsCard(&host, "someCard", 72, QStringLiteral(":/settings/auth_icon.svg"));
    EXPECT_EQ(card->objectName(), QStringLiteral("someCard"));
    EXPECT_EQ(card->size(), QSize(600, 72));
    EXPECT_EQ(card->minimumSize(), card->maximumSize()) << "a card does not stretch";
    const auto icons = card->findChildren<ui_kit::SvgLabel*>();
    // Stops the test here on a wrong count, because the next line indexes the list.
    ASSERT_EQ(icons.size(), 1);
    EXPECT_EQ(icons.at(0)->geometry(), QRect(16, 20, 32, 32));
    EXPECT_TRUE(settingsCard(&host, "bare", 40, QString())->findChildren<ui_kit::SvgLabel*>().isEmpty())
        << "no icon without a name";
}

// Takes one title and description pair from one line to a wrapped text and back, to show that the
// move up is undone and does not add up.
TEST(SettingsCards, TitleAndDescriptionMoveUpTogetherForASecondLine) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget card;
    ui_kit::ThemedLabel* title = cardTitle(&card, "rowTitle", QStringLiteral("Title"), 60, 16);
    EXPECT_EQ(title->geometry(), QRect(60, 16, 420, 22));
    EXPECT_EQ(title->text(), QStringLiteral("Title"));
    ui_kit::ThemedLabel* info = cardInfo(&card, "rowInfo", QStringLiteral("one line"), title);
    EXPECT_EQ(info->objectName(), QStringLiteral("rowInfo"));
    EXPECT_EQ(info->geometry(), QRect(60, 40, 440, 18));
    EXPECT_EQ(title->y(), 16);

    // 48 characters three times over, 144 in all, to overflow a label 440 wide at 12 pixels.
    const QString longText = QString(QStringLiteral("a description that is far too long for one line ")).repeated(3);
    setCardInfoText(info, title, longText);
    EXPECT_EQ(info->text(), longText);
    EXPECT_GT(info->height(), 18) << "it wraps, never cuts";
    // The exact height depends on the font of the machine, so it is compared with the label's own
    // measure and not with a number.
    EXPECT_EQ(info->height(), info->heightForWidth(440));
    // Raised by 8 each: 40 becomes 32 here, and the title's 16 becomes 8.
    EXPECT_EQ(info->pos(), QPoint(60, 32));
    EXPECT_EQ(title->pos(), QPoint(60, 8));

    setCardInfoText(info, title, QStringLiteral("short again"));
    EXPECT_EQ(info->geometry(), QRect(60, 40, 440, 18));
    EXPECT_EQ(title->pos(), QPoint(60, 16)) << "back in its place";

    ui_kit::ThemedLabel* narrow = cardInfo(&card, "narrowInfo", QStringLiteral("x"), nullptr, 300);
    EXPECT_EQ(narrow->geometry(), QRect(60, 40, 300, 18)) << "no title to move is fine";
}

TEST(SettingsCards, SwitchSitsRightOfItsStateLabelAndARuleSpansTheCard) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget card;
    const struct {
        int y;
        // The third row changes both coordinates, so a fixed column or row in cardSwitch would
        // show. It expects the label at (388, 34) and the switch at (426, 36).
        int x;
    } rows[] = {{0, 518}, {72, 518}, {10, 400}};
    for (const auto& row : rows) {
        // The names repeat on the same card from row to row, so the returned pointers are used and
        // not a search by name.
        const auto [toggle, state] = cardSwitch(&card, "rowSwitch", "rowState", row.y, row.x);
        EXPECT_EQ(toggle->objectName(), QStringLiteral("rowSwitch"));
        EXPECT_EQ(state->objectName(), QStringLiteral("rowState"));
        EXPECT_EQ(state->geometry(), QRect(row.x - 12, row.y + 24, 30, 24)) << row.y << "," << row.x;
        EXPECT_EQ(state->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // The switch keeps its own 42 x 22.
        EXPECT_EQ(toggle->geometry(), QRect(row.x + 26, row.y + 26, 42, 22)) << row.y << "," << row.x;
    }
    const auto [toggle, state] = cardSwitch(&card, "defaultSwitch", "defaultState", 0);
    EXPECT_EQ(toggle->x(), 518 + 26) << "the default column";
    // QRect::right() is left + width - 1. The label starts at 506 and is 30 wide, so right() gives
    // 535 and the added 1 makes it the 536 where the slot ends.
    EXPECT_EQ(state->geometry().right() + 1, 518 + 18);

    QFrame* line = cardLine(&card, "rowLine", 72);
    EXPECT_EQ(line->objectName(), QStringLiteral("rowLine"));
    EXPECT_EQ(line->geometry(), QRect(0, 72, 600, 1));
}

}  // namespace
}  // namespace client_ui::settings
