#include "client_ui/uikit/labels/auto_wrap_label.h"

#include "client_ui/uikit/utils/text_metrics.h"

#include <QFontMetrics>
#include <QStringList>

namespace ui_kit {

AutoWrapLabel::AutoWrapLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }

AutoWrapLabel::AutoWrapLabel(const AutoWrapLabelConfig& config, QWidget* parent) : QLabel(parent), config_(config) {
    setWordWrap(true);
    setObjectName(QStringLiteral("AutoWrapLabel"));
    setStyleSheet(QStringLiteral("#AutoWrapLabel{color:%1;border: 0px;}").arg(config.color));
    setAlignment(config.alignment);
    setFont(config.font);
    font_ = font();
    setFixedWidth(std::max(config.width, 0));
    setWrappedText(config.text);
}

void AutoWrapLabel::setWrappedText(const QString& text) {
    text_ = text;
    const int width = config_.width;
    if (config_.lineHeight <= 0) {
        setFixedHeight(wrappedTextHeight(font_, text, width));
        // The text is plain: markup in it is shown, not interpreted.
        setTextFormat(Qt::PlainText);
        setText(text);
        return;
    }
    const int lines = wrappedLineCount(font_, text, width);
    setFixedHeight(lines * config_.lineHeight);
    setTextFormat(Qt::RichText);
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    setText(QStringLiteral("<p style='line-height:%1px'>%2</p>").arg(config_.lineHeight).arg(escaped));
}

QSize AutoWrapLabel::preferredSize() const {
    const int width = config_.width;
    QStringList lines;
    if (width > 0) {
        layoutTextLines(font_, QTextOption::WrapAtWordBoundaryOrAnywhere, text_, width, &lines);
    } else {
        lines = text_.split(QLatin1Char('\n'));
    }
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, textWidth(font_, line));
    const int count = wrappedLineCount(font_, text_, width);
    if (count >= 2) widest += 12;
    const int lineHeight = config_.lineHeight > 0 ? config_.lineHeight : QFontMetrics(font_).height();
    return QSize(widest, count * lineHeight);
}

}  // namespace ui_kit
