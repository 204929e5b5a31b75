/*
 * Sets up a QTextEdit as a passive text block without scroll bars and takes its fixed height from
 * the document. The constructor and setText both end by fitting that height.
 */
#include "client_ui/uikit/utils/multi_line_text_edit.h"

#include "client_ui/uikit/utils/text_metrics.h"

#include <QTextDocument>

namespace ui_kit {

ZrbMultiLineTextEdit::ZrbMultiLineTextEdit(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Breaks inside a word when it is wider than the line; without a scroll bar the rest would be
    // out of reach.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    fitHeightToDocument();
}

// Hides QTextEdit::setText, which is not virtual: a call through a QTextEdit pointer skips the
// height fit and may read the text as HTML.
void ZrbMultiLineTextEdit::setText(const QString& text) {
    setPlainText(text);
    fitHeightToDocument();
}

void ZrbMultiLineTextEdit::setTextWidth(int width) {
    document()->setTextWidth(width);
    setFixedWidth(width);
}

void ZrbMultiLineTextEdit::setFont(const QFont& font) { QWidget::setFont(font); }

QString ZrbMultiLineTextEdit::fitTokenText(const QFont& font, const QString& text, const QString& token, int width,
                                           int maxLines) {
    return fitTokenTextInEdit(font, text, token, width, maxLines, this);
}

void ZrbMultiLineTextEdit::fitHeightToDocument() { setFixedHeight(int(document()->size().height())); }

}  // namespace ui_kit
