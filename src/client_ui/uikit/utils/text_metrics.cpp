/*
 * Counts, measures and shortens wrapped text in two ways. The counting functions only divide pixel
 * advances by the width, so they ignore word breaks; the layout functions have Qt break the lines
 * and append each line's text to the caller's list. For the same text and width the two can
 * therefore disagree. Both token fitters pass a layout function as a callback to one shared
 * search, which lays out candidate after candidate until the line count is low enough.
 */
#include "client_ui/uikit/utils/text_metrics.h"

#include "client_ui/uikit/utils/multi_line_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QSize>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <functional>

namespace ui_kit {
namespace {

// Ceiling division: 25 pixels at 10 give (25 + 9) / 10 = 3, and 20 give 29 / 10 = 2. The advance
// is tested first, so an empty paragraph counts 0 lines even when the width is 0.
int linesOfParagraph(int advance, int width) {
    if (advance <= 0) return 0;
    if (width <= 0) return 1;
    return (advance + width - 1) / width;
}

const QString& ellipsis() {
    static const QString marker = QStringLiteral("...");
    return marker;
}

using LineLayout = std::function<void(const QString& text, QStringList* lines)>;

QString fitToken(const QString& text, const QString& token, int maxLines, const LineLayout& layout) {
    if (token.isEmpty()) return text;
    const QStringList parts = text.split(token, Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Two parts mean exactly one match. Empty parts are kept, so a token at either end of the text
    // still counts.
    if (parts.size() != 2) return text;
    QStringList lines;
    layout(text, &lines);
    if (lines.size() <= maxLines) return text;
    const auto fits = [&](const QString& shortened) {
        // The layout callbacks append, so lines left from the last candidate would be counted
        // again.
        lines.clear();
        layout(parts[0] + shortened + ellipsis() + parts[1], &lines);
        return lines.size() <= maxLines;
    };
    QString shortened = token;
    // Halved first while even half of it is too long: a long token (a peer's
    // name) then costs a few layouts of about the room it is given, not one
    // layout of the whole text per character.
    while (shortened.size() > 1 && !fits(shortened.left(shortened.size() / 2)))
        shortened.truncate(shortened.size() / 2);
    // The current length does not fit but half of it does (or it is a single character), so the
    // answer lies between. With room for 27 characters, a token of 60 is cut to 30, 15 fits, and
    // chopping tries 29, 28, then 27. If not even an empty token fits, the bare dots are returned,
    // which may still exceed maxLines.
    while (!shortened.isEmpty()) {
        shortened.chop(1);
        if (fits(shortened)) break;
    }
    return parts[0] + shortened + ellipsis() + parts[1];
}

// Han ideographs, CJK punctuation (the title marks among them) and the
// full-width forms: characters Chinese sets without spaces around them.
bool isChineseCharacter(QChar c) {
    const ushort u = c.unicode();
    return c.script() == QChar::Script_Han || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

}  // namespace

QString textPieceSeparator(const QString& left, const QString& right, const QString& latin) {
    if (left.isEmpty() || right.isEmpty()) return QString();
    const QChar last = left.back();
    const QChar first = right.front();
    if (last.isSpace() || first.isSpace() || isChineseCharacter(last) || isChineseCharacter(first)) return QString();
    return latin.isEmpty() ? QStringLiteral(" ") : latin;
}

int textWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

QSize textSize(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

QString elideText(const QString& text, int width, const QFont& font, Qt::TextElideMode mode) {
    return elideTextMeasured(text, width, font, mode, nullptr, nullptr);
}

QString elideTextMeasured(const QString& text, int width, const QFont& font, Qt::TextElideMode mode, int* outWidth,
                          bool* outElided) {
    const QFontMetrics metrics(font);
    const bool fits = metrics.horizontalAdvance(text) <= width;
    const QString result = fits ? text : metrics.elidedText(text, mode, width);
    // Measured on the result, since elided text can come out narrower than the width it was given.
    if (outWidth) *outWidth = metrics.horizontalAdvance(result);
    if (outElided) *outElided = !fits;
    return result;
}

int wrappedLineCount(const QFont& font, const QString& text, int width) {
    const QFontMetrics metrics(font);
    int count = 0;
    for (const QString& part : text.split(QLatin1Char('\n'), Qt::KeepEmptyParts))
        count += linesOfParagraph(metrics.horizontalAdvance(part), width);
    return count;
}

int wrappedTextHeight(const QFont& font, const QString& text, int width) {
    return wrappedLineCount(font, text, width) * (QFontMetrics(font).height() + 1);
}

int lastLineWidth(const QFont& font, const QString& text, int width) {
    const QString last = text.section(QLatin1Char('\n'), -1);
    const int advance = QFontMetrics(font).horizontalAdvance(last);
    // Must stay ahead of the modulo, which cannot take a width of 0.
    if (width <= 0) return advance;
    if (advance % width == 0) return width;
    // An advance of 25 at 10 is 3 lines, so 25 - 10 * 2 leaves 5.
    return advance - width * (linesOfParagraph(advance, width) - 1);
}

void layoutTextLines(const QFont& font, QTextOption::WrapMode mode, const QString& text, int width,
                     QStringList* lines) {
    if (width <= 0 || text.isEmpty() || !lines) return;
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid() || line.textStart() >= text.size()) break;
        // The width decides how many characters the line takes, so textLength() is meaningful only
        // after this call.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y = std::ceil(y + line.height() + line.leading());
        lines->append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
}

void layoutTextLinesInEdit(const QFont& font, const QString& text, int width, QStringList* lines,
                           ZrbMultiLineTextEdit* edit) {
    if (width <= 0 || !edit || text.isEmpty() || !lines) return;
    edit->setFont(font);
    edit->setTextWidth(width);
    edit->setPlainText(text);
    QTextDocument* document = edit->document();
    document->documentLayout();  // lays the blocks out
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        if (!layout) continue;
        const QString blockText = block.text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Line positions count from the start of their block, not of the document.
            lines->append(blockText.mid(line.textStart(), line.textLength()));
        }
    }
}

QString fitTokenText(const QFont& font, QTextOption::WrapMode mode, const QString& text, const QString& token,
                     int width, int maxLines) {
    return fitToken(text, token, maxLines, [&](const QString& candidate, QStringList* lines) {
        layoutTextLines(font, mode, candidate, width, lines);
    });
}

// Once a layout has run at a positive width, the edit holds the returned text, because the last
// candidate laid out is the one returned. When the token is empty or does not occur exactly once,
// the search ends before any layout and the edit is untouched.
QString fitTokenTextInEdit(const QFont& font, const QString& text, const QString& token, int width, int maxLines,
                           ZrbMultiLineTextEdit* edit) {
    return fitToken(text, token, maxLines, [&](const QString& candidate, QStringList* lines) {
        layoutTextLinesInEdit(font, candidate, width, lines, edit);
    });
}

}  // namespace ui_kit
