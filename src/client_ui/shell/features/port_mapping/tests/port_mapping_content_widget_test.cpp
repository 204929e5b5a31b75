// The rule list on a real display: empty state, status cells, the switch
// and the failure tip, driven with real mouse events.

#include "client_ui/shell/features/port_mapping/port_mapping_content_widget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <tuple>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/port_mapping/port_mapping_delegate.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "tests/support/child_process.h"

namespace client_ui::port_mapping {
namespace {

using Rule = ::port_mapping::PortMappingRuleInfo;

Rule rule(uint64_t id, const char* name, bool active, bool statusKnown, int32_t status, int32_t errorCode = 0) {
    Rule r;
    r.id = id;
    r.name = name;
    r.localPort = 8000 + static_cast<int32_t>(id);
    r.targetHost = "127.0.0.1";
    r.targetPort = 80;
    r.active = active;
    r.statusKnown = statusKnown;
    r.status = status;
    r.errorCode = errorCode;
    return r;
}

class ContentWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        content_.resize(872, 560);
        content_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&content_));
    }
    QRect cell(int row, int column) const { return content_.table()->visualRect(content_.model()->index(row, column)); }
    QWidget* viewport() const { return content_.table()->viewport(); }
    void pointAt(const QPoint& inViewport) { ASSERT_TRUE(kit_test::movePointer(viewport()->mapToGlobal(inViewport))); }
    void shoot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (dir.isEmpty()) return;
        QApplication::processEvents();
        content_.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
    }

    PortMappingContentWidget content_;
};

// The hit rectangles stand where the cells' pictures put them, centred on
// the cell's height whatever it is; the Chinese words fit the widths the
// design gives the failed status ("Failed" 29, "Retry" 28 pixels).
TEST(PortMappingDelegate, EachHitRectangleStandsAtItsPlaceInTheCell) {
    for (const QRect& c : {QRect(0, 0, 200, 48), QRect(300, 96, 240, 44), QRect(7, 3, 160, 49)}) {
        SCOPED_TRACE(QString::fromLatin1("cell at %1,%2 of height %3").arg(c.x()).arg(c.y()).arg(c.height()).toStdString());
        EXPECT_EQ(PortMappingDelegate::switchRect(c), QRect(c.x() + 8, c.y() + (c.height() - 20) / 2, 40, 20));
        EXPECT_EQ(PortMappingDelegate::menuRect(c), QRect(c.x() + 60, c.y() + (c.height() - 32) / 2, 32, 32));
        EXPECT_EQ(PortMappingDelegate::retryRect(c), QRect(c.x() + 22 + 29 + 3, c.y() + (c.height() - 20) / 2, 28, 20));
        EXPECT_EQ(PortMappingDelegate::infoRect(c), QRect(c.x() + 86, c.y() + (c.height() - 20) / 2 + 1, 20, 20));
    }
    EXPECT_EQ(PortMappingDelegate::textCellWidth(QString()), 16) << "eight pixels on either side";
    PortMappingDelegate delegate;
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()).height(), 44);
}

TEST_F(ContentWidgetTest, EmptyStateCoversTheTableUntilTheFirstRule) {
    auto* empty = content_.findChild<PortMappingEmptyWidget*>();
    ASSERT_NE(empty, nullptr);
    content_.setRules({});
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->geometry(), viewport()->rect());
    QSignalSpy adds(&content_, &PortMappingContentWidget::addRequested);
    Q_EMIT empty->addClicked();
    EXPECT_EQ(adds.count(), 1);
    shoot("port_mapping_list_empty");
    content_.setRules({rule(1, "web", true, true, 0)});
    EXPECT_FALSE(empty->isVisible());
}

TEST_F(ContentWidgetTest, TheSwitchTogglesWithTheLeftButtonAndActivatingRulesSpin) {
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db <b>x</b>", false, true, 1, 2),
                       rule(3, "cache", true, false, 0)});
    QSignalSpy toggles(&content_, &PortMappingContentWidget::toggleRequested);
    const QPoint onSwitch = PortMappingDelegate::switchRect(cell(0, 5)).center();
    QTest::mouseClick(viewport(), Qt::RightButton, {}, onSwitch);
    EXPECT_EQ(toggles.count(), 0) << "a right click does nothing";
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onSwitch);
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_EQ(toggles.at(0).at(0).toULongLong(), 1u);
    EXPECT_FALSE(toggles.at(0).at(1).toBool()) << "an active rule is switched off";

    QSignalSpy retries(&content_, &PortMappingContentWidget::retryRequested);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, PortMappingDelegate::retryRect(cell(1, 4)).center());
    ASSERT_EQ(retries.count(), 1);
    EXPECT_EQ(retries.at(0).at(0).toULongLong(), 2u);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, PortMappingDelegate::retryRect(cell(0, 4)).center());
    EXPECT_EQ(retries.count(), 1) << "only a failed rule has a retry link";

    EXPECT_FALSE(content_.delegate()->isSpinning());
    content_.setRules({rule(1, "web", true, true, 2), rule(2, "db <b>x</b>", false, true, 1, 2),
                       rule(3, "cache", true, false, 0)});
    EXPECT_TRUE(content_.delegate()->isSpinning());
    shoot("port_mapping_list");
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db <b>x</b>", false, true, 1, 2),
                       rule(3, "cache", true, false, 0)});
    EXPECT_FALSE(content_.delegate()->isSpinning());
}

// An activating rule's status turns while it waits; a settled one's stays.
TEST_F(ContentWidgetTest, AnActivatingRulesStatusTurnsWhileItWaits) {
    content_.setRules({rule(1, "web", true, true, 2), rule(2, "db", true, true, 0)});
    const auto row = [this](int r) {
        return viewport()->grab(QRect(cell(r, 0).topLeft(), cell(r, 5).bottomRight())).toImage();
    };
    const QImage waiting = row(0);
    const QImage settled = row(1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return row(0) != waiting; })) << "the spinner stands still";
    EXPECT_EQ(row(1), settled);
}

// Two quick clicks on a switch (a real double click through the X server)
// turn the rule off and on again, as the presenter answers each, and leave
// the switch drawn as before: on and let go.
TEST_F(ContentWidgetTest, TwoQuickClicksOnASwitchToggleItTwiceAndLeaveItReleased) {
    content_.setRules({rule(1, "web", true, true, 0)});
    QSignalSpy toggles(&content_, &PortMappingContentWidget::toggleRequested);
    QObject::connect(&content_, &PortMappingContentWidget::toggleRequested, &content_,
                     [this](quint64, bool active) { content_.setRules({rule(1, "web", active, true, 0)}); });
    const QRect onSwitch = PortMappingDelegate::switchRect(cell(0, 5));
    const auto look = [&] { return viewport()->grab(onSwitch).toImage(); };
    pointAt(cell(0, 0).center());
    const QImage untouched = look();
    pointAt(onSwitch.center());

    ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "1", "mousedown", "1"}).exitCode, 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return toggles.count() == 1; }));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return toggles.count() == 2; })) << toggles.count() << " toggles";
    EXPECT_TRUE(kit_test::waitUntil([&] { return look() == untouched; })) << "not drawn on and let go";
    QTest::qWait(50);
    ASSERT_EQ(toggles.count(), 2);
    EXPECT_FALSE(toggles.at(0).at(1).toBool());
    EXPECT_TRUE(toggles.at(1).at(1).toBool());
}

// Chooses the entry named `text` of the next popup menu once it is open
// (the row menu runs its own event loop); an empty text closes it unchosen.
void pickFromNextMenu(const QString& text) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        for (QAction* action : menu->actions()) {
            if (!text.isEmpty() && action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    poll->start(10);
}

// Every control of the rule list that acts, clicked as the user clicks it,
// and the request it must give with the rule it names (the second rule, so
// that a row mixed up with the first one fails).
TEST_F(ContentWidgetTest, EveryActionRequestsItsOperationOnItsRule) {
    enum Signal { kAdd, kToggle, kRetry, kEdit, kDuplicate, kDelete };
    struct Row {
        const char* name;
        std::function<void()> act;
        Signal signal;  // the one request expected
        quint64 ruleId;  // 0: no argument
        int active;  // the toggle's new state, -1: not a toggle
        bool nothing;  // no request at all
    };
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db", false, true, 1, 2)});
    auto* addButton = content_.findChild<ui_kit::SvgPushButton*>();
    ASSERT_NE(addButton, nullptr);
    const auto clickCell = [this](const QRect& target) {
        return [this, target] { QTest::mouseClick(viewport(), Qt::LeftButton, {}, target.center()); };
    };
    const auto fromMenu = [this](const QString& entry) {
        return [this, entry] {
            pickFromNextMenu(entry);
            QTest::mouseClick(viewport(), Qt::LeftButton, {}, PortMappingDelegate::menuRect(cell(1, 5)).center());
        };
    };
    const Row rows[] = {
        {"the header's add button", [&] { QTest::mouseClick(addButton, Qt::LeftButton); }, kAdd, 0, -1, false},
        {"the second rule's switch", clickCell(PortMappingDelegate::switchRect(cell(1, 5))), kToggle, 2, 1, false},
        {"the first rule's switch", clickCell(PortMappingDelegate::switchRect(cell(0, 5))), kToggle, 1, 0, false},
        {"the failed rule's retry link", clickCell(PortMappingDelegate::retryRect(cell(1, 4))), kRetry, 2, -1, false},
        {"Edit in the row menu", fromMenu(ui_text::kEdit), kEdit, 2, -1, false},
        {"Duplicate in the row menu", fromMenu(ui_text::kDuplicate), kDuplicate, 2, -1, false},
        {"Delete in the row menu", fromMenu(ui_text::kDelete), kDelete, 2, -1, false},
        {"the row menu closed unchosen", fromMenu(QString()), kAdd, 0, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy adds(&content_, &PortMappingContentWidget::addRequested);
        QSignalSpy toggles(&content_, &PortMappingContentWidget::toggleRequested);
        QSignalSpy retries(&content_, &PortMappingContentWidget::retryRequested);
        QSignalSpy edits(&content_, &PortMappingContentWidget::editRequested);
        QSignalSpy duplicates(&content_, &PortMappingContentWidget::duplicateRequested);
        QSignalSpy deletes(&content_, &PortMappingContentWidget::deleteRequested);
        QSignalSpy* spies[] = {&adds, &toggles, &retries, &edits, &duplicates, &deletes};
        row.act();
        QTest::qWait(20);
        for (int kind = kAdd; kind <= kDelete; ++kind) {
            const int expected = !row.nothing && kind == row.signal ? 1 : 0;
            ASSERT_EQ(spies[kind]->count(), expected) << "request kind " << kind;
        }
        if (row.nothing) continue;
        QSignalSpy& fired = *spies[row.signal];
        if (row.ruleId != 0) { EXPECT_EQ(fired.at(0).at(0).toULongLong(), row.ruleId); }
        if (row.active >= 0) { EXPECT_EQ(fired.at(0).at(1).toBool(), row.active == 1); }
    }
    content_.setRules({});
    auto* empty = content_.findChild<PortMappingEmptyWidget*>();
    ASSERT_TRUE(empty && empty->isVisible());
    QSignalSpy adds(&content_, &PortMappingContentWidget::addRequested);
    QTest::mouseClick(empty->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(adds.count(), 1) << "the empty list's add button";
}

// The columns start at their designed widths, the target column wide
// enough for the longest IPv4 address, and the actions column takes the
// rest; each row is 48 high.
TEST_F(ContentWidgetTest, TheColumnsAndRowsKeepTheirSizes) {
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db", false, true, 1, 2)});
    const QHeaderView* columns = content_.table()->horizontalHeader();
    const int target = std::max(124, PortMappingDelegate::textCellWidth(QStringLiteral("255.255.255.255")));
    const int widths[] = {180, 124, target, 124, 160};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(columns->sectionSize(i), widths[i]) << "column " << i;
    EXPECT_EQ(columns->sectionResizeMode(5), QHeaderView::Stretch) << "the actions take the rest";
    EXPECT_EQ(cell(0, 0).height(), 48);
    EXPECT_EQ(cell(1, 0).top(), cell(0, 0).bottom() + 1) << "the second row follows the first";
}

TEST_F(ContentWidgetTest, HoveringTheInfoIconExplainsTheFailure) {
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db", false, true, 1, 2), rule(3, "x", false, true, 1, 4)});
    QTest::mouseMove(viewport(), PortMappingDelegate::infoRect(cell(1, 4)).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_.tip() && content_.tip()->isVisible(); }));
    EXPECT_TRUE(content_.tip()->text().contains(QStringLiteral("1024")));
    EXPECT_EQ(content_.tip()->width(), 272);
    if (!qgetenv("ORVO_SHOT_DIR").isEmpty()) {
        content_.tip()->grab().save(QDir(qgetenv("ORVO_SHOT_DIR")).filePath("port_mapping_tip.png"));
    }
    // Off the icon within the same cell.
    QTest::mouseMove(viewport(), QPoint(cell(1, 4).left() + 30, cell(1, 4).center().y()));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !content_.tip()->isVisible(); }));
    // Code 4 has no text: no tip.
    QTest::mouseMove(viewport(), PortMappingDelegate::infoRect(cell(2, 4)).center());
    QTest::qWait(50);
    EXPECT_FALSE(content_.tip()->isVisible());
    EXPECT_TRUE(portMappingFailureText(0).isEmpty());
}

// Each failure code of a rule has its own words in the tip; the codes the
// list knows no words for show no tip.
TEST_F(ContentWidgetTest, EachFailureCodeExplainsItselfInTheTip) {
    const std::pair<int, QString> codes[] = {{1, ui_text::kTheLocalPortIsInUseBy},
                                             {2, ui_text::kPermissionDeniedForThisPortTryA},
                                             {3, ui_text::kFailedToBindLocalPortCheckIf},
                                             {10, ui_text::kConnectionRefusedByTargetHostCheckThe},
                                             {11, ui_text::kTargetHostNotRespondingCheckTheRemote},
                                             {12, ui_text::kRemoteErrorPleaseTryAgainLater},
                                             {99, ui_text::kPortForwardingFailedPleaseTryAgainLater}};
    std::vector<Rule> rules;
    for (const auto& [code, text] : codes) rules.push_back(rule(rules.size() + 1, "r", false, true, 1, code));
    content_.setRules(rules);
    for (int row = 0; row < static_cast<int>(rules.size()); ++row) {
        SCOPED_TRACE(codes[row].first);
        pointAt(cell(row, 0).center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return !content_.tip() || !content_.tip()->isVisible(); }));
        pointAt(PortMappingDelegate::infoRect(cell(row, 4)).center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return content_.tip() && content_.tip()->isVisible(); }));
        EXPECT_EQ(content_.tip()->text(), codes[row].second);
    }
}

// The row menu's icon is drawn hovered on the screen while the pointer
// rests on it, and plain again however the pointer leaves it.
TEST_F(ContentWidgetTest, TheRowMenuIconIsDrawnHoveredOnlyUnderThePointer) {
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db", false, true, 0)});
    const QRect actions = cell(0, 5);
    const QRect menu = PortMappingDelegate::menuRect(actions);
    // What the screen shows: a state the view is not repainted for stays there.
    const auto look = [&] { return kit_test::screenImage(QRect(viewport()->mapToGlobal(menu.topLeft()), menu.size())); };
    pointAt(cell(1, 0).center());
    QApplication::processEvents();
    const QImage plain = look();
    const QPoint outside = content_.frameGeometry().bottomRight() + QPoint(40, 40);
    const std::pair<const char*, std::function<void()>> exits[] = {
        {"elsewhere in its cell", [&] { pointAt(QPoint(actions.left() + 54, actions.center().y())); }},
        {"another cell of the row", [&] { pointAt(cell(0, 3).center()); }},
        {"the row's status cell", [&] { pointAt(cell(0, 4).center()); }},
        {"another row's actions", [&] { pointAt(PortMappingDelegate::switchRect(cell(1, 5)).center()); }},
        {"out of the list", [&] { kit_test::movePointer(outside); }},
    };
    for (const auto& [name, leave] : exits) {
        SCOPED_TRACE(name);
        pointAt(menu.center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return look() != plain; })) << "not drawn hovered";
        leave();
        EXPECT_TRUE(kit_test::waitUntil([&] { return look() == plain; })) << "still drawn hovered";
    }
    // Held down it has a third look.
    pointAt(menu.center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return look() != plain; }));
    const QImage hovered = look();
    QTest::mousePress(viewport(), Qt::LeftButton, {}, menu.center());
    EXPECT_TRUE(kit_test::waitUntil([&] {
        const QImage now = look();
        return now != hovered && now != plain;
    })) << "not drawn pressed";
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, cell(1, 0).center());
}

// However the pointer leaves the info icon, and whatever opens over the list
// while it rests there, the tip goes: the table reports moves within cells
// only and the tip hears nothing until the pointer enters it and leaves.
TEST_F(ContentWidgetTest, TheTipGoesWhenThePointerLeavesTheIconOrABoxOpens) {
    content_.setRules({rule(1, "web", false, true, 1, 1), rule(2, "db", false, true, 1, 2)});
    // The window's boxes open in an overlay laid over its whole content.
    QWidget box(&content_);
    box.setAttribute(Qt::WA_StyledBackground);
    box.setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 80);"));
    box.setGeometry(content_.rect());
    box.hide();
    const QPoint outside = content_.frameGeometry().bottomRight() + QPoint(40, 40);
    const std::pair<const char*, std::function<void()>> exits[] = {
        {"another cell of the row", [&] { pointAt(cell(0, 1).center()); }},
        {"another row", [&] { pointAt(cell(1, 2).center()); }},
        {"a box opens over the list", [&] {
             box.show();
             box.raise();
         }},
        {"out of the window", [&] { kit_test::movePointer(outside); }},
        {"the rule editor opens", [&] { content_.setEditorOpen(true); }},
    };
    for (const auto& [name, leave] : exits) {
        SCOPED_TRACE(name);
        // Each time from elsewhere: the icon's state was reset with the tip.
        pointAt(cell(0, 0).center());
        pointAt(PortMappingDelegate::infoRect(cell(0, 4)).center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return content_.tip() && content_.tip()->isVisible(); }));
        leave();
        EXPECT_TRUE(kit_test::waitUntil([&] { return !content_.tip()->isVisible(); }));
        box.hide();
        content_.setEditorOpen(false);
    }
}

// The pointer may rest on the tip; leaving it takes the tip away and tells
// the list, whatever is under the pointer then.
TEST_F(ContentWidgetTest, LeavingTheTipHidesItAndSaysSo) {
    content_.setRules({rule(1, "web", false, true, 1, 1)});
    pointAt(cell(0, 0).center());
    pointAt(PortMappingDelegate::infoRect(cell(0, 4)).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_.tip() && content_.tip()->isVisible(); }));
    PortMappingTipWidget* tip = content_.tip();
    QSignalSpy hidden(tip, &PortMappingTipWidget::tipHidden);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tip, &leave);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(hidden.count(), 1);
}

// The tip on the screen, on both desktops: its box as tall as its text,
// every line whole inside it and a border all round.
TEST_F(ContentWidgetTest, TheTipIsPaintedWholeWithItsBorder) {
    content_.setRules({rule(1, "a", false, true, 1, 1), rule(2, "b", false, true, 1, 2), rule(3, "c", false, true, 1, 3),
                       rule(4, "d", false, true, 1, 11)});
    const QColor border = ui_kit::themeColor(client::theme::kBorderGray217);
    const auto isBorder = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - border.red()) < 24 && std::abs(qGreen(pixel) - border.green()) < 24 &&
               std::abs(qBlue(pixel) - border.blue()) < 24;
    };
    for (const bool composited : {false, true}) {
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok());
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(testing::Message() << "composited " << composited << " row " << row);
            pointAt(cell(row, 0).center());
            pointAt(PortMappingDelegate::infoRect(cell(row, 4)).center());
            ASSERT_TRUE(kit_test::waitUntil([&] { return content_.tip() && content_.tip()->isVisible(); }));
            PortMappingTipWidget* tip = content_.tip();
            // Qt may take in a notice of the tip's earlier size after this
            // row's size was set: the tip is measured once Qt and the X
            // server agree on its size.
            ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::serverSize(*tip) == tip->size(); }))
                << tip->height() << " against " << kit_test::serverSize(*tip).height() << " on the server";
            auto* label = tip->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            const QVector<ui_kit::DrawnText> lines = ui_kit::drawnTexts(label);
            ASSERT_FALSE(lines.isEmpty());
            for (const ui_kit::DrawnText& line : lines) {
                EXPECT_LE(line.rect.bottom(), label->height()) << line.text.toStdString();
            }
            EXPECT_LE(label->geometry().bottom(), tip->height() - 8);
            // The box ends under the text, not far below it.
            EXPECT_LE(tip->height() - label->geometry().bottom(), 30);
            // The border on every side, read off the screen.
            QImage shown;
            ASSERT_TRUE(kit_test::waitUntil([&] {
                shown = kit_test::screenImage(*tip);
                return isBorder(shown.pixel(0, tip->height() / 2));
            })) << "left edge " << QColor(shown.pixel(0, tip->height() / 2)).name().toStdString();
            const int w = tip->width(), h = tip->height();
            for (const QPoint& edge : {QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(12, h - 1)}) {
                EXPECT_TRUE(isBorder(shown.pixel(edge))) << edge.x() << "," << edge.y() << " "
                                                        << QColor(shown.pixel(edge)).name().toStdString();
            }
            EXPECT_EQ(QColor(shown.pixel(w / 2, h - 4)), QColor(Qt::white)) << "the box is whole to its foot";
            kit_test::saveScreenShot(*tip, QStringLiteral("port_mapping_tip_%1_%2.png").arg(composited).arg(row));
        }
        pointAt(cell(0, 0).center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return !content_.tip()->isVisible(); }));
    }
}

// The pointer on one failed rule's Retry link lights that link alone: the
// other failed rules' links stay as they were.
TEST_F(ContentWidgetTest, HoveringARetryLinkLightsThatLinkAlone) {
    content_.setRules(
        {rule(1, "web", false, true, 1, 1), rule(2, "db", false, true, 1, 2), rule(3, "cache", false, true, 1, 3)});
    const auto link = [this](int row) {
        return viewport()->grab(PortMappingDelegate::retryRect(cell(row, 4))).toImage();
    };
    pointAt(cell(1, 0).center());
    const QImage first = link(0);
    const QImage third = link(2);
    const QImage second = link(1);

    pointAt(PortMappingDelegate::retryRect(cell(1, 4)).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return link(1) != second; })) << "the hovered link is not lit";
    EXPECT_EQ(link(0), first) << "the rule above is lit too";
    EXPECT_EQ(link(2), third) << "the rule below is lit too";

    // Off the link, onto its rule's word or onto another failed rule's, it goes plain.
    for (const int row : {1, 2}) {
        SCOPED_TRACE(row == 1 ? "onto its own word" : "onto the next rule's word");
        pointAt(PortMappingDelegate::retryRect(cell(1, 4)).center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return link(1) != second; }));
        pointAt(QPoint(cell(row, 4).left() + 30, cell(row, 4).center().y()));
        EXPECT_TRUE(kit_test::waitUntil([&] { return link(1) == second; })) << "still lit";
    }

    // Held down, the link takes a look of its own.
    pointAt(PortMappingDelegate::retryRect(cell(1, 4)).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return link(1) != second; }));
    const QImage hovered = link(1);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, PortMappingDelegate::retryRect(cell(1, 4)).center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return link(1) != hovered; })) << "the pressed link looks hovered";
    EXPECT_NE(link(1), second) << "the pressed link looks plain";
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, PortMappingDelegate::retryRect(cell(1, 4)).center());
}

// The info icon of a failed rule is drawn hovered while the pointer rests on
// it, and on no other rule's row; the pointer on the Retry link beside it
// leaves it plain.
TEST_F(ContentWidgetTest, TheInfoIconIsDrawnHoveredOnlyUnderThePointer) {
    content_.setRules(
        {rule(1, "web", false, true, 1, 1), rule(2, "db", false, true, 1, 2), rule(3, "x", false, true, 1, 4)});
    const auto icon = [this](int row) {
        return viewport()->grab(PortMappingDelegate::infoRect(cell(row, 4))).toImage();
    };
    pointAt(cell(1, 0).center());
    const QImage first = icon(0);
    const QImage second = icon(1);

    pointAt(PortMappingDelegate::infoRect(cell(1, 4)).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return icon(1) != second; })) << "the hovered icon is not lit";
    EXPECT_EQ(icon(0), first) << "the rule above is lit too";
    pointAt(PortMappingDelegate::retryRect(cell(1, 4)).center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return icon(1) == second; })) << "still lit with the pointer on Retry";
    EXPECT_EQ(icon(0), first);

    // A failure with no words opens no tip, whose going would take the
    // icon's hover with it: the icon itself goes plain as the pointer leaves.
    const QRect status = cell(2, 4);
    // What the screen shows: a state the view is not repainted for stays there.
    const QRect info = PortMappingDelegate::infoRect(status);
    const auto look = [&] {
        return kit_test::screenImage(QRect(viewport()->mapToGlobal(info.topLeft()), info.size()));
    };
    const std::pair<const char*, QPoint> exits[] = {
        {"onto the failure's word", QPoint(status.left() + 30, status.center().y())},
        {"onto Retry", PortMappingDelegate::retryRect(status).center()},
    };
    for (const auto& [name, off] : exits) {
        SCOPED_TRACE(name);
        pointAt(cell(2, 0).center());
        QApplication::processEvents();
        const QImage plain = look();
        pointAt(info.center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return look() != plain; })) << "the hovered icon is not lit";
        EXPECT_FALSE(content_.tip() && content_.tip()->isVisible());
        pointAt(off);
        EXPECT_TRUE(kit_test::waitUntil([&] { return look() == plain; })) << "still lit";
    }

    // The Chinese words fit the widths the design gives them, so the icon
    // starts where the design puts it, 86 pixels into the cell, and answers
    // the pointer from its very first column.
    EXPECT_EQ(info.left() - status.left(), 86);
    pointAt(cell(2, 0).center());
    QApplication::processEvents();
    const QImage plain = look();
    pointAt(QPoint(status.left() + 86, info.center().y()));
    EXPECT_TRUE(kit_test::waitUntil([&] { return look() != plain; })) << "not lit on its first column";
}

// The info icon reports the pointer's coming once and its going once,
// however it moves on the icon meanwhile, and nothing while no icon is
// under the pointer.
TEST_F(ContentWidgetTest, TheInfoIconReportsEachEntryAndExitOnce) {
    content_.setRules({rule(1, "web", false, true, 1, 4), rule(2, "db", false, true, 1, 4)});
    auto* delegate = qobject_cast<PortMappingDelegate*>(content_.table()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QSignalSpy hovered(delegate, &PortMappingDelegate::infoIconHovered);
    pointAt(cell(0, 0).center());
    pointAt(cell(1, 1).center());
    pointAt(cell(1, 5).center());
    const QRect info = PortMappingDelegate::infoRect(cell(1, 4));
    pointAt(info.center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !hovered.isEmpty(); }));
    pointAt(info.center() + QPoint(2, 1));
    pointAt(info.center() + QPoint(-2, -1));
    pointAt(QPoint(cell(1, 4).left() + 30, cell(1, 4).center().y()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return hovered.size() >= 2; }));
    QApplication::processEvents();
    ASSERT_EQ(hovered.size(), 2) << "moves before the icon, or on it, were reported";
    EXPECT_EQ(hovered[0][0].toULongLong(), 2u);
    EXPECT_TRUE(hovered[0][1].toBool());
    EXPECT_EQ(hovered[1][0].toULongLong(), 2u);
    EXPECT_FALSE(hovered[1][1].toBool()) << "leaving the icon within its cell";

    pointAt(info.center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return hovered.size() >= 3; }));
    pointAt(cell(1, 3).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return hovered.size() >= 4; }));
    EXPECT_EQ(hovered[3][0].toULongLong(), 2u);
    EXPECT_FALSE(hovered[3][1].toBool()) << "leaving the icon for another cell";

    // Once the icon's state is reset (its tip went), the pointer coming back
    // is a new coming.
    pointAt(info.center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return hovered.size() >= 5; }));
    delegate->resetInfoState();
    pointAt(cell(1, 3).center());
    pointAt(info.center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return hovered.size() >= 6 && hovered.last()[1].toBool(); }))
        << "the icon took the pointer for one still resting there";
}

// The knob of a switched-on rule, as wide as the white run through the
// middle of the track: small at rest, wider under the pointer and stretched
// wider still while the button holds it down.
TEST_F(ContentWidgetTest, TheSwitchKnobGrowsUnderThePointerAndStretchesWhilePressed) {
    content_.setRules({rule(1, "web", true, true, 0)});
    const QRect onSwitch = PortMappingDelegate::switchRect(cell(0, 5));
    const auto knobWidth = [&] {
        const QImage image = viewport()->grab(onSwitch).toImage();
        int run = 0, longest = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, image.height() / 2);
            run = pixel.red() > 230 && pixel.green() > 230 && pixel.blue() > 230 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    };
    pointAt(cell(0, 0).center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return knobWidth() == 12; })) << knobWidth() << " wide at rest";
    pointAt(onSwitch.center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return knobWidth() == 14; })) << knobWidth() << " wide under the pointer";
    pointAt(PortMappingDelegate::menuRect(cell(0, 5)).center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return knobWidth() == 12; })) << knobWidth() << " wide, the pointer on the menu";
    pointAt(onSwitch.center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return knobWidth() == 14; }));
    QTest::mousePress(viewport(), Qt::LeftButton, {}, onSwitch.center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return knobWidth() == 17; })) << knobWidth() << " wide while pressed";
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, onSwitch.center());
}

// What the cells paint, read from the painter: each text cell's text eight
// pixels in and shortened to fit between its paddings, the statuses' words
// right of their icons and Retry centred in its link; the rows' backgrounds
// alternate and the name is drawn darker than the other columns.
TEST_F(ContentWidgetTest, EachCellPaintsItsTextAtItsPlace) {
    // A long name of narrow letters: a few pixels more or less room shorten it elsewhere.
    const std::string longName(120, 'i');
    content_.setRules({rule(1, longName.c_str(), true, true, 0),
                       rule(2, "db", false, true, 1, 2), rule(3, "x", false, false, 0)});
    QApplication::processEvents();
    const QVector<ui_kit::DrawnText> texts = ui_kit::drawnTexts(viewport());
    const auto drawnIn = [&](const QRect& area) {
        QVector<ui_kit::DrawnText> inside;
        for (const auto& t : texts) {
            if (area.contains(t.rect.center().toPoint())) inside.push_back(t);
        }
        return inside;
    };
    const QRect name = cell(0, 0);
    const auto shortened = drawnIn(name);
    ASSERT_EQ(shortened.size(), 1);
    EXPECT_TRUE(ui_kit::isElided(shortened[0].text)) << shortened[0].text.toStdString();
    EXPECT_NEAR(shortened[0].rect.left(), name.left() + 8, 0.5);
    EXPECT_LE(shortened[0].rect.right(), name.right() - 8 + 1);
    EXPECT_GE(shortened[0].rect.right(), name.right() - 8 - 14) << "shortened no more than it must be";
    for (const auto& [row, column, text] : {std::tuple{1, 0, "db"}, std::tuple{1, 1, "8002"},
                                            std::tuple{1, 2, "127.0.0.1"}, std::tuple{1, 3, "80"}}) {
        const auto drawn = drawnIn(cell(row, column));
        ASSERT_EQ(drawn.size(), 1) << text;
        EXPECT_EQ(drawn[0].text, QLatin1String(text));
        EXPECT_NEAR(drawn[0].rect.left(), cell(row, column).left() + 8, 0.5) << text;
    }

    const auto active = drawnIn(cell(0, 4));
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].text, ui_text::kActive);
    EXPECT_NEAR(active[0].rect.left(), cell(0, 4).left() + 22, 0.5);
    const auto failed = drawnIn(cell(1, 4));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0].text, ui_text::kFailed);
    EXPECT_NEAR(failed[0].rect.left(), cell(1, 4).left() + 22, 0.5);
    EXPECT_EQ(failed[1].text, ui_text::kRetry2);
    const QRect retry = PortMappingDelegate::retryRect(cell(1, 4));
    EXPECT_NEAR(failed[1].rect.center().x(), retry.left() + retry.width() / 2.0, 1.0) << "Retry is centred in its link";
    EXPECT_TRUE(drawnIn(cell(2, 4)).isEmpty()) << "an unknown status has only its icon";
    EXPECT_TRUE(drawnIn(cell(0, 5)).isEmpty());

    pointAt(cell(2, 5).center());
    QApplication::processEvents();
    const QImage image = viewport()->grab().toImage();
    const QPoint emptyPart(cell(0, 3).right() - 4, cell(0, 3).top() + 4);
    EXPECT_TRUE(kit_test::paintedAs(image, emptyPart, {client::theme::kFillGray241Alt}, 2)) << "the first row";
    EXPECT_TRUE(kit_test::paintedAs(image, emptyPart + QPoint(0, cell(1, 3).top() - cell(0, 3).top()),
                                    {client::theme::kFillGray249Blue}, 2))
        << "the second row";
    const QRect nameText = cell(1, 0).adjusted(8, 0, 0, 0);
    const QRect portText = cell(1, 1).adjusted(8, 0, 0, 0);
    const QColor background = kit_test::shownColour({client::theme::kFillGray249Blue});
    EXPECT_TRUE(kit_test::paintedAs(image, kit_test::inkPoint(image, nameText, background),
                                    {client::theme::kFillGray249Blue, client::theme::kBorderBlackAlpha230}))
        << "the name's ink";
    EXPECT_TRUE(kit_test::paintedAs(image, kit_test::inkPoint(image, portText, background),
                                    {client::theme::kFillGray249Blue, client::theme::kTextBlackAlpha155}))
        << "the port's ink";
}

// Where the cells' pictures stand, read from the screen as the box round
// what each paints over its row's background: the status icons, the switch's
// track and knob on and off, and the row menu's icon.
TEST_F(ContentWidgetTest, EachCellsPicturesStandAtTheirPlaces) {
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db", false, true, 1, 2), rule(3, "x", false, false, 0)});
    pointAt(QPoint(viewport()->width() - 2, viewport()->height() - 2));
    QApplication::processEvents();
    const QImage image = viewport()->grab().toImage();
    // The box round what is painted in `area` other than the colour at `plain`,
    // relative to the cell.
    const auto inkBox = [&](const QRect& cell, const QRect& area, const QPoint& plain, int threshold = 40) {
        const QColor background = image.pixelColor(plain);
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (kit_test::colourDistance(image.pixelColor(x, y), background) > threshold)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box.translated(-cell.topLeft());
    };
    const auto statusIcon = [&](int row) {
        const QRect c = cell(row, 4);
        return inkBox(c, QRect(c.left(), c.top(), 21, c.height()), c.topLeft() + QPoint(2, 2));
    };
    const auto actions = [&](int row, int from, int width) {
        const QRect c = cell(row, 5);
        return inkBox(c, QRect(c.left() + from, c.top(), width, c.height()), c.topLeft() + QPoint(2, 2));
    };
    // 12-pixel marks at 8 pixels in, a pixel below the middle; the unknown
    // status's 16-pixel picture, whose drawing leaves a pixel free round it.
    EXPECT_EQ(statusIcon(0), QRect(8, 19, 12, 12)) << "active";
    EXPECT_EQ(statusIcon(1), QRect(8, 19, 12, 12)) << "failed";
    EXPECT_EQ(statusIcon(2), QRect(9, 17, 12, 14)) << "unknown";
    // The track 38 x 18 inside the 40 x 20 switch, its border round it when
    // off; the menu's three dots in the middle of its 32-pixel button.
    EXPECT_EQ(actions(0, 0, 52), QRect(9, 15, 38, 18)) << "switched on";
    EXPECT_EQ(actions(1, 0, 52), QRect(8, 14, 40, 20)) << "switched off";
    EXPECT_EQ(actions(0, 56, 40), QRect(68, 22, 16, 4)) << "the menu's dots";
    // The knob along the track's middle: what differs from the track at `trackX`.
    const auto knob = [&](int row, int trackX) {
        const QRect c = cell(row, 5);
        const int mid = c.top() + c.height() / 2;
        const QColor track = image.pixelColor(c.left() + trackX, mid);
        int first = -1, last = -1;
        for (int x = 10; x <= 45; ++x) {  // inside the track's border
            if (kit_test::colourDistance(image.pixelColor(c.left() + x, mid), track) > 60) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return std::pair{first, last};
    };
    // A 12-pixel knob 4 pixels from the track's right end when on, its left when off.
    EXPECT_EQ(knob(0, 14), std::pair(32, 43)) << "on";
    EXPECT_EQ(knob(1, 40), std::pair(12, 23)) << "off";
}

// A one-rule list in a window that deletes itself once closed.
class ContentWidgetClosing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        content = new PortMappingContentWidget(window);
        content->resize(872, 560);
        content->setRules({rule(1, "web", true, true, 0)});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        alive = window;
    }

    QWidget* window = nullptr;
    PortMappingContentWidget* content = nullptr;
    QPointer<QWidget> alive;
};

// The row menu runs its own event loop; the window may close in it (every
// window closes when the user signs out) and take the list and the menu
// with it: the list must not touch itself once the menu returns.
TEST_F(ContentWidgetClosing, AWindowClosedWhileItsRowMenuIsOpenGoesCleanly) {
    bool closedUnderTheMenu = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, window = window, &closedUnderTheMenu] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        closedUnderTheMenu = true;
        window->close();
    });
    poll->start(10);
    content->onActionsClicked(1, window->mapToGlobal(QPoint(100, 100)));
    EXPECT_TRUE(closedUnderTheMenu);
    EXPECT_TRUE(kit_test::waitUntil([&] { return alive.isNull(); }));
}

// Clicked as the user clicks it, the row menu opens only once the table has
// handled the click: a window closed under the menu then finds no table
// handler on the stack to go on with the freed table.
TEST_F(ContentWidgetClosing, AClickedRowMenuOpensAfterTheClickSoItsWindowMayCloseUnderIt) {
    bool inClick = false;
    bool closedUnderTheMenu = false;
    bool closedInsideTheClick = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll, window = window] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        closedUnderTheMenu = true;
        closedInsideTheClick = inClick;
        window->close();
    });
    poll->start(10);
    const QRect actions = content->table()->visualRect(content->model()->index(0, 5));
    inClick = true;
    QTest::mouseClick(content->table()->viewport(), Qt::LeftButton, {}, PortMappingDelegate::menuRect(actions).center());
    inClick = false;
    EXPECT_TRUE(kit_test::waitUntil([&] { return closedUnderTheMenu; }));
    EXPECT_FALSE(closedInsideTheClick);
    EXPECT_TRUE(kit_test::waitUntil([&] { return alive.isNull(); }));
}

}  // namespace
}  // namespace client_ui::port_mapping
