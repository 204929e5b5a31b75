#pragma once

// A read-only text block that looks like a label but wraps like a document:
// the multi-line title of the kit's message boxes. No frame, no scroll bars,
// no caret and no mouse interaction; its height always equals its document's
// height. GUI thread only.

#include <QTextEdit>

namespace ui_kit {

class ZrbMultiLineTextEdit : public QTextEdit {
public:
    explicit ZrbMultiLineTextEdit(QWidget* parent = nullptr);

    // Plain text; the height follows the document.
    void setText(const QString& text);
    // Wrap width of the document, and the widget's fixed width.
    void setTextWidth(int width);
    void setFont(const QFont& font);

    // fitTokenTextInEdit with this edit.
    QString fitTokenText(const QFont& font, const QString& text, const QString& token, int width, int maxLines);

private:
    void fitHeightToDocument();
};

}  // namespace ui_kit
