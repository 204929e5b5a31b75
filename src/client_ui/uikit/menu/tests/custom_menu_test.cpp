#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/tests/menu_test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QImage>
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

TEST(CustomMenuTest, PlainActionsSizesAndArrowKeys) {
    menu_test::cacheFolder();
    ui_kit::CustomMenu menu(true, false, false, nullptr, 1.0);
    QAction* first = menu.addAction(QStringLiteral("First"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Second"));
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 5000));
    const QRect firstRect = menu.actionGeometry(first);
    EXPECT_EQ(firstRect.height(), 32);
    EXPECT_GE(firstRect.width(), 176);
    EXPECT_EQ(menu.actionGeometry(menu.actions()[1]).height(), 5);

    menu.setActiveAction(first);
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(menu.activeAction(), first);
    // It slides into place from 3 px above.
    QTRY_COMPARE_WITH_TIMEOUT(menu.pos(), QPoint(100, 100), 2000);
    menu.closeMenu(true);
    QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), 2000);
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
