/*
 * Checks the text measuring functions against widths expressed in characters of a fixed-pitch
 * font, so the expected line counts can be worked out by hand. The fixture supplies the font and
 * its advance; tests built on it are skipped where no such font is installed. The separator table
 * needs no font and runs regardless. Several tests use layoutTextLines both as the thing tested
 * and as the ruler for the token fitters, so a fault there shows up in more than one place.
 */
#include "client_ui/uikit/utils/text_metrics.h"
#include "client_ui/uikit/utils/multi_line_text_edit.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>

namespace ui_kit {
namespace {

// A fixed-pitch font makes every expected width a multiple of one advance.
class TextMetricsTest : public testing::Test {
protected:
    // The family name is only a request: Qt substitutes another font when it is missing, so the
    // font actually resolved is the one checked. The skip and the assertion both leave SetUp
    // early, and the test body then does not run, so no test divides or multiplies by a c_ of 0.
    void SetUp() override {
        font_ = QFont(QStringLiteral("DejaVu Sans Mono"));
        font_.setPixelSize(10);
        if (!QFontInfo(font_).fixedPitch()) GTEST_SKIP() << "no fixed-pitch font installed";
        c_ = textWidth(font_, QStringLiteral("x"));
        ASSERT_GT(c_, 0);
    }
    QString chars(int n) const { return QString(n, QLatin1Char('x')); }
    QFont font_;
    // Advance of one character in pixels; the unit for the widths in the tests below.
    int c_ = 0;
};

TEST_F(TextMetricsTest, WrappedCountsAndLastLine) {
    // Widths are in characters times c_. In the first row 10 characters at 4 take 3 lines, the
    // empty paragraph none and the last 3 characters one, so 4 in all with 3 * c_ on the last
    // line. Widths of 0 and below count each non-empty paragraph once and report its full advance.
    const struct {
        const char* what;
        QString text;
        int width;
        int lines;
        int lastWidth;
    } cases[] = {
        {"empty middle paragraph counts nothing", chars(10) + "\n\n" + chars(3), 4 * c_, 3 + 0 + 1, 3 * c_},
        {"last line of 250 at 100", chars(25), 10 * c_, 3, 5 * c_},
        {"exact multiple fills the line", chars(20), 10 * c_, 2, 10 * c_},
        {"empty text", QString(), 10 * c_, 0, 10 * c_},
        {"width 0 wraps nothing", chars(10) + "\n" + chars(4), 0, 2, 4 * c_},
        {"negative width wraps nothing", chars(10), -5, 1, 10 * c_},
    };
    const int lineHeight = QFontMetrics(font_).height() + 1;
    for (const auto& c : cases) {
        EXPECT_EQ(wrappedLineCount(font_, c.text, c.width), c.lines) << c.what;
        EXPECT_EQ(wrappedTextHeight(font_, c.text, c.width), c.lines * lineHeight) << c.what;
        EXPECT_EQ(lastLineWidth(font_, c.text, c.width), c.lastWidth) << c.what;
    }
}

// One pixel is the narrowest room that wraps: every pixel of advance takes a
// line of its own, where a room of 0 takes the paragraph whole.
TEST_F(TextMetricsTest, ARoomOfOnePixelIsTheFirstThatWraps) {
    EXPECT_EQ(wrappedLineCount(font_, chars(3), 1), 3 * c_);
    EXPECT_EQ(wrappedLineCount(font_, chars(3), 0), 1);
    // The ceiling of 3 * c_ / 2: with an advance of 7, 21 pixels at 2 need (21 + 1) / 2 = 11
    // lines.
    EXPECT_EQ(wrappedLineCount(font_, chars(3), 2), (3 * c_ + 1) / 2);
}

// Laying lines out needs a room of a pixel at least; a room of one pixel
// takes a character a line (the edit's margins may join some).
TEST_F(TextMetricsTest, LinesAreLaidOutOnlyInARoomOfAPixelOrMore) {
    ZrbMultiLineTextEdit edit;
    for (const int width : {0, -3, 1}) {
        SCOPED_TRACE(width);
        const int expected = width > 0 ? 3 : 0;
        QStringList lines;
        layoutTextLines(font_, QTextOption::WrapAnywhere, chars(3), width, &lines);
        EXPECT_EQ(lines.size(), expected);
        QStringList inEdit;
        layoutTextLinesInEdit(font_, chars(3), width, &inEdit, &edit);
        // Only emptiness is compared for the edit, as its exact line count at one pixel is not
        // fixed.
        EXPECT_EQ(inEdit.isEmpty(), width <= 0) << inEdit.join('|').toStdString();
    }
}

// Pieces of a sentence whose rows may come from either edition: Latin words
// need the separator between them, Chinese on either side runs them together.
TEST(TextPieceSeparator, OnlyBetweenTwoLatinPieces) {
    const QString comma = QStringLiteral(", ");
    // Most rows pass a comma and still expect nothing, which shows that a separator given by the
    // caller is dropped as well. A null `latin` stands for the default single space.
    const struct {
        const char* name;
        QString left;
        QString right;
        QString latin;
        QString expected;
    } rows[] = {
        {"Latin, Latin", QStringLiteral("agree to"), QStringLiteral("Terms"), QString(), QStringLiteral(" ")},
        {"Latin, Latin, given", QStringLiteral("Terms"), QStringLiteral("Privacy"), comma, comma},
        {"Latin, then Chinese", QStringLiteral("agree to"), QStringLiteral("用户协议"), comma, QString()},
        {"Latin, then a title mark", QStringLiteral("Terms"), QStringLiteral("《隐私政策》"), comma, QString()},
        {"Latin, then full-width", QStringLiteral("Terms"), QStringLiteral("\uFF08A\uFF09"), QString(), QString()},
        {"Chinese, then Latin", QStringLiteral("我已阅读并同意"), QStringLiteral("Terms"), comma, QString()},
        {"a title mark, then Latin", QStringLiteral("《用户协议》"), QStringLiteral("Privacy"), comma, QString()},
        {"Chinese, Chinese", QStringLiteral("《用户协议》"), QStringLiteral("《隐私政策》"), comma, QString()},
        {"space already on the left", QStringLiteral("agree to "), QStringLiteral("Terms"), comma, QString()},
        {"space already on the right", QStringLiteral("and"), QStringLiteral(" Terms"), comma, QString()},
        {"empty left", QString(), QStringLiteral("Terms"), comma, QString()},
        {"empty right", QStringLiteral("Terms"), QString(), comma, QString()},
        // The edges of the CJK punctuation and full-width blocks.
        {"last CJK punctuation", QStringLiteral("Terms"), QStringLiteral("\u303F"), comma, QString()},
        {"past CJK punctuation", QStringLiteral("Terms"), QStringLiteral("\u3040"), comma, comma},
        {"before CJK punctuation", QStringLiteral("\u2FFF"), QStringLiteral("Terms"), comma, comma},
        {"first full-width", QStringLiteral("\uFF00"), QStringLiteral("Terms"), comma, QString()},
        {"last full-width", QStringLiteral("Terms"), QStringLiteral("\uFFEF"), comma, QString()},
        {"past full-width", QStringLiteral("Terms"), QStringLiteral("\uFFF0"), comma, comma},
        {"before full-width", QStringLiteral("\uFEFF"), QStringLiteral("Terms"), comma, comma},
    };
    for (const auto& row : rows)
        EXPECT_EQ(textPieceSeparator(row.left, row.right, row.latin).toStdString(), row.expected.toStdString())
            << row.name;
}

TEST_F(TextMetricsTest, ElideReportsWidthAndWhetherShortened) {
    // Both start at values the first call must overwrite, so a missing write fails the checks.
    int width = -1;
    bool elided = true;
    // A text exactly as wide as its room counts as fitting.
    EXPECT_EQ(elideTextMeasured(chars(5), 5 * c_, font_, Qt::ElideRight, &width, &elided), chars(5));
    EXPECT_EQ(width, 5 * c_);
    EXPECT_FALSE(elided);
    const QString shortened = elideTextMeasured(chars(50), 10 * c_, font_, Qt::ElideRight, &width, &elided);
    EXPECT_TRUE(elided);
    EXPECT_LE(width, 10 * c_);
    EXPECT_TRUE(shortened.endsWith(QChar(0x2026)));
}

TEST_F(TextMetricsTest, FitTokenShortensOnlyTheToken) {
    const int width = 20 * c_;
    const QString prefix = QStringLiteral("Exit ");
    const QString suffix = QStringLiteral(" now?");
    const QString longName = chars(60);
    // The longest token that still leaves the text on two lines.
    int fill = 0;
    // Each pass lays out fill + 1 characters and then increments, so the loop leaves fill at the
    // first length that needs a third line. With 20 characters a line, the 10 of prefix and suffix
    // leave 30: the loop stops at 31 and the decrement below gives 30.
    for (QStringList lines; lines.size() <= 2; ++fill) {
        lines.clear();
        layoutTextLines(font_, QTextOption::WrapAnywhere, prefix + chars(fill + 1) + suffix, width, &lines);
    }
    --fill;
    ASSERT_GT(fill, 20);
    // In the "token twice" row a token of 20 occurs six times in the 120 characters, so the split
    // gives seven parts and the text is left alone. One character past the room costs more than
    // one: 31 characters shrink to 27, because the three dots need room too.
    const struct {
        const char* what;
        QString text;
        QString token;
        bool unchanged;
    } cases[] = {
        {"empty token", prefix + longName + suffix, QString(), true},
        {"token twice", prefix + longName + longName + suffix, longName.left(20), true},
        {"token absent", prefix + suffix, QStringLiteral("zzz"), true},
        {"fits", prefix + QStringLiteral("pc") + suffix, QStringLiteral("pc"), true},
        {"long token", prefix + longName + suffix, longName, false},
        {"fills the last line", prefix + chars(fill) + suffix, chars(fill), true},
        {"one past the last line", prefix + chars(fill + 1) + suffix, chars(fill + 1), false},
    };
    for (const auto& c : cases) {
        const QString fitted = fitTokenText(font_, QTextOption::WrapAnywhere, c.text, c.token, width, 2);
        // Unchanged texts carry no dots, so the checks below do not apply to them.
        if (c.unchanged) {
            EXPECT_EQ(fitted, c.text) << c.what;
            continue;
        }
        EXPECT_TRUE(fitted.startsWith(prefix)) << c.what;
        EXPECT_TRUE(fitted.endsWith(QStringLiteral("...") + suffix)) << c.what;
        QStringList lines;
        layoutTextLines(font_, QTextOption::WrapAnywhere, fitted, width, &lines);
        EXPECT_LE(lines.size(), 2) << c.what;
        // One character more of the token would not have fitted.
        const QString kept = fitted.mid(prefix.size(), fitted.size() - prefix.size() - suffix.size() - 3);
        // Without this the earlier lines would stay in the list and the check for more than 2
        // could pass wrongly.
        lines.clear();
        layoutTextLines(font_, QTextOption::WrapAnywhere, prefix + kept + "x..." + suffix, width, &lines);
        EXPECT_GT(lines.size(), 2) << c.what;
    }
    QStringList none;
    layoutTextLines(font_, QTextOption::WrapAnywhere, chars(10), 0, &none);
    EXPECT_TRUE(none.isEmpty());
}

// A token far longer than its room keeps exactly what a short one of the
// same characters keeps, in both ways of counting lines.
TEST_F(TextMetricsTest, FitTokenOfAVeryLongTokenKeepsWhatFits) {
    const int width = 20 * c_;
    const QString prefix = QStringLiteral("Exit ");
    const QString suffix = QStringLiteral(" now?");
    const QString expected =
        fitTokenText(font_, QTextOption::WrapAnywhere, prefix + chars(100) + suffix, chars(100), width, 2);
    // Makes sure the shorter token was really cut; otherwise the comparison would say nothing
    // about shortening.
    ASSERT_LT(expected.size(), prefix.size() + 100 + suffix.size());
    const QString huge = chars(40000);
    // Halving takes 40000 down to 39, where half of it, 19, fits; chopping then goes from 38 to
    // 27. That is about two dozen layouts instead of nearly 40000.
    EXPECT_EQ(fitTokenText(font_, QTextOption::WrapAnywhere, prefix + huge + suffix, huge, width, 2), expected);

    ZrbMultiLineTextEdit edit;
    // The edit's result is compared with another from the same edit, not with `expected`, since
    // its margins can change how much fits.
    const QString inEdit = fitTokenTextInEdit(font_, prefix + chars(100) + suffix, chars(100), width, 2, &edit);
    EXPECT_EQ(fitTokenTextInEdit(font_, prefix + huge + suffix, huge, width, 2, &edit), inEdit);
}

TEST_F(TextMetricsTest, MultiLineEditIsAsHighAsItsLines) {
    ZrbMultiLineTextEdit edit;
    edit.setFont(font_);
    edit.setTextWidth(20 * c_);
    // Neither 15 + 1 + 15 nor 15 + 1 + 10 characters fit in 20, so every word gets a line of its
    // own: three lines.
    edit.setText(chars(15) + " " + chars(15) + " " + chars(10));
    QStringList lines;
    layoutTextLinesInEdit(font_, edit.toPlainText(), 20 * c_, &lines, &edit);
    EXPECT_EQ(lines.size(), 3);
    // The layout call above replaced the text through setPlainText; it goes in again through
    // setText before the height is read.
    edit.setText(edit.toPlainText());
    EXPECT_EQ(edit.height(), int(edit.document()->size().height()));
    // The bounds admit three lines and rule out a fourth: with a line spacing of 12, from 33 to 47
    // pixels.
    EXPECT_GE(edit.height(), 3 * QFontMetrics(font_).lineSpacing() - 3);
    EXPECT_LT(edit.height(), 4 * QFontMetrics(font_).lineSpacing());
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(edit.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(edit.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(edit.contextMenuPolicy(), Qt::NoContextMenu);
}

}  // namespace
}  // namespace ui_kit
