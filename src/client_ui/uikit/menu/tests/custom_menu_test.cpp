#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/tests/menu_test_support.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/utils/image_render.h"
#include "utils/log/log_test_util.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QWidgetAction>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST(CustomMenuTest, ArrowImagesAreWrittenAtomicallyAndNeverThroughLinks) {
    const auto& folder = menu_test::cacheFolder();
    // A second, different folder is ignored.
    ui_kit::CustomMenu::setCacheDirectory(QStringLiteral("/tmp/elsewhere"));
    EXPECT_EQ(ui_kit::CustomMenu::cacheDirectory(), QString::fromStdString(folder.path().string()));

    ui_kit::CustomMenu::prepareSubmenuArrows(1.0);
    const QString arrow = ui_kit::CustomMenu::enabledArrowPath();
    const QString disabled = ui_kit::CustomMenu::disabledArrowPath();
    ASSERT_TRUE(arrow.startsWith(ui_kit::CustomMenu::cacheDirectory()));
    EXPECT_EQ(QImage(arrow).size(), QSize(12, 12));
    EXPECT_EQ(QImage(disabled).size(), QSize(12, 12));

    // Same scale, same bytes: the file is left as it is.
    const ino_t before = inodeOf(arrow);
    ui_kit::CustomMenu::prepareSubmenuArrows(1.0);
    EXPECT_EQ(inodeOf(arrow), before);
    // Another scale replaces it.
    ui_kit::CustomMenu::prepareSubmenuArrows(2.0);
    EXPECT_EQ(QImage(arrow).size(), QSize(24, 24));

    // A link planted at the arrow's path is replaced, its target untouched.
    orvo_test::TempDir other;
    const std::filesystem::path victim = other.path() / "victim.txt";
    std::ofstream(victim) << "keep me";
    std::filesystem::remove(arrow.toStdString());
    std::filesystem::create_symlink(victim, arrow.toStdString());
    ui_kit::CustomMenu::prepareSubmenuArrows(1.0);
    EXPECT_FALSE(std::filesystem::is_symlink(arrow.toStdString()));
    EXPECT_EQ(QImage(arrow).size(), QSize(12, 12));
    std::ifstream in(victim);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep me");
    // No temporary files are left behind.
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder.path()))
        files += item.path().filename().string().rfind("arrow", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 2);
}

// A cache folder that is gone (cleaned up under a running client) is
// reported for each image, and the paths stay the same for the next try.
TEST(CustomMenuTest, ArrowImagesThatCannotBeWrittenAreReported) {
    const std::filesystem::path folder = menu_test::cacheFolder().path();
    ui_kit::CustomMenu::prepareSubmenuArrows(1.0);
    const QString arrow = ui_kit::CustomMenu::enabledArrowPath();
    const std::filesystem::path away = folder.string() + ".away";
    std::filesystem::rename(folder, away);
    orvo_test::StderrCapture capture;
    ui_kit::CustomMenu::prepareSubmenuArrows(2.0);
    const std::string logged = capture.finish();
    std::filesystem::rename(away, folder);
    EXPECT_NE(logged.find("menu_right_arrow result=failed reason=save_failed"), std::string::npos) << logged;
    EXPECT_NE(logged.find("menu_right_arrow result=failed reason=disabled_save_failed"), std::string::npos)
        << logged;
    EXPECT_EQ(ui_kit::CustomMenu::enabledArrowPath(), arrow);
    EXPECT_EQ(QImage(arrow).size(), QSize(12, 12)) << "the image already there is kept";
}

TEST(CustomMenuTest, PlainActionsSizesAndArrowKeys) {
    menu_test::cacheFolder();
    ui_kit::CustomMenu menu(true, false, false, nullptr, 1.0);
    QAction* first = menu.addAction(QStringLiteral("First"));
    menu.addSeparator();
    QAction* second = menu.addAction(QStringLiteral("Second"));
    menu.addAction(QStringLiteral("Third"));
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    const QRect firstRect = menu.actionGeometry(first);
    EXPECT_EQ(firstRect.height(), 32);
    EXPECT_GE(firstRect.width(), 176);
    EXPECT_EQ(menu.actionGeometry(menu.actions()[1]).height(), 5);

    // Neither Up nor Down moves the highlight, from a row with rows on both
    // sides of it. (Left and Right do nothing in a one-column menu without
    // submenus, the client's menu or not.)
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        menu.setActiveAction(second);
        QTest::keyClick(&menu, key);
        EXPECT_EQ(menu.activeAction(), second) << QKeySequence(key).toString().toStdString();
        EXPECT_TRUE(menu.isVisible()) << QKeySequence(key).toString().toStdString();
    }
    // It slides into place from 3 px above.
    QTRY_COMPARE_WITH_TIMEOUT(menu.pos(), QPoint(100, 100), 2000);
    menu.closeMenu(true);
    QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), 2000);
}

// The menu's style changes its margins, frame and icon size only: every
// other measure (scroller, tear-off, submenu overlap, the frame kept from
// the screen's edge) is the application style's.
TEST(CustomMenuTest, MeasuresItDoesNotSetAreTheApplicationStyles) {
    menu_test::cacheFolder();
    ui_kit::CustomMenu menu(true, false, false, nullptr, 1.0);
    QStyle* base = QApplication::style();
    for (const QStyle::PixelMetric metric :
         {QStyle::PM_MenuScrollerHeight, QStyle::PM_MenuTearoffHeight, QStyle::PM_SubMenuOverlap,
          QStyle::PM_MenuDesktopFrameWidth, QStyle::PM_ScrollBarExtent}) {
        EXPECT_EQ(menu.style()->pixelMetric(metric, nullptr, &menu), base->pixelMetric(metric, nullptr, &menu))
            << "metric " << metric;
    }
}

}  // namespace

namespace {

// While a submenu holds the mouse, moving over an item widget of the menu
// above enters that widget and moving off it leaves it; a left press and
// release over it reach it; a right press does not.
TEST(CustomMenuTest, SubmenuForwardsClicksToItemsOfItsParent) {
    menu_test::cacheFolder();
    ui_kit::CustomMenu parent(true, true, false, nullptr, 1.0);
    auto* item = new QWidget;
    item->setFixedSize(200, 32);
    int presses = 0;
    int releases = 0;
    int enters = 0;
    int leaves = 0;
    struct Counter : QObject {
        int* presses;
        int* releases;
        int* enters;
        int* leaves;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) ++*presses;
            if (event->type() == QEvent::MouseButtonRelease) ++*releases;
            if (event->type() == QEvent::Enter) ++*enters;
            if (event->type() == QEvent::Leave) ++*leaves;
            return false;
        }
    } counter;
    counter.presses = &presses;
    counter.releases = &releases;
    counter.enters = &enters;
    counter.leaves = &leaves;
    item->installEventFilter(&counter);
    auto* action = new QWidgetAction(&parent);
    action->setDefaultWidget(item);
    parent.addAction(action);
    auto* child = new ui_kit::CustomMenu(false, true, false, &parent, 1.0);
    child->addAction(QStringLiteral("Child entry"));

    parent.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, 5000));
    child->popup(parent.geometry().topRight());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(child, 5000));
    const QPoint overItem = item->mapToGlobal(QPoint(20, 10));
    const QPoint inChild = child->mapFromGlobal(overItem);
    const auto moveTo = [&](const QPoint& local) {
        QMouseEvent move(QEvent::MouseMove, local, child->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(child, &move);
    };
    moveTo(inChild);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 0);
    moveTo(child->actionGeometry(child->actions().first()).center());
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
    enters = 0;
    QTest::mousePress(child, Qt::RightButton, Qt::NoModifier, inChild);
    EXPECT_EQ(presses, 0);
    QTest::mousePress(child, Qt::LeftButton, Qt::NoModifier, inChild);
    QTest::mouseRelease(child, Qt::LeftButton, Qt::NoModifier, inChild);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(enters, 1) << "a press over the item enters it first";
    child->close();
    parent.close();
}

// A menu opened by an item widget and owned by it still passes clicks on to
// the items of the menu holding that widget: owners that are no menus are
// stepped over on the way up.
TEST(CustomMenuTest, MenuOwnedByAnItemWidgetForwardsToTheMenuAboveIt) {
    menu_test::cacheFolder();
    ui_kit::CustomMenu parent(true, true, false, nullptr, 1.0);
    auto* item = new QWidget;
    item->setFixedSize(200, 32);
    struct PressCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) ++presses;
            return false;
        }
    } counter;
    item->installEventFilter(&counter);
    auto* action = new QWidgetAction(&parent);
    action->setDefaultWidget(item);
    parent.addAction(action);
    parent.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, 5000));
    ASSERT_EQ(item->parentWidget(), &parent);
    auto* child = new ui_kit::CustomMenu(false, true, false, item, 1.0);
    child->addAction(QStringLiteral("Child entry"));
    child->popup(parent.geometry().topRight());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(child, 5000));

    QTest::mousePress(child, Qt::LeftButton, Qt::NoModifier, child->mapFromGlobal(item->mapToGlobal(QPoint(20, 10))));
    EXPECT_EQ(counter.presses, 1);
    child->close();
    parent.close();
}

}  // namespace

namespace {

TEST(CustomMenuTest, EntryWidgetMenuKnowsItsOpener) {
    menu_test::cacheFolder();
    auto* opener = new QWidget;
    opener->setGeometry(400, 400, 60, 30);
    opener->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opener, 5000));
    ui_kit::EntryWidgetMenu menu(opener, true, true, false, nullptr, 1.0);
    EXPECT_TRUE(menu.isOnEntryWidget(opener->mapToGlobal(QPoint(10, 10))));
    EXPECT_FALSE(menu.isOnEntryWidget(opener->mapToGlobal(QPoint(70, 10))));
    delete opener;
    EXPECT_FALSE(menu.isOnEntryWidget(QPoint(410, 410)));
}

}  // namespace

namespace {

using client::theme::kFillAlmostWhiteAlpha250;
using client::theme::kFillBlackAlpha23;
using client::theme::kTextBlackAlpha89;
using client::theme::kTextDeepPrimary;

// A menu that hands out the options it draws a row with.
struct RowOptionsMenu : ui_kit::CustomMenu {
    RowOptionsMenu() : CustomMenu(true, true, false, nullptr, 1.0) {}
    using CustomMenu::initStyleOption;
};

// The plain rows of a menu paint the hovered one's plate, their text in the
// colour of their state, the text beside the icon or in its place, a
// shortcut after a tab at the right, and a submenu's arrow in its state.
TEST(CustomMenuTest, PlainRowsPaintTheirState) {
    menu_test::cacheFolder();
    ui_kit::CustomMenu::prepareSubmenuArrows(1.0);
    RowOptionsMenu menu;
    QAction* hovered = menu.addAction(QStringLiteral("Hovered"));
    QAction* plain = menu.addAction(QStringLiteral("Plain\tCtrl+P"));
    QAction* disabled = menu.addAction(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    QAction* withIcon =
        menu.addAction(QIcon(ui_kit::renderSvgPixmap(":/control/menu/new_menu_checked.svg", QSize(20, 20), 1.0)),
                       QStringLiteral("Icon"));
    auto* sub = new ui_kit::CustomMenu(false, true, false, &menu, 1.0);
    sub->addAction(QStringLiteral("Inner"));
    QAction* subEntry = menu.addMenu(sub);
    subEntry->setText(QStringLiteral("Sub"));
    auto* offSub = new ui_kit::CustomMenu(false, true, false, &menu, 1.0);
    offSub->addAction(QStringLiteral("Inner"));
    QAction* offSubEntry = menu.addMenu(offSub);
    offSubEntry->setText(QStringLiteral("Off"));
    offSubEntry->setEnabled(false);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    menu.setActiveAction(hovered);
    const QImage image = menu.grab().toImage();

    const auto row = [&](QAction* action) { return menu.actionGeometry(action); };
    // The plate: inside the rounded rect, on no glyph (the row's far right).
    const QPoint plateHovered(row(hovered).right() - 8, row(hovered).center().y());
    EXPECT_TRUE(kit_test::paintedAs(image, plateHovered, {kFillAlmostWhiteAlpha250, kFillBlackAlpha23}));
    EXPECT_TRUE(kit_test::paintedAs(image, QPoint(row(disabled).right() - 8, row(disabled).center().y()),
                                    {kFillAlmostWhiteAlpha250}));
    EXPECT_TRUE(kit_test::paintedAs(image, QPoint(row(withIcon).right() - 8, row(withIcon).center().y()),
                                    {kFillAlmostWhiteAlpha250}));

    const QColor background = kit_test::shownColour({kFillAlmostWhiteAlpha250});
    const auto textArea = [&](QAction* action) {
        const QRect r = row(action);
        return QRect(r.left() + 18, r.top() + 4, 60, r.height() - 8);
    };
    EXPECT_TRUE(kit_test::paintedAs(image, kit_test::inkPoint(image, textArea(plain), background),
                                    {kFillAlmostWhiteAlpha250, kTextDeepPrimary}, 40));
    EXPECT_TRUE(kit_test::paintedAs(image, kit_test::inkPoint(image, textArea(disabled), background),
                                    {kFillAlmostWhiteAlpha250, kTextBlackAlpha89}, 40));

    // Without an icon the text starts where the icon would be; with one, it
    // starts past it.
    const auto inked = [&](const QRect& area) {
        const QPoint at = kit_test::inkPoint(image, area, background);
        return kit_test::colourDistance(kit_test::overWhite({image.pixelColor(at)}), background) > 60;
    };
    const QRect r = row(withIcon);
    EXPECT_TRUE(inked(QRect(r.left() + 12, r.top() + 8, 20, 16))) << "the icon";
    EXPECT_FALSE(inked(QRect(r.left() + 34, r.top() + 4, 11, r.height() - 8))) << "the gap before the text";
    EXPECT_TRUE(inked(QRect(r.left() + 46, r.top() + 4, 12, r.height() - 8))) << "the text after the icon";
    const QRect d = row(disabled);
    EXPECT_TRUE(inked(QRect(d.left() + 18, d.top() + 4, 8, d.height() - 8))) << "a row without an icon";

    // The shortcut ends 30 px short of the right edge.
    const QRect p = row(plain);
    EXPECT_TRUE(inked(QRect(p.right() - 40, p.top() + 4, 10, p.height() - 8))) << "the shortcut";
    EXPECT_FALSE(inked(QRect(p.right() - 28, p.top() + 2, 26, p.height() - 4)));
    EXPECT_FALSE(inked(QRect(p.left() + 70, p.top() + 4, 20, p.height() - 8))) << "no tab drawn after the name";

    // The submenu arrows: the enabled one darker than the disabled one.
    const auto arrowInk = [&](QAction* action) {
        const QRect a = row(action);
        const QRect arrow(a.right() - 23, a.top() + (a.height() - 12) / 2, 12, 12);
        return kit_test::colourDistance(
            kit_test::overWhite({image.pixelColor(kit_test::inkPoint(image, arrow, background))}), background);
    };
    EXPECT_GT(arrowInk(subEntry), 60);
    EXPECT_GT(arrowInk(offSubEntry), 10);
    EXPECT_GT(arrowInk(subEntry), arrowInk(offSubEntry) + 30);

    // A disabled row under the pointer gets no plate. (QMenu makes a
    // disabled row current only when nothing else moved it, so the row is
    // drawn here as the menu draws a current one.)
    QStyleOptionMenuItem option;
    menu.initStyleOption(&option, disabled);
    option.state |= QStyle::State_Selected;
    option.rect = QRect(QPoint(0, 0), row(disabled).size());
    QImage current(option.rect.size(), QImage::Format_ARGB32);
    current.fill(Qt::white);
    {
        QPainter painter(&current);
        menu.style()->drawControl(QStyle::CE_MenuItem, &option, &painter, &menu);
    }
    EXPECT_TRUE(kit_test::paintedAs(current, QPoint(option.rect.right() - 8, option.rect.center().y()), {}));
    menu.close();
}

// A row's icon is drawn in the mode of the row's state: active under the
// pointer, disabled on a disabled row, normal otherwise.
// A submenu's entry lifts a large text: by one pixel at 24, by two above
// it, by none below; a plain row of the same font never moves.
TEST(CustomMenuTest, ASubmenuEntryLiftsALargeText) {
    menu_test::cacheFolder();
    ui_kit::CustomMenu::prepareSubmenuArrows(1.0);
    for (const auto& [pixels, lift] : {std::pair{23, 0}, {24, 1}, {25, 2}, {28, 2}}) {
        RowOptionsMenu menu;
        QFont font = menu.font();
        font.setPixelSize(pixels);
        QAction* plain = menu.addAction(QStringLiteral("HEH"));
        auto* sub = new ui_kit::CustomMenu(false, true, false, &menu, 1.0);
        sub->addAction(QStringLiteral("Inner"));
        QAction* entry = menu.addMenu(sub);
        entry->setText(QStringLiteral("HEH"));
        for (QAction* action : {plain, entry}) action->setFont(font);
        menu.popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
        const QImage image = menu.grab().toImage();
        // The first row of the text's ink, the arrow's room left out.
        const auto inkTop = [&](QAction* action) {
            const QRect row = menu.actionGeometry(action);
            for (int y = row.top(); y <= row.bottom(); ++y)
                for (int x = row.left() + 18; x < row.right() - 30; ++x)
                    if (qGray(image.pixel(x, y)) < 128) return y - row.top();
            return -1;
        };
        ASSERT_GE(inkTop(plain), 0) << pixels;
        EXPECT_EQ(inkTop(plain) - inkTop(entry), lift) << pixels << " pixels";
    }
}

TEST(CustomMenuTest, IconsFollowTheRowsState) {
    const auto filled = [](QColor colour) {
        QPixmap pixmap(20, 20);
        pixmap.fill(colour);
        return pixmap;
    };
    QIcon icon;
    icon.addPixmap(filled(Qt::red), QIcon::Normal);
    icon.addPixmap(filled(Qt::blue), QIcon::Active);
    icon.addPixmap(filled(Qt::green), QIcon::Disabled);
    ui_kit::CustomMenu menu(false, true, false, nullptr, 1.0);
    QAction* hovered = menu.addAction(icon, QStringLiteral("Hovered"));
    QAction* plain = menu.addAction(icon, QStringLiteral("Plain"));
    QAction* disabled = menu.addAction(icon, QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    menu.setActiveAction(hovered);
    const QImage image = menu.grab().toImage();
    const auto iconColour = [&](QAction* action) {
        const QRect r = menu.actionGeometry(action);
        return image.pixelColor(r.left() + 22, r.top() + r.height() / 2);
    };
    EXPECT_EQ(iconColour(hovered), QColor(Qt::blue));
    EXPECT_EQ(iconColour(plain), QColor(Qt::red));
    EXPECT_EQ(iconColour(disabled), QColor(Qt::green));
}

}  // namespace
