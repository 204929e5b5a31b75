// The session menu opened beside the floating ball on a desktop of two
// monitors: it keeps to the monitor it opens on. Runs in the two-screen
// program.
#include "client_ui/shell/features/video_ui/menus/video_menu.h"

#include "client_ui/uikit/menu/custom_menu.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace client_ui::video_ui {
namespace {

QMenu* shownVideoMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu && menu->property("is_video_menu").toBool() && menu->isVisible()) return menu;
    }
    return nullptr;
}

// The ball stands just left of the seam between the monitors. The menu goes
// right of it when it fits in the window, up to the window's last column
// included: its right end is then on the right monitor, whose left edge the
// menu keeps to. One column short, it goes left of the ball.
TEST(VideoMenuOnTwoScreens, AMenuRightOfTheBallKeepsToTheMonitorItsEndIsOn) {
    if (QGuiApplication::screens().size() != 2) GTEST_SKIP() << "needs the desktop of two monitors (Xorg, root)";
    int seam = 0;
    for (QScreen* screen : QGuiApplication::screens()) seam = std::max(seam, screen->geometry().left());
    ASSERT_GT(seam, 0);
    static const orvo_test::TempDir cache;
    ui_kit::CustomMenu::setCacheDirectory(QString::fromStdString(cache.path().string()));
    ui_kit::CustomMenu::setAnimationDurations(0, 0);
    setVideoMenuModalForTesting(false);
    QWidget content(nullptr, Qt::FramelessWindowHint);
    content.setObjectName(QStringLiteral("VideoContentWindow"));
    const QPoint leftAnchor(seam - 80, 60);
    const QPoint rightAnchor(seam - 30, 60);
    const auto open = [&]() -> QMenu* {
        showVideoMenu(0, nullptr, "dev-1", leftAnchor, rightAnchor, &content, 1);
        return QTest::qWaitFor([] { return shownVideoMenu() != nullptr; }) ? shownVideoMenu() : nullptr;
    };
    content.setGeometry(seam - 400, 40, 1000, 400);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    QMenu* probe = open();
    ASSERT_NE(probe, nullptr);
    const int width = probe->sizeHint().width();
    delete probe;

    const struct {
        int windowRight;
        int left;
    } cases[] = {
        {rightAnchor.x() + width, seam},
        {rightAnchor.x() + width - 1, leftAnchor.x() - width},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowRight);
        content.setGeometry(seam - 400, 40, c.windowRight - (seam - 400) + 1, 400);
        ASSERT_TRUE(QTest::qWaitFor([&] { return content.geometry().right() == c.windowRight; }));
        QMenu* menu = open();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->pos().x(), c.left);
        delete menu;
    }
    setVideoMenuModalForTesting(true);
}

}  // namespace
}  // namespace client_ui::video_ui
