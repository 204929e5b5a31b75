#pragma once

// The text label of the client's interface. Instead of a hand-written style
// sheet it holds its text colour, font family, pixel size, weight and
// optional box colours as theme tokens and rebuilds its own sheet whenever
// one of them changes (a sheet a caller sets by hand is lost at the next
// property change). Setters map out-of-range values to defaults and restyle
// only when the stored value changes. GUI thread only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QLabel>

namespace ui_kit {

using client::theme::FontFamilyToken;
using client::theme::ThemeColorToken;

class ThemedLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(client::theme::ThemeColorToken textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(client::theme::FontFamilyToken fontFamily READ fontFamily WRITE setFontFamily)
    Q_PROPERTY(int textPixelSize READ textPixelSize WRITE setTextPixelSize)
    Q_PROPERTY(int fontWeight READ fontWeight WRITE setFontWeight)
    Q_PROPERTY(client::theme::ThemeColorToken disabledTextColor READ disabledTextColor WRITE setDisabledTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(client::theme::ThemeColorToken borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(int borderRadius READ borderRadius WRITE setBorderRadius)
    Q_PROPERTY(int horizontalPadding READ horizontalPadding WRITE setHorizontalPadding)

public:
    explicit ThemedLabel(QWidget* parent = nullptr);
    explicit ThemedLabel(const QString& text, QWidget* parent = nullptr);

    // Rebuilds and sets the style sheet from the properties.
    virtual void applyStyle();

    ThemeColorToken textColor() const { return textColor_; }
    FontFamilyToken fontFamily() const { return fontFamily_; }
    int textPixelSize() const { return textPixelSize_; }
    int fontWeight() const { return fontWeight_; }
    ThemeColorToken disabledTextColor() const { return disabledTextColor_; }
    ThemeColorToken backgroundColor() const { return backgroundColor_; }
    ThemeColorToken borderColor() const { return borderColor_; }
    int borderRadius() const { return borderRadius_; }
    int horizontalPadding() const { return horizontalPadding_; }

    void setTextColor(ThemeColorToken color);
    void setFontFamily(FontFamilyToken family);
    // Below 1: 14.
    void setTextPixelSize(int pixels);
    // Below 1: 400.
    void setFontWeight(int weight);
    // The three box colours take part in the sheet from their first call on.
    void setDisabledTextColor(ThemeColorToken color);
    void setBackgroundColor(ThemeColorToken color);
    void setBorderColor(ThemeColorToken color);
    // Below 1: 0.
    void setBorderRadius(int radius);
    void setHorizontalPadding(int padding);

    // The disabled colour when set, else the text colour at alpha 89.
    QColor effectiveDisabledTextColor() const;

    // The text shown literally: the label's format becomes Qt::PlainText.
    void setPlainText(const QString& text);

private:
    ThemeColorToken textColor_ = client::theme::kTextBlackAlpha230;
    FontFamilyToken fontFamily_ = client::theme::kDefault;
    int textPixelSize_ = 14;
    int fontWeight_ = 400;
    ThemeColorToken disabledTextColor_ = client::theme::kTextBlackAlpha89;
    bool disabledTextColorSet_ = false;
    ThemeColorToken backgroundColor_ = client::theme::kFillTransparent;
    bool backgroundColorSet_ = false;
    ThemeColorToken borderColor_ = client::theme::kBorderTransparent;
    bool borderColorSet_ = false;
    int borderRadius_ = 0;
    int horizontalPadding_ = 0;
};

// Each acts only on a ThemedLabel (anything else is left alone), through the
// setters above.
void applyLabelTextStyle(QWidget* widget, ThemeColorToken color, int pixelSize, int weight);
void setLabelFontFamily(QWidget* widget, FontFamilyToken family);
void applyLabelBoxStyle(QWidget* widget, ThemeColorToken background, ThemeColorToken border, int radius);
void setLabelHorizontalPadding(QWidget* widget, int padding);
// Preset 0: 12 px, 400; 1: 14 px, 700; 2: 16 px, 700; other: 14 px, 400.
void applyLabelTextPreset(QWidget* widget, ThemeColorToken color, int preset);

struct TextStylePreset {
    int pixelSize;
    int weight;
};
TextStylePreset textStylePreset(int preset);

}  // namespace ui_kit
