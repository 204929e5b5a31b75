#include "client_ui/uikit/tooltip/triangle_message_widget.h"

#include <gtest/gtest.h>

namespace {

TEST(TriangleMessageWidget, PointerStaysCentred) {
    ui_kit::TriangleMessageWidget bubble;
    const QSize before = bubble.size();
    bubble.setBubbleWidth(40);
    EXPECT_EQ(bubble.size(), before);
    EXPECT_TRUE(bubble.background().isNull());
    bubble.setBubbleWidth(41);
    EXPECT_EQ(bubble.size(), QSize(57, 71));
    EXPECT_EQ(bubble.leftFillerWidth(), 0);
    EXPECT_EQ(bubble.rightFillerWidth(), 1);
    bubble.setBubbleWidth(200);
    EXPECT_EQ(bubble.leftFillerWidth(), bubble.rightFillerWidth());
    const QImage image = bubble.background().toImage();
    EXPECT_EQ(image.size(), QSize(216, 71));
    // The pointer's tip is in the middle of the top edge.
    EXPECT_GT(image.pixelColor(108, 6).alpha(), 0);
    EXPECT_EQ(image.pixelColor(40, 6).alpha(), 0);
    // And the widget paints it.
    const QImage drawn = bubble.grab().toImage();
    EXPECT_NE(drawn.pixelColor(108, 6), drawn.pixelColor(40, 6));
}

}  // namespace
