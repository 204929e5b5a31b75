#include "client_ui/shell/features/video_ui/custom_scroll_area.h"

#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

namespace client_ui::video_ui {
namespace {

TEST(CustomScrollArea, StartsFramelessWithTheKitsBarsOnWhite) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const bool resizable : {true, false}) {
        CustomScrollArea area(resizable, nullptr);
        EXPECT_EQ(area.widgetResizable(), resizable);
        EXPECT_EQ(area.frameShape(), QFrame::NoFrame);
        EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_TRUE(area.testAttribute(Qt::WA_TranslucentBackground));
        const ui_kit::ScrollBarStyle& style = ui_kit::StyleSheetFactory::instance().scrollBarStyle();
        EXPECT_EQ(area.viewport()->styleSheet(), style.viewportStyle);
        EXPECT_EQ(area.verticalScrollBar()->styleSheet(), ui_kit::buildVerticalScrollBarStyleSheet(style, false, 10, 10));
        EXPECT_EQ(area.horizontalScrollBar()->styleSheet(), ui_kit::buildHorizontalScrollBarStyleSheet(style, 10, 10));
        EXPECT_EQ(CustomScrollArea::scrollBarExtent(), style.thickness);
        for (const QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
            const QWidget* container = bar->parentWidget();
            ASSERT_NE(container, nullptr);
            EXPECT_TRUE(container->autoFillBackground());
            EXPECT_EQ(container->palette().color(QPalette::Window),
                      ui_kit::themeColor(client::theme::kFillSolidWhite));
        }
        // The timer's end takes the vertical bar away for good, not the other.
        area.onTimerOut();
        EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }
}

// Tab moves the focus on without scrolling the picture to the next field.
TEST(CustomScrollArea, TabbingDoesNotScroll) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    CustomScrollArea area(false, nullptr);
    auto* inner = new QWidget;
    inner->resize(200, 2000);
    auto* top = new QLineEdit(inner);
    top->move(0, 0);
    auto* far = new QLineEdit(inner);
    far->move(0, 1800);
    area.setWidget(inner);
    area.resize(220, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    EXPECT_EQ(area.viewport()->geometry(), QRect(0, 0, 220 - area.verticalScrollBar()->width(), 200))
        << "no frame, no margins: the picture reaches the edges";
    top->setFocus();
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(top, &tab);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace client_ui::video_ui
