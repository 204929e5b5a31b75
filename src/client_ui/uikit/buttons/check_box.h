/*
 * Declares a widget that owns one checked flag, published under two property names, and the style
 * values its icon and label are drawn from. Callers change it through setters that ignore an
 * unchanged value, and hear back through toggled and clicked. The pointer flags stay private,
 * since only the event handler changes them.
 */
#pragma once

// The kit's check box: a small SVG box and a single line of text, the whole
// row clickable, eight state icons (checked or not, each normal, hover,
// pressed and disabled) and text colours by pointer state. Everything is a
// Qt property so that forms can style it. GUI thread only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QWidget>

class QHBoxLayout;

namespace ui_kit {

class SingleLineOpticallyAlignedLabel;
class SvgLabel;

class CheckBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked NOTIFY toggled)
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY toggled)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool textVisible READ isTextVisible WRITE setTextVisible)
    Q_PROPERTY(int textPixelSize READ textPixelSize WRITE setTextPixelSize)
    Q_PROPERTY(int fontWeight READ fontWeight WRITE setFontWeight)
    Q_PROPERTY(client::theme::FontFamilyToken fontFamily READ fontFamily WRITE setFontFamily)
    Q_PROPERTY(client::theme::ThemeColorToken textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken hoverTextColor READ hoverTextColor WRITE setHoverTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken pressedTextColor READ pressedTextColor WRITE setPressedTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken disabledTextColor READ disabledTextColor WRITE setDisabledTextColor)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(int textSpacing READ textSpacing WRITE setTextSpacing)
public:
    using ThemeColorToken = client::theme::ThemeColorToken;
    using FontFamilyToken = client::theme::FontFamilyToken;

    explicit CheckBox(QWidget* parent = nullptr);

    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    // A second name for the checked flag, not a state of its own: setting either changes both and
    // emits the same toggled.
    bool isSelected() const { return checked_; }
    void setSelected(bool selected) { setChecked(selected); }
    QString text() const;
    void setText(const QString& text);
    bool isTextVisible() const { return textVisible_; }
    void setTextVisible(bool visible);
    int textPixelSize() const { return textPixelSize_; }
    void setTextPixelSize(int pixels);
    int fontWeight() const { return fontWeight_; }
    void setFontWeight(int weight);
    FontFamilyToken fontFamily() const { return fontFamily_; }
    void setFontFamily(FontFamilyToken family);
    ThemeColorToken textColor() const { return textColor_; }
    void setTextColor(ThemeColorToken color);
    ThemeColorToken hoverTextColor() const { return hoverTextColor_; }
    void setHoverTextColor(ThemeColorToken color);
    ThemeColorToken pressedTextColor() const { return pressedTextColor_; }
    void setPressedTextColor(ThemeColorToken color);
    ThemeColorToken disabledTextColor() const { return disabledTextColor_; }
    void setDisabledTextColor(ThemeColorToken color);
    QSize iconSize() const { return iconSize_; }
    void setIconSize(const QSize& size);
    int textSpacing() const { return textSpacing_; }
    void setTextSpacing(int spacing);
    void setTextColors(ThemeColorToken normal, ThemeColorToken disabled);
    // With this on, a click emits clicked but leaves the checked flag alone, so the owner has to
    // call setChecked() itself.
    void setManualToggle(bool on) { manualToggle_ = on; }
    bool isManualToggle() const { return manualToggle_; }

    QSize sizeHint() const override;
    // Follows checked, enabled and pointer state, so reading it tells which look is current. The
    // reference is to a member and lasts no longer than the box.
    const QString& currentIconPath() const { return currentIcon_; }
    SingleLineOpticallyAlignedLabel* label() const { return label_; }

Q_SIGNALS:
    // Emitted after the icon has been updated, for changes made in code as well as by a click.
    void toggled(bool checked);
    // Comes after toggled when the click also flips the box. A receiver may delete the box.
    void clicked();

protected:
    bool event(QEvent* event) override;

private:
    void refreshState();
    int visualState() const;
    bool hasVisibleText() const;

    // The layout and both children are created in the constructor with the box as parent, so Qt
    // deletes them with it.
    QHBoxLayout* layout_;
    SvgLabel* icon_;
    SingleLineOpticallyAlignedLabel* label_;
    bool checked_ = false;
    // Pointer state, kept apart from isEnabled(): being disabled overrides both flags in the look.
    bool hovered_ = false;
    bool pressed_ = false;
    bool textVisible_ = true;
    bool manualToggle_ = false;
    // The constructor body copies these defaults to the children, so a default changed here
    // reaches them without further edits. Each side of the icon stays at least 1.
    QSize iconSize_{16, 16};
    // The wanted gap between icon and text, never negative. It is kept while the text is hidden,
    // when the layout uses 0.
    int textSpacing_ = 4;
    int textPixelSize_ = 12;
    int fontWeight_ = 400;
    FontFamilyToken fontFamily_ = client::theme::kDefault;
    ThemeColorToken textColor_ = client::theme::kTextBlackAlpha230;
    ThemeColorToken hoverTextColor_ = client::theme::kTextBlackAlpha230;
    ThemeColorToken pressedTextColor_ = client::theme::kTextBlackAlpha153;
    ThemeColorToken disabledTextColor_ = client::theme::kTextBlackAlpha89;
    // Path of the icon last set, compared in refreshState() to avoid setting the same one again.
    QString currentIcon_;
};

}  // namespace ui_kit
