#include "client_ui/uikit/labels/elided_label.h"

#include <QEvent>
#include <QTextDocument>
#include <QFontMetrics>

namespace ui_kit {

ElidedLabel::ElidedLabel(QWidget* parent) : ThemedLabel(parent) { setWordWrap(false); }

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    elide();
}

// A layout may make it as narrow as it likes: the text shortens.
QSize ElidedLabel::minimumSizeHint() const { return {0, ThemedLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    ThemedLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    ThemedLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(0, room));
    if (text() != shown) setPlainText(shown);
    setToolTip(shown != fullText_ ? Qt::convertFromPlainText(fullText_) : QString());
}

}  // namespace ui_kit
