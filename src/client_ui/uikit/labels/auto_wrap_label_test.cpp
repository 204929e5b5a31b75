#include "client_ui/uikit/labels/auto_wrap_label.h"
#include "client_ui/uikit/utils/text_metrics.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTextDocument>

namespace {

ui_kit::AutoWrapLabelConfig config(const QString& text, int width, int lineHeight) {
    ui_kit::AutoWrapLabelConfig c;
    c.text = text;
    c.font.setPixelSize(14);
    c.color = "@ThemeColor(kTextBlackAlpha154)";
    c.width = width;
    c.lineHeight = lineHeight;
    return c;
}

TEST(AutoWrapLabel, LineHeightSetsTheHeight) {
    QFont font;
    font.setPixelSize(14);
    QString text = "word";
    while (ui_kit::wrappedLineCount(font, text, 200) < 3) text += " word";
    ui_kit::AutoWrapLabel label(config(text, 200, 20));
    EXPECT_EQ(label.height(), 60);
    EXPECT_TRUE(label.text().startsWith("<p style='line-height:20px'>"));
    EXPECT_EQ(label.styleSheet(), "#AutoWrapLabel{color:rgba(0, 0, 0, 154);border: 0px;}");
    EXPECT_EQ(label.preferredSize().height(), 60);
}

TEST(AutoWrapLabel, WidthZeroWrapsNothingAndMarkupStaysText) {
    ui_kit::AutoWrapLabel label(config("one\ntwo", 0, 20));
    EXPECT_EQ(label.height(), 40);  // one line per paragraph, no division by the width
    label.setWrappedText("<b>x</b> & y");
    QTextDocument document;
    document.setHtml(label.text());
    EXPECT_EQ(document.toPlainText(), "<b>x</b> & y");

    ui_kit::AutoWrapLabel natural(config("<i>z</i>", 0, 0));
    EXPECT_EQ(natural.textFormat(), Qt::PlainText);
    EXPECT_GT(natural.height(), 0);
}

// The label keeps the configured width and alignment, breaks lines where
// the text does, and offers its widest line, 12 px more once it wraps.
TEST(AutoWrapLabel, GeometryAndPreferredSizeFollowTheConfig) {
    auto c = config("one\ntwo", 200, 20);
    c.alignment = Qt::AlignCenter;
    ui_kit::AutoWrapLabel label(c);
    EXPECT_EQ(label.width(), 200);
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    EXPECT_TRUE(label.text().contains("one<br/>two")) << label.text().toStdString();

    const QFont font = c.font;
    const int widest = std::max(ui_kit::textWidth(font, "one"), ui_kit::textWidth(font, "two"));
    ui_kit::AutoWrapLabel twoLines(config("one\ntwo", 0, 20));
    EXPECT_EQ(twoLines.preferredSize(), QSize(widest + 12, 40));
    ui_kit::AutoWrapLabel oneLine(config("one", 0, 20));
    EXPECT_EQ(oneLine.preferredSize(), QSize(ui_kit::textWidth(font, "one"), 20));

    // Any line height from one pixel on is the label's; below, the font's.
    const int fontLine = QFontMetrics(font).height();
    const struct {
        int lineHeight;
        int height;  // of the two lines
    } rows[] = {{1, 2}, {2, 4}, {0, 2 * fontLine}, {-1, 2 * fontLine}};
    for (const auto& row : rows) {
        ui_kit::AutoWrapLabel label(config("one\ntwo", 0, row.lineHeight));
        EXPECT_EQ(label.preferredSize(), QSize(widest + 12, row.height)) << row.lineHeight;
        if (row.lineHeight >= 1) {
            EXPECT_EQ(label.height(), row.height) << row.lineHeight;
        }
        EXPECT_EQ(label.textFormat(), row.lineHeight >= 1 ? Qt::RichText : Qt::PlainText) << row.lineHeight;
    }
}

}  // namespace
