#include "client_ui/uikit/controls/svg_icon_check_box.h"

#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/boxes/triple_command_box.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

QImage grabbed(ui_kit::SvgIconCheckBox& box) { return box.grab().toImage(); }

// The checked image is a brand-blue square, the unchecked one a white square
// with a grey edge: a point inside the box tells them apart.
bool showsCheckedImage(ui_kit::SvgIconCheckBox& box) {
    const QColor inside = grabbed(box).pixelColor(3, 2 * ((box.height() - 16) / 4) + 3);
    return inside.blue() > 200 && inside.red() < 120;
}

// The darkest grey level over the text area: the text colour's strength.
int darkestTextLevel(ui_kit::SvgIconCheckBox& box) {
    const QImage image = grabbed(box);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 20; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

QFont boxFont() {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

TEST(SvgIconCheckBox, SizeHintAddsIconAndSpacingToTheText) {
    const QFontMetrics metrics(boxFont());
    const int height = std::max(metrics.height(), 16);
    const struct {
        QString text;
        int width;
    } cases[] = {
        {QString(), 20},
        {QStringLiteral("以后自动更新"), metrics.horizontalAdvance(QStringLiteral("以后自动更新")) + 20},
        {QStringLiteral("Remember me"), metrics.horizontalAdvance(QStringLiteral("Remember me")) + 20},
    };
    for (const auto& c : cases) {
        ui_kit::SvgIconCheckBox box;
        box.setText(c.text);
        EXPECT_EQ(box.sizeHint(), QSize(c.width, height)) << c.text.toStdString();
    }
}

// The text is drawn in whatever room the icon (16) and the spacing (4)
// leave, down to one pixel: a full block shows in each column from x 20,
// and none of it lands in the spacing or over the icon.
TEST(SvgIconCheckBox, TextShowsInARoomOfOnePixel) {
    const auto darkest = [](const QImage& image, int x) {
        int level = 255;
        for (int y = 0; y < image.height(); ++y) level = std::min(level, qGray(image.pixel(x, y)));
        return level;
    };
    ui_kit::SvgIconCheckBox plain;
    plain.resize(20, 20);
    const QImage iconOnly = grabbed(plain);
    for (int width : {20, 21, 22}) {
        ui_kit::SvgIconCheckBox box;
        box.setText(QString::fromUtf8("\u2588\u2588"));
        box.resize(width, 20);
        const QImage image = grabbed(box);
        for (int x = 0; x < 20; ++x) EXPECT_EQ(darkest(image, x), darkest(iconOnly, x)) << width << " wide, x " << x;
        for (int x = 20; x < width; ++x) EXPECT_LT(darkest(image, x), 150) << width << " wide, x " << x;
    }
}

TEST(SvgIconCheckBox, PressShowsTheCheckedImageAndReleaseToggles) {
    ui_kit::SvgIconCheckBox box;
    box.setText(QStringLiteral("Remember"));
    box.resize(box.sizeHint());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    ASSERT_FALSE(showsCheckedImage(box));

    QSignalSpy changed(&box, &QCheckBox::stateChanged);
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box.height() / 2));
    EXPECT_TRUE(showsCheckedImage(box));
    EXPECT_FALSE(box.isChecked());

    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box.height() / 2));
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(showsCheckedImage(box));
    // The whole 16 x 16 image, down to its foot.
    const int iconTop = 2 * ((box.height() - 16) / 4);
    const QColor foot = grabbed(box).pixelColor(3, iconTop + 13);
    EXPECT_TRUE(foot.blue() > 200 && foot.red() < 120) << foot.name().toStdString();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), int(Qt::Checked));

    // In a taller box the image sits lower, on an even row.
    box.resize(box.width(), 40);
    const QColor lowFoot = grabbed(box).pixelColor(3, 2 * ((40 - 16) / 4) + 13);
    EXPECT_TRUE(lowFoot.blue() > 200 && lowFoot.red() < 120) << lowFoot.name().toStdString();

    box.setChecked(false);
    EXPECT_FALSE(showsCheckedImage(box));
}

TEST(SvgIconCheckBox, DisabledTextIsDrawnLighter) {
    ui_kit::SvgIconCheckBox box;
    box.setText(QStringLiteral("██████"));
    box.resize(box.sizeHint());
    const int enabled = darkestTextLevel(box);
    box.setEnabled(false);
    const int disabled = darkestTextLevel(box);
    // Black at alpha 154 against black at alpha 89 over the same ground.
    EXPECT_GT(disabled - enabled, 40) << enabled << " " << disabled;
}

TEST(SvgIconCheckBox, KitBoxesUseIt) {
    ui_kit::TripleCommandBox triple;
    EXPECT_NE(dynamic_cast<ui_kit::SvgIconCheckBox*>(triple.checkBox()), nullptr);

    ui_kit::CommandMessageBox command;
    command.setCheckBoxVisible(true);
    command.setCheckBoxText(QStringLiteral("Don't ask again"));
    const auto boxes = command.findChildren<ui_kit::SvgIconCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(command.isCheckBoxChecked());
    boxes.front()->setChecked(true);
    EXPECT_TRUE(command.isCheckBoxChecked());

    // With ORVO_SHOT_DIR set, the box is saved for a reviewer to look at.
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) {
        command.setMessage(QStringLiteral("删除设备"), QStringLiteral("确定要删除这台设备吗？"), QStringLiteral("删除"));
        command.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&command));
        command.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/svg_icon_check_box_in_box.png"));
    }
}

}  // namespace
