#pragma once

// A word-wrapping label of fixed width with an exact line height. Its text
// is plain text: with a line height it is escaped into the rich-text
// paragraph that carries the height, so markup in it shows literally.
// A width of 0 or less wraps nothing (each paragraph is one line).
// GUI thread only.

#include <QFont>
#include <QLabel>

namespace ui_kit {

struct AutoWrapLabelConfig {
    QString text;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // A CSS colour; a theme token ("@ThemeColor(kTextBlackAlpha154)") is
    // resolved by the theme hook.
    QString color;
    int width = 0;
    // 0 or less: the font's natural line spacing.
    int lineHeight = 0;
};

class AutoWrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit AutoWrapLabel(QWidget* parent = nullptr);
    explicit AutoWrapLabel(const AutoWrapLabelConfig& config, QWidget* parent = nullptr);

    void setWrappedText(const QString& text);
    // The widest wrapped line (+12 from two lines on) by the line count
    // times the line height.
    QSize preferredSize() const;
    const QString& wrappedText() const { return text_; }

private:
    AutoWrapLabelConfig config_;
    QFont font_;
    QString text_;
};

}  // namespace ui_kit
