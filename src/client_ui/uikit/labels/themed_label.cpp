#include "client_ui/uikit/labels/themed_label.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"

namespace ui_kit {

ThemedLabel::ThemedLabel(QWidget* parent) : QLabel(parent) { applyStyle(); }

ThemedLabel::ThemedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { applyStyle(); }

void ThemedLabel::applyStyle() {
    QString sheet = QStringLiteral("QLabel{font-family:\"%1\";font-size:%2px;font-weight:%3;color:%4;")
                        .arg(fontFamilyName(fontFamily_))
                        .arg(textPixelSize_)
                        .arg(fontWeight_)
                        .arg(themeColorCss(textColor_));
    if (backgroundColorSet_) sheet += QStringLiteral("background-color:%1;").arg(themeColorCss(backgroundColor_));
    if (borderColorSet_) {
        sheet += borderColor_ == client::theme::kBorderTransparent
                     ? QStringLiteral("border:none;")
                     : QStringLiteral("border:1px solid %1;").arg(themeColorCss(borderColor_));
    }
    if (borderRadius_ > 0) sheet += QStringLiteral("border-radius:%1px;").arg(borderRadius_);
    if (horizontalPadding_ > 0)
        sheet += QStringLiteral("padding-left:%1px;padding-right:%1px;").arg(horizontalPadding_);
    sheet += QStringLiteral("}QLabel:disabled{color:%1;}").arg(cssRgba(effectiveDisabledTextColor()));
    setStyleSheet(sheet);
}

void ThemedLabel::setTextColor(ThemeColorToken color) {
    if (color == textColor_) return;
    textColor_ = color;
    applyStyle();
}

void ThemedLabel::setFontFamily(FontFamilyToken family) {
    if (family == fontFamily_) return;
    fontFamily_ = family;
    applyStyle();
}

void ThemedLabel::setTextPixelSize(int pixels) {
    if (pixels < 1) pixels = 14;
    if (pixels == textPixelSize_) return;
    textPixelSize_ = pixels;
    applyStyle();
}

void ThemedLabel::setFontWeight(int weight) {
    if (weight < 1) weight = 400;
    if (weight == fontWeight_) return;
    fontWeight_ = weight;
    applyStyle();
}

namespace {
// Stores a box colour and marks it set; true when the sheet must change.
bool storeMarked(ThemeColorToken value, ThemeColorToken& field, bool& isSet) {
    if (isSet && field == value) return false;
    field = value;
    isSet = true;
    return true;
}
}  // namespace

void ThemedLabel::setDisabledTextColor(ThemeColorToken color) {
    if (storeMarked(color, disabledTextColor_, disabledTextColorSet_)) applyStyle();
}

void ThemedLabel::setBackgroundColor(ThemeColorToken color) {
    if (storeMarked(color, backgroundColor_, backgroundColorSet_)) applyStyle();
}

void ThemedLabel::setBorderColor(ThemeColorToken color) {
    if (storeMarked(color, borderColor_, borderColorSet_)) applyStyle();
}

void ThemedLabel::setBorderRadius(int radius) {
    if (radius < 1) radius = 0;
    if (radius == borderRadius_) return;
    borderRadius_ = radius;
    applyStyle();
}

void ThemedLabel::setHorizontalPadding(int padding) {
    if (padding < 1) padding = 0;
    if (padding == horizontalPadding_) return;
    horizontalPadding_ = padding;
    applyStyle();
}

QColor ThemedLabel::effectiveDisabledTextColor() const {
    if (disabledTextColorSet_) return themeColor(disabledTextColor_);
    QColor color = themeColor(textColor_);
    color.setAlpha(89);
    return color;
}

void ThemedLabel::setPlainText(const QString& text) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void applyLabelTextStyle(QWidget* widget, ThemeColorToken color, int pixelSize, int weight) {
    auto* label = qobject_cast<ThemedLabel*>(widget);
    if (label == nullptr) return;
    label->setTextColor(color);
    label->setTextPixelSize(pixelSize);
    label->setFontWeight(weight);
}

void setLabelFontFamily(QWidget* widget, FontFamilyToken family) {
    if (auto* label = qobject_cast<ThemedLabel*>(widget)) label->setFontFamily(family);
}

void applyLabelBoxStyle(QWidget* widget, ThemeColorToken background, ThemeColorToken border, int radius) {
    auto* label = qobject_cast<ThemedLabel*>(widget);
    if (label == nullptr) return;
    label->setBackgroundColor(background);
    label->setBorderColor(border);
    label->setBorderRadius(radius);
}

void setLabelHorizontalPadding(QWidget* widget, int padding) {
    if (auto* label = qobject_cast<ThemedLabel*>(widget)) label->setHorizontalPadding(padding);
}

TextStylePreset textStylePreset(int preset) {
    switch (preset) {
        case 0:
            return {12, 400};
        case 1:
            return {14, 700};
        case 2:
            return {16, 700};
        default:
            return {14, 400};
    }
}

void applyLabelTextPreset(QWidget* widget, ThemeColorToken color, int preset) {
    const TextStylePreset style = textStylePreset(preset);
    applyLabelTextStyle(widget, color, style.pixelSize, style.weight);
}

}  // namespace ui_kit
