#pragma once

// Measuring, wrapping and shortening texts for the kit's labels and boxes.
// GUI thread only (font metrics need a QGuiApplication).
//
// The counting functions wrap nothing when the width is 0 or less: each
// paragraph is one line as long as it is, so a label that is not laid out
// yet never divides by its width.

#include <QString>
#include <QTextOption>

class QFont;
class QSize;
class QStringList;

namespace ui_kit {

class ZrbMultiLineTextEdit;

int textWidth(const QFont& font, const QString& text);
// (horizontal advance, font height).
QSize textSize(const QString& text, const QFont& font);

// The text itself when it fits in `width`, else Qt's elided text.
QString elideText(const QString& text, int width, const QFont& font, Qt::TextElideMode mode);
// As elideText; `outWidth` gets the advance of the result and `outElided`
// whether it was shortened (each when given).
QString elideTextMeasured(const QString& text, int width, const QFont& font, Qt::TextElideMode mode, int* outWidth,
                          bool* outElided);

// Lines of the text split at "\n", each paragraph taking ceil(advance /
// width) lines (an empty paragraph none).
int wrappedLineCount(const QFont& font, const QString& text, int width);
// wrappedLineCount x (font height + 1).
int wrappedTextHeight(const QFont& font, const QString& text, int width);
// The width taken on the last wrapped line of the last paragraph; `width`
// when that paragraph fills its last line exactly (an empty one included).
int lastLineWidth(const QFont& font, const QString& text, int width);

// Appends the texts of the lines the text wraps into at `width`. Nothing for
// a width of 0 or less or an empty text.
void layoutTextLines(const QFont& font, QTextOption::WrapMode mode, const QString& text, int width, QStringList* lines);
// The same as the edit wraps them; the edit keeps the font, width and text.
void layoutTextLinesInEdit(const QFont& font, const QString& text, int width, QStringList* lines,
                           ZrbMultiLineTextEdit* edit);

// What goes between two pieces of a text joined from rows of both editions:
// nothing where either side is Chinese (or its punctuation) or already a
// space, else `latin` (a space unless given). Chinese runs its words
// together; English does not.
QString textPieceSeparator(const QString& left, const QString& right, const QString& latin = QString());

// Shortens the one occurrence of `token` in `text` (a device name inside a
// title, say) from its end, with "..." after it, until the text fits in
// `maxLines` lines of `width`. The text comes back unchanged when it fits,
// when the token is empty or when it does not occur exactly once.
QString fitTokenText(const QFont& font, QTextOption::WrapMode mode, const QString& text, const QString& token,
                     int width, int maxLines);
QString fitTokenTextInEdit(const QFont& font, const QString& text, const QString& token, int width, int maxLines,
                           ZrbMultiLineTextEdit* edit);

}  // namespace ui_kit
