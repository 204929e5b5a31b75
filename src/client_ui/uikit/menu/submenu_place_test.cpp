#include "client_ui/uikit/menu/submenu_place.h"

#include <gtest/gtest.h>

namespace ui_kit {
namespace {

// A 1920x1080 screen; the session menu (230 wide), its "Window" submenu
// (267) and the opacity slider's submenu (264 x 38) beside its last entry.
const QRect kScreen(0, 0, 1920, 1080);

SubmenuPlacing sliderBeside(int rootLeft, int windowLeft, int placedLeft, int rootTop = 40) {
    SubmenuPlacing placing;
    placing.ancestors = {QRect(rootLeft, rootTop, 230, 297)};
    placing.parent = QRect(windowLeft, rootTop + 100, 267, 135);
    placing.entry = QRect(windowLeft + 1, rootTop + 200, 265, 32);
    placing.placed = QRect(placedLeft, rootTop + 200, 264, 38);
    placing.screen = kScreen;
    return placing;
}

TEST(SubmenuPlace, ASubmenuNeverLandsOnTheMenusAboveItsParent) {
    const struct {
        const char* name;
        SubmenuPlacing placing;
        QPoint expected;
    } cases[] = {
        {"right of its parent, room to spare", sliderBeside(729, 957, 1222), QPoint(1222, 240)},
        {"the whole chain flipped left at the screen's edge", sliderBeside(1687, 1421, 1158), QPoint(1158, 240)},
        // Qt flips it left of "Window", onto the session menu's rows: it
        // goes under its entry instead.
        {"flipped onto the first menu", sliderBeside(1389, 1617, 1354), QPoint(1621, 272)},
        {"flipped onto the first menu, parent short of the edge", sliderBeside(1189, 1417, 1154), QPoint(1421, 272)},
    };
    for (const auto& c : cases) {
        const QPoint at = clearSubmenuPosition(c.placing);
        EXPECT_EQ(at, c.expected) << c.name;
        for (const QRect& above : c.placing.ancestors) {
            EXPECT_FALSE(QRect(at, c.placing.placed.size()).intersects(above.adjusted(4, 4, -4, -4))) << c.name;
        }
    }
}

TEST(SubmenuPlace, UnderTheEntryTurnsAboveItAtTheScreensFootAndQtsPlaceStaysWhenNothingIsClear) {
    // The entry's foot 19 pixels above the screen's.
    const SubmenuPlacing low = sliderBeside(1389, 1617, 1354, 829);
    EXPECT_EQ(clearSubmenuPosition(low), QPoint(1621, 1029 - 38));

    // A first menu over the whole width leaves no clear place.
    SubmenuPlacing crowded = sliderBeside(1389, 1617, 1354);
    crowded.ancestors = {QRect(0, 0, 1920, 1080)};
    EXPECT_EQ(clearSubmenuPosition(crowded), QPoint(1354, 240));
}

// Under its entry the submenu would lie on the rows after it, and the user
// moving down from the entry would meet the submenu, not the next row.
TEST(SubmenuPlace, ASubmenuGoesUnderItsEntryOnlyWhereNoOtherRowOfItsParentLies) {
    const QRect rowAbove(1618, 208, 265, 32);
    const QRect rowBelow(1618, 272, 265, 32);
    const struct {
        const char* name;
        QVector<QRect> parentRows;
        QPoint expected;
    } cases[] = {
        {"the entry is the parent's last row", {rowAbove}, QPoint(1621, 272)},
        {"a row after the entry: Qt's place stays", {rowAbove, rowBelow}, QPoint(1354, 240)},
    };
    for (const auto& c : cases) {
        SubmenuPlacing placing = sliderBeside(1389, 1617, 1354);
        placing.parentRows = c.parentRows;
        EXPECT_EQ(clearSubmenuPosition(placing), c.expected) << c.name;
    }
    // At the screen's foot it would go above the entry, onto the row there.
    SubmenuPlacing low = sliderBeside(1389, 1617, 1354, 829);
    low.parentRows = {rowAbove.translated(0, 789)};
    EXPECT_EQ(clearSubmenuPosition(low), QPoint(1354, 1029));
}

// Each limit at its exact edge: the screen's foot and right edge for the
// place under the entry, and the rim of a menu above that may be covered.
TEST(SubmenuPlace, EdgesOfTheScreenAndOfTheRim) {
    const auto underEntry = [](int rootTop, QRect screen) {
        SubmenuPlacing placing = sliderBeside(1389, 1617, 1354, rootTop);
        placing.screen = screen;
        return clearSubmenuPosition(placing);
    };
    // Under an entry whose foot is at 1041 the submenu ends on the screen's
    // last row; one row lower it goes above the entry.
    EXPECT_EQ(underEntry(810, kScreen), QPoint(1621, 1042));
    EXPECT_EQ(underEntry(811, kScreen), QPoint(1621, 1011 - 38));
    // A screen ending right where the submenu would end keeps it left-aligned
    // with its parent; a narrower one pulls it in.
    EXPECT_EQ(underEntry(40, QRect(0, 0, 1885, 1080)), QPoint(1621, 272));
    EXPECT_EQ(underEntry(40, QRect(0, 0, 1880, 1080)), QPoint(1616, 272));
    // A parent hanging over the left edge of the submenu's screen (a
    // monitor to its right, too narrow beside the parent): the submenu
    // starts on the screen's first column, as does one whose room starts there.
    EXPECT_EQ(underEntry(40, QRect(1630, 0, 500, 1080)), QPoint(1630, 272));
    EXPECT_EQ(underEntry(40, QRect(1621, 0, 500, 1080)), QPoint(1621, 272));

    // The first menu spans 1389..1618 x 40..336; its outer 4 pixels may be
    // covered.
    const struct {
        const char* name;
        QRect placed;
        bool stays;
    } rims[] = {
        {"on the foot rim", QRect(1354, 333, 264, 38), true},
        {"one row past the foot rim", QRect(1354, 332, 264, 38), false},
        {"on the right rim", QRect(1615, 240, 264, 38), true},
        {"one column past the right rim", QRect(1614, 240, 264, 38), false},
        {"on the head rim", QRect(1354, 40 - 38 + 4, 264, 38), true},
        {"on the left rim", QRect(1389 + 4 - 264, 240, 264, 38), true},
    };
    for (const auto& rim : rims) {
        SubmenuPlacing placing = sliderBeside(1389, 1617, 1354);
        placing.placed = rim.placed;
        EXPECT_EQ(clearSubmenuPosition(placing) == rim.placed.topLeft(), rim.stays) << rim.name;
    }
}

}  // namespace
}  // namespace ui_kit
