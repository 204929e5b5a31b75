// A stand-in window reports its own showing, hiding, minimising and close
// requests, as the real windows it replaces do.

#include <gtest/gtest.h>

#include <QObject>

#include "client_ui/shell/variants/mainline/composition/placeholder_window.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

TEST(PlaceholderWindow, OnlyAMinimisedStateChangeReportsMinimising) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    PlaceholderWindow window("StandInWindow");
    EXPECT_EQ(window.objectName(), "StandInWindow");
    EXPECT_EQ(window.windowTitle(), "StandInWindow");
    int minimised = 0, closing = 0;
    QObject::connect(&window, &PlaceholderWindow::sigWindowMinimized, [&] { ++minimised; });
    QObject::connect(&window, &PlaceholderWindow::sigCloseWindow, [&] { ++closing; });
    window.setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(minimised, 0) << "maximising is no minimising";
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(minimised, 1);
    EXPECT_FALSE(window.close()) << "closing only asks the owner";
    EXPECT_EQ(closing, 1);
}

}  // namespace
}  // namespace client_ui::mainline
