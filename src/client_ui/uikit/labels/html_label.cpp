#include "client_ui/uikit/labels/html_label.h"

#include "client_ui/uikit/theme/text_style.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace ui_kit {

HtmlLabel::HtmlLabel(QWidget* parent) : ThemedLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(this, &QLabel::linkHovered, this, &HtmlLabel::onLinkHovered);
}

HtmlLabel::HtmlLabel(const QString& text, QWidget* parent) : HtmlLabel(parent) { setText(text); }

void HtmlLabel::onLinkHovered(const QString& link) {
    if (link == hoveredLink_) return;
    hoveredLink_ = link;
    // Not from inside QLabel's own hover handling: setText there would
    // replace the document the label is still walking.
    QMetaObject::invokeMethod(this, &HtmlLabel::render, Qt::QueuedConnection);
}

void HtmlLabel::render() {
    if (!builder_) return;
    setText(builder_());
    if (hoveredLink_.isEmpty()) {
        unsetCursor();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
}

void setLinkLabelText(HtmlLabel* label, HtmlLabel::TextBuilder builder) {
    if (label == nullptr) return;
    label->builder_ = std::move(builder);
    label->render();
}

QString makeLinkHtml(const HtmlLabel* label, const QString& href, const QString& text) {
    const bool hovered = label != nullptr && href == label->hoveredLink();
    const int pixelSize = label != nullptr ? label->textPixelSize() : 14;
    const QString style = buildLinkStyle(hovered ? client::theme::kTextBrandHover : client::theme::kTextBrand, false,
                                         pixelSize, QString());
    return QStringLiteral("<a style=\"%1\" href=\"%2\">%3</a>").arg(style, href, text);
}

CustomLinkLabel::CustomLinkLabel(QWidget* parent) : HtmlLabel(parent) {}

bool CustomLinkLabel::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (linkRect_.contains(static_cast<QMouseEvent*>(event)->pos()))
                emit customLinkHovered(QStringLiteral("Press"));
            break;
        case QEvent::Enter:
            if (linkRect_.contains(static_cast<QEnterEvent*>(event)->pos()))
                emit customLinkHovered(QStringLiteral("Enter"));
            break;
        case QEvent::Leave:
            emit customLinkHovered(QString());
            break;
        default:
            break;
    }
    return HtmlLabel::event(event);
}

}  // namespace ui_kit
