#pragma once

// Rich-text labels whose links take the hover colour while the mouse is on
// them: the label keeps a text builder and renders again whenever the
// hovered link changes. GUI thread only.
//
// The text of these labels is rich text by contract: callers escape outside
// texts (or use setPlainText, which shows its text literally).

#include "client_ui/uikit/labels/themed_label.h"

#include <QRect>

#include <functional>

namespace ui_kit {

class HtmlLabel : public ThemedLabel {
    Q_OBJECT
public:
    using TextBuilder = std::function<QString()>;

    explicit HtmlLabel(QWidget* parent = nullptr);
    explicit HtmlLabel(const QString& text, QWidget* parent = nullptr);

    const QString& hoveredLink() const { return hoveredLink_; }

private:
    friend void setLinkLabelText(HtmlLabel* label, TextBuilder builder);
    void onLinkHovered(const QString& link);
    void render();

    TextBuilder builder_;
    QString hoveredLink_;
};

// Installs the builder (releasing the old one) and renders at once.
void setLinkLabelText(HtmlLabel* label, HtmlLabel::TextBuilder builder);

// <a style=".." href="href">text</a>, in the hover colour when href is the
// label's hovered link. `text` is rich text; `href` is put in as given.
QString makeLinkHtml(const HtmlLabel* label, const QString& href, const QString& text);

// An HtmlLabel that also reports presses and entries inside one rectangle
// of its own ("Press", "Enter") and every leave (an empty text).
class CustomLinkLabel : public HtmlLabel {
    Q_OBJECT
public:
    explicit CustomLinkLabel(QWidget* parent = nullptr);
    void setLinkRect(const QRect& rect) { linkRect_ = rect; }

Q_SIGNALS:
    void customLinkHovered(QString link);

protected:
    bool event(QEvent* event) override;

private:
    QRect linkRect_;
};

}  // namespace ui_kit
