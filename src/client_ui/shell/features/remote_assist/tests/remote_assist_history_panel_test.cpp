// The recent-connections card on a real display: how many tiles it shows and
// where, its height, the unavailable notice, tile texts, the star a reused
// tile paints, and the clicks on a tile's body, star and cross, the clear
// button's release rule, and the loading cover taking the clicks meant for
// the tiles.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/history_action_button.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_item.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_panel.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::remote_assist {
namespace {

using client_core::remote_assist::RemoteAssistHistoryItemData;

// Entry i gets id 100000001 + i, key "pub-i", code "codei" and name "name i", and is a favourite
// when i is odd, so entries(2) gives one plain entry and then one favourite. The same index gives
// the same values on each call, which lets the tests predict what a reused tile must show. The
// braces fill the struct by position and the first four values are all strings, so swapping two of
// those fields in the struct would still compile but mix up the data here.
std::vector<RemoteAssistHistoryItemData> entries(int count) {
    std::vector<RemoteAssistHistoryItemData> list;
    for (int i = 0; i < count; ++i) {
        list.push_back({std::to_string(100000001 + i), "pub-" + std::to_string(i), "code" + std::to_string(i),
                        "name " + std::to_string(i), i % 2 == 1});
    }
    return list;
}

// Each test gets its own window and panel. The panel is a child of host_, which deletes it, so
// nothing here frees panel_.
class RemoteAssistHistoryPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test meets the null
        // panel_ left behind here.
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        // The fixed sizes make the pixel checks below exact. Four tiles end at 16 + 3 * 145 + 132
        // = 583 of the 600 px width, and the height of 200 leaves room for the tallest card, 130.
        host_.resize(600, 200);
        panel_ = new RemoteAssistHistoryPanel(&host_);
        panel_->setFixedWidth(600);
        host_.show();
        // isVisible() is true only once the window holding the widget is shown, so the visibility
        // checks depend on this. A failure here is fatal and ends the test before its body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    // at() requires a valid index, so tests that vary the number of tiles assert the count first.
    RemoteAssistHistoryItem* tile(int i) const { return panel_->tiles().at(i); }
    QLabel* label(RemoteAssistHistoryItem* item) const { return item->findChild<QLabel*>(QStringLiteral("nameLabel")); }
    // A click on the tile's body, between the star and the cross.
    void clickBody(RemoteAssistHistoryItem* item) { QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(66, 14)); }
    // The point (12, 12) is the middle of a 24 by 24 button. The event goes straight to the button
    // found by name, without asking which widget lies on top at that place.
    void clickButton(RemoteAssistHistoryItem* item, const char* name) {
        auto* button = item->findChild<ui_kit::SvgPushButton*>(QLatin1String(name));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    }

    // The star as painted on screen.
    QImage star(RemoteAssistHistoryItem* item) const {
        // grab() renders the widget afresh into an image, so two stars can be compared pixel by
        // pixel whatever resource names they use.
        return item->findChild<ui_kit::SvgPushButton*>(QStringLiteral("favoriteBtn"))->grab().toImage();
    }

    QWidget host_;
    RemoteAssistHistoryPanel* panel_ = nullptr;
};

TEST_F(RemoteAssistHistoryPanelTest, TilesFillRowsOfFourUpToEight) {
    // The cases run in order on one panel, so tiles are added up to the limit and then taken away
    // by the last case. One row makes the card 90 high and a second adds the 40 px row step,
    // giving 130. Ten entries stop at eight tiles.
    const struct {
        int count;
        int tiles;
        int height;
    } cases[] = {{1, 1, 90}, {4, 4, 90}, {5, 5, 130}, {10, 8, 130}, {3, 3, 90}};
    for (const auto& c : cases) {
        panel_->setHistoryEntries(entries(c.count));
        // Fatal on purpose: the loop below indexes up to c.tiles, and a short list would be read
        // past its end.
        ASSERT_EQ(panel_->tiles().size(), c.tiles) << c.count;
        EXPECT_EQ(panel_->height(), c.height) << c.count;
        EXPECT_TRUE(panel_->isVisible());
        for (int k = 0; k < c.tiles; ++k) {
            // Positions are relative to the tile's parent. For k = 5 the column is 1 and the row
            // is 1, so the tile sits at (161, 40).
            EXPECT_EQ(tile(k)->pos(), QPoint(16 + 145 * (k % 4), 40 * (k / 4))) << c.count << " tile " << k;
            EXPECT_EQ(tile(k)->id(), QString::number(100000001 + k)) << "reused tiles take the new entry";
        }
    }
    panel_->setHistoryEntries({});
    EXPECT_TRUE(panel_->tiles().isEmpty());
    EXPECT_FALSE(panel_->isVisible()) << "an empty list hides the card";
    panel_->setHistoryEntries(entries(2));
    EXPECT_TRUE(panel_->isVisible()) << "a later list shows it again";
}

TEST_F(RemoteAssistHistoryPanelTest, UnavailableShowsOnlyTheNotice) {
    panel_->setHistoryEntries(entries(3));
    // Tiles are already on show here, so the switch itself has to remove them and bring up the
    // notice.
    panel_->setHistoryAvailable(false);
    auto* notice = panel_->findChild<QLabel*>(QStringLiteral("historyUnavailableLabel"));
    EXPECT_TRUE(notice->isVisible()) << "at once, not only with the next entries";
    EXPECT_TRUE(panel_->tiles().isEmpty());
    // Six entries would need two rows and a height of 130. While history is unavailable they make
    // no tiles and the card keeps its one-row height of 90.
    panel_->setHistoryEntries(entries(6));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), ui_text::kRecentConnectionsAreUnavailableInThisVersion);
    EXPECT_TRUE(panel_->tiles().isEmpty());
    EXPECT_EQ(panel_->height(), 90);
    EXPECT_FALSE(panel_->findChild<HistoryActionButton*>()->isEnabled());

    panel_->setHistoryAvailable(true);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(panel_->findChild<HistoryActionButton*>()->isEnabled());
    // A fresh list is handed in before tiles are counted, so this test does not settle whether the
    // six entries given earlier come back by themselves.
    panel_->setHistoryEntries(entries(1));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(panel_->tiles().size(), 1);
}

TEST_F(RemoteAssistHistoryPanelTest, TileShowsTheNameOrTheIdAsPlainText) {
    // The four entries cover an empty name, which falls back to the id, a name too wide for the
    // tile, a name with markup, and one of 1 << 20 = 1048576 characters.
    panel_->setHistoryEntries({{"123456789", "p1", "", "", false},
                               {"223456789", "p2", "", "a partner name far too long for a tile", false},
                               {"323456789", "p3", "", "<b>x</b>", false},
                               {"423456789", "p4", "", std::string(1 << 20, 'w'), false}});
    EXPECT_EQ(label(tile(0))->text(), QStringLiteral("123456789"));
    const QString cut = label(tile(1))->text();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // 72 is the name label's width in pixels. The cut text is measured in the label's own font,
    // with the ellipsis included, so the check holds for whatever font is installed.
    EXPECT_LE(label(tile(1))->fontMetrics().horizontalAdvance(cut), 72);
    // A QLabel left on its automatic format would take this text for rich text and show a bold x.
    EXPECT_EQ(label(tile(2))->textFormat(), Qt::PlainText) << "a peer's name with markup shows as text";
    const QString huge = label(tile(3))->text();
    EXPECT_TRUE(huge.startsWith(QLatin1Char('w')) && huge.endsWith(QChar(0x2026))) << "a name of a megabyte is cut too";
    EXPECT_LE(label(tile(3))->fontMetrics().horizontalAdvance(huge), 72);
}

TEST_F(RemoteAssistHistoryPanelTest, ClicksOnBodyStarAndCrossReachThePanel) {
    panel_->setHistoryEntries(entries(2));  // tile 0 plain, tile 1 a favourite
    // The spies record only what is emitted after they are made, so they come before the first
    // click.
    QSignalSpy clicked(panel_, &RemoteAssistHistoryPanel::sigItemClicked);
    QSignalSpy favorite(panel_, &RemoteAssistHistoryPanel::sigFavoriteItem);
    QSignalSpy unfavorite(panel_, &RemoteAssistHistoryPanel::sigUnfavoriteItem);
    QSignalSpy removed(panel_, &RemoteAssistHistoryPanel::sigDeleteItem);

    clickBody(tile(1));
    // Fatal, because the next check reads the first recorded signal.
    ASSERT_EQ(clicked.size(), 1);
    // The signal carries id, code, key, whereas the entry holds id, key, code. All three are
    // strings, so only this comparison would catch a swap.
    EXPECT_EQ(clicked[0],
              (QList<QVariant>{QStringLiteral("100000002"), QStringLiteral("code1"), QStringLiteral("pub-1")}));
    // Which signal the star sends depends on the tile's current mark: tile 1 is a favourite and
    // asks to be unmarked, tile 0 is plain and asks to be marked. Marking sends the id and the
    // name, unmarking only the id.
    clickButton(tile(1), "favoriteBtn");
    clickButton(tile(0), "favoriteBtn");
    clickButton(tile(0), "removeBtn");
    // The one click counted is the earlier one on the body. The three button clicks must add none.
    EXPECT_EQ(clicked.size(), 1) << "a press on a button does not start a connection";
    ASSERT_EQ(unfavorite.size(), 1);
    EXPECT_EQ(unfavorite[0], QList<QVariant>{QStringLiteral("100000002")});
    ASSERT_EQ(favorite.size(), 1);
    EXPECT_EQ(favorite[0], (QList<QVariant>{QStringLiteral("100000001"), QStringLiteral("name 0")}));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], QList<QVariant>{QStringLiteral("100000001")});
}

TEST_F(RemoteAssistHistoryPanelTest, UpdatingATileKeepsItsKeyUnlessANewOneComes) {
    panel_->setHistoryEntries(entries(2));
    // An empty key means "leave the key as it is", so only the favourite mark changes and "pub-0"
    // survives.
    panel_->updateHistoryItem(QStringLiteral("100000001"), QString(), true);
    EXPECT_TRUE(tile(0)->isFavorite());
    EXPECT_EQ(panel_->publisherDeviceIdOf(QStringLiteral("100000001")), QStringLiteral("pub-0"));
    EXPECT_TRUE(tile(0)
                    ->findChild<ui_kit::SvgPushButton*>(QStringLiteral("favoriteBtn"))
                    ->currentImage()
                    .contains(QLatin1String("collected")));
    panel_->updateHistoryItem(QStringLiteral("100000001"), QStringLiteral("pub-new"), false);
    EXPECT_FALSE(tile(0)->isFavorite());
    EXPECT_EQ(panel_->publisherDeviceIdOf(QStringLiteral("100000001")), QStringLiteral("pub-new"));
    // An unknown id yields an empty string. Qt treats a null and an empty QString as equal, so
    // either passes.
    EXPECT_EQ(panel_->publisherDeviceIdOf(QStringLiteral("999999999")), QString());
    panel_->updateHistoryItem(QStringLiteral("999999999"), QStringLiteral("x"), true);  // no such tile: nothing

    // The highlight is chosen by entry id, not by tile position.
    panel_->setHighlightKey(QStringLiteral("100000002"));
    EXPECT_FALSE(tile(0)->isHighlighted());
    EXPECT_TRUE(tile(1)->isHighlighted());
    EXPECT_EQ(tile(1)->backgroundResource(), QStringLiteral(":/remote_assist/item_highlight.svg"));
}

TEST_F(RemoteAssistHistoryPanelTest, ReusedTileRepaintsItsStarWhenTheMarkChanges) {
    panel_->setHistoryEntries(entries(2));  // tile 0 plain, tile 1 a favourite
    // Both reference pictures are taken before anything changes, and each is later compared with
    // the other tile's star as well as its own.
    const QImage hollow = star(tile(0));
    const QImage filled = star(tile(1));
    ASSERT_FALSE(hollow == filled) << "the two stars must look different for this check to mean anything";

    // The ids and names stay the same and only the marks flip, so a tile that skipped repainting
    // because its id had not changed would fail here.
    auto flipped = entries(2);
    for (auto& entry : flipped) entry.favorite = !entry.favorite;
    panel_->setHistoryEntries(flipped);
    EXPECT_TRUE(star(tile(0)) == filled) << "a tile given a favourite shows the filled star";
    EXPECT_TRUE(star(tile(1)) == hollow) << "a tile given a plain entry shows the hollow star";

    panel_->setHistoryEntries(entries(2));
    EXPECT_TRUE(star(tile(0)) == hollow) << "and back";
    EXPECT_TRUE(star(tile(1)) == filled);
}

TEST_F(RemoteAssistHistoryPanelTest, ClearButtonFiresOnlyWhenReleasedOverIt) {
    panel_->setHistoryEntries(entries(1));
    auto* clear = panel_->findChild<HistoryActionButton*>();
    EXPECT_EQ(clear->buttonText(), ui_text::kClearHistory);
    QSignalSpy cleared(panel_, &RemoteAssistHistoryPanel::sigClearAll);
    QTest::mousePress(clear, Qt::LeftButton, {}, QPoint(5, 5));
    // The release is sent to the button itself with a point 20 px beyond its right edge, as
    // happens when the pointer is dragged off with the button held.
    QTest::mouseRelease(clear, Qt::LeftButton, {}, QPoint(clear->width() + 20, 5));
    EXPECT_EQ(cleared.size(), 0);
    // State 0 is the plain look: a release outside must not leave the button hovered or pressed.
    EXPECT_EQ(clear->visualState(), 0);
    QTest::mouseClick(clear, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(cleared.size(), 1);
    QTest::mouseClick(clear, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(cleared.size(), 1) << "only the left button clicks";
}

// The sizes a user sees: the title row, a tile's star, name and cross, and
// the clear button fitted to its text.
TEST_F(RemoteAssistHistoryPanelTest, TitleRowAndTilesKeepTheirSizes) {
    panel_->setHistoryEntries(entries(1));
    auto* clear = panel_->findChild<HistoryActionButton*>();
    auto* clearLabel = clear->findChild<QLabel*>();
    // The button is fitted to its text as measured in the label's font
    // before the label is shown, plus 30.
    ui_kit::ThemedLabel probe;
    probe.setTextPixelSize(12);
    probe.setFontWeight(400);
    // The 30 px are the 22 px before the text, which hold the icon, and 8 px after it.
    const int clearWidth = QFontMetrics(probe.font()).horizontalAdvance(ui_text::kClearHistory) + 30;
    const QList<QWidget*> tileParts{tile(0)->findChild<QWidget*>(QStringLiteral("favoriteBtn")), label(tile(0)),
                                    tile(0)->findChild<QWidget*>(QStringLiteral("removeBtn"))};
    // A width of 0 marks a row whose width is not checked, used for the title. The clear button
    // ends at 584, 16 px short of the card's right edge. The list is 68 high even with one tile:
    // two rows, 40 + 28.
    const struct {
        const char* name;
        QWidget* widget;
        QRect geometry;
    } cases[] = {
        {"title", panel_->findChild<QWidget*>(QStringLiteral("historyTitleLabel")), QRect(16, 12, 0, 24)},
        {"clear button", clear, QRect(584 - clearWidth, 12, clearWidth, 24)},
        {"clear icon", clear->findChildren<QWidget*>().at(0), QRect(2, 2, 20, 20)},
        {"clear text", clearLabel, QRect(22, 12 - clearLabel->height() / 2, clearWidth - 30, clearLabel->height())},
        {"list", panel_->findChild<QWidget*>(QStringLiteral("historyListArea")), QRect(0, 44, 600, 68)},
        {"tile", tile(0), QRect(16, 0, 132, 28)},
        {"star", tileParts[0], QRect(4, 2, 24, 24)},
        {"name", tileParts[1], QRect(30, 0, 72, 28)},
        {"cross", tileParts[2], QRect(104, 2, 24, 24)},
    };
    for (const auto& c : cases) {
        // A part that findChild did not find stops the test here with its name, before the pointer
        // is used.
        ASSERT_NE(c.widget, nullptr) << c.name;
        if (c.geometry.width() == 0) {
            EXPECT_EQ(c.widget->pos(), c.geometry.topLeft()) << c.name;
            EXPECT_EQ(c.widget->height(), c.geometry.height()) << c.name;
        } else {
            EXPECT_EQ(c.widget->geometry(), c.geometry) << c.name;
        }
    }
    EXPECT_EQ(clearLabel->font().pixelSize(), 12) << "the clear text's size as shown";
    // The spinner shows 4 px right of the title, in the title row's middle.
    panel_->setHistoryLoading(true);
    auto* title = panel_->findChild<QWidget*>(QStringLiteral("historyTitleLabel"));
    auto* spinner = panel_->findChild<QWidget*>(QStringLiteral("historyLoadingSpinner"));
    // QRect::right() is the last pixel inside, hence the + 1 before the 4 px gap. A title 100 px
    // wide at x = 16 has right() = 115, so the spinner starts at 120. The title row spans 12 to
    // 36, so a 16 px spinner centred in it starts at 16.
    EXPECT_EQ(spinner->geometry(), QRect(title->geometry().right() + 1 + 4, 16, 16, 16));
    panel_->setHistoryLoading(false);
}

// The clear button's look: hovered while the pointer is over it, darker
// while pressed, plain once the pointer has left.
TEST_F(RemoteAssistHistoryPanelTest, ClearButtonShowsHoverAndPressedBackgrounds) {
    panel_->setHistoryEntries(entries(1));
    auto* clear = panel_->findChild<HistoryActionButton*>();
    // A pixel of the right margin, where neither icon nor text paints.
    const auto shade = [&] {
        // Pending events are handled first, so that state changes have taken effect before the
        // picture is taken.
        QApplication::processEvents();
        // The host is grabbed rather than the button, so the colour includes whatever lies behind
        // a see-through background. The point is 4 px from the right edge, inside the 8 px margin
        // after the text. A lower lightness means a darker pixel.
        return host_.grab(QRect(clear->mapTo(&host_, QPoint(clear->width() - 4, 12)), QSize(1, 1)))
            .toImage()
            .pixelColor(0, 0)
            .lightness();
    };
    const int plain = shade();
    // The event is made by hand, so the result does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(clear, &enter);
    EXPECT_EQ(clear->visualState(), 1);
    const int hovered = shade();
    QTest::mousePress(clear, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clear->visualState(), 2);
    const int pressed = shade();
    EXPECT_LT(hovered, plain) << "hovered is shaded";
    EXPECT_LT(pressed, plain) << "pressed is shaded";
    // Together the three checks fix the order from dark to light: hovered, pressed, plain.
    EXPECT_LT(hovered, pressed) << "hovered takes the darker shade, pressed the lighter one";
    QTest::mouseRelease(clear, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clear->visualState(), 1) << "released over it: hovered again";
    EXPECT_EQ(shade(), hovered);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(clear, &leave);
    EXPECT_EQ(clear->visualState(), 0);
    EXPECT_EQ(shade(), plain);
    QTest::mousePress(clear, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clear->visualState(), 0) << "only the left button presses it";
    // Only the left button's release over the button clicks it.
    QSignalSpy clicked(clear, &HistoryActionButton::sigClicked);
    // With the left button held, releasing another button changes nothing and the state stays 2.
    // The left release at x = -5 then ends the press outside without a click, which also resets
    // the button for the next round.
    for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(clear, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(clear, other, {}, QPoint(5, 5));
        EXPECT_EQ(clear->visualState(), 2) << other;
        QTest::mouseRelease(clear, Qt::LeftButton, {}, QPoint(-5, 5));
        EXPECT_EQ(clear->visualState(), 0) << "released outside: plain again";
    }
    EXPECT_EQ(clicked.count(), 0);
    QTest::mousePress(clear, Qt::LeftButton, {}, QPoint(5, 5));
    // The last pixel inside the button still counts as over it.
    QTest::mouseRelease(clear, Qt::LeftButton, {}, QPoint(clear->width() - 1, clear->height() - 1));
    EXPECT_EQ(clicked.count(), 1);
}

// A tile's background follows the pointer: hover, press, release, leave.
TEST_F(RemoteAssistHistoryPanelTest, TileBackgroundFollowsThePointer) {
    panel_->setHistoryEntries(entries(1));
    RemoteAssistHistoryItem* item = tile(0);
    const QString base = QStringLiteral(":/remote_assist/%1.svg");
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_bg_normal")));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(item, &enter);
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_bg_hover")));
    // (66, 14) is the middle of the 132 by 28 tile, clear of the star and the cross.
    QTest::mousePress(item, Qt::LeftButton, {}, QPoint(66, 14));
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_bg_clicked")));
    QTest::mouseRelease(item, Qt::LeftButton, {}, QPoint(66, 14));
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_bg_hover")));
    // The pointer is still over the tile, so the highlight must combine with the hover look at
    // once, without a new pointer event.
    panel_->setHighlightKey(item->id());
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_highlight_hover")));
    QTest::mousePress(item, Qt::LeftButton, {}, QPoint(66, 14));
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_highlight_clicked")));
    // No release is sent after the press, so leaving has to clear both the pressed and the hover
    // look.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(item, &leave);
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_highlight")));
    // An empty key takes the highlight off.
    panel_->setHighlightKey(QString());
    EXPECT_EQ(item->backgroundResource(), base.arg(QLatin1String("item_bg_normal")));
}

TEST_F(RemoteAssistHistoryPanelTest, LoadingCoverTakesTheTilesClicks) {
    panel_->setHistoryEntries(entries(5));
    QSignalSpy clicked(panel_, &RemoteAssistHistoryPanel::sigItemClicked);
    panel_->setHistoryLoading(true);
    auto* spinner = panel_->findChild<ui_kit::SpinIconWidget*>();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_FALSE(spinner->pixmap().isNull()) << "the loading picture must load";
    // A real pointer click at the tile's place lands on the cover.
    const QPoint at = tile(0)->mapTo(&host_, QPoint(66, 14));
    // childAt() finds the topmost visible child at the point, as a real pointer would. clickBody()
    // sends its event straight to the tile and would pass the cover by, so it is used only once
    // loading has ended.
    QWidget* under = host_.childAt(at);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->objectName(), QStringLiteral("UiKitLoadingBlockerWidget"));
    // The cover spans the whole card, not just the list of tiles.
    EXPECT_EQ(under->geometry(), panel_->rect());
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&host_, at));
    EXPECT_EQ(clicked.size(), 0);

    panel_->setHistoryLoading(false);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isRunning());
    // The same spot works again after loading, which shows that the zero above was due to the
    // cover and not to a misplaced click.
    clickBody(tile(0));
    EXPECT_EQ(clicked.size(), 1);
}

}  // namespace
}  // namespace client_ui::remote_assist
