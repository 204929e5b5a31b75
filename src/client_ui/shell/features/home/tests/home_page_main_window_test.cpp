#include "client_ui/shell/features/home/home_page_main_window.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_manager/device_manager_view.h"
#include "client_ui/shell/features/home/home_page_assembler.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_title.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace {

using client_ui::home::HomePageAssembler;
using client_ui::home::HomePageMainWindow;
using client_ui::home::HomeWindowServices;

TEST(HomePageMainWindow, FrameHoldsTitleBarAboveSidePanelAndPages) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    HomePageMainWindow window;
    window.show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(window.size(), QSize(920, 680));
    EXPECT_EQ(window.windowTitle(), ui_text::kKerrowin);
    EXPECT_EQ(window.titleBar()->geometry(), QRect(0, 0, 920, 48));
    EXPECT_EQ(window.content()->geometry(), QRect(0, 48, 920, 632));
    EXPECT_EQ(window.content()->sidePanel()->width(), 240);
    // The upgrade button shows only while an upgrade is offered.
    EXPECT_TRUE(window.titleBar()->upgradeButton()->isHidden());

    // Without a model context nothing is bound; a null assembler does nothing.
    window.assemble(nullptr);
    EXPECT_FALSE(window.isAssembled());
    window.assemble(std::make_unique<HomePageAssembler>(nullptr, HomeWindowServices{}));
    EXPECT_TRUE(window.isAssembled());
    EXPECT_NE(window.content()->currentContentPage(), nullptr) << "the all-devices page is the first page";
    window.assemble(std::make_unique<HomePageAssembler>(nullptr, HomeWindowServices{}));
    EXPECT_TRUE(window.isAssembled());

    // The title bar's close button hands the close to the shell.
    QSignalSpy close(&window, &HomePageMainWindow::sigCloseWindow);
    auto* closeButton = window.titleBar()->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
    ASSERT_NE(closeButton, nullptr);
    Q_EMIT closeButton->btnClicked();
    EXPECT_TRUE(kit_test::waitUntil([&] { return close.count() == 1; }));
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
