/*
 * Declares the button together with TextButtonSkin, a bundle of text settings it can take in one
 * call. Each look setting can also be written as a Qt property, and those writes go through the
 * same setters as C++ callers, so they repaint too. Private setPath() and setColor() hold the
 * shared store-and-repaint step for the per-state fields. The event overrides keep the hover and
 * press members current, and paintState() combines them when the button is painted.
 */
#pragma once

// A push button that paints a background image per state (named after one
// base name: "_normal", "_hover", "_clicked", "_disabled" SVGs) and draws
// its text itself in a colour per state. GUI thread only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QPushButton>

namespace ui_kit {

// A plain value with the same defaults as the button's own members, so applying an untouched skin
// clears the text and restores the default flags, colours and size.
struct TextButtonSkin {
    QString text;
    // Passed unchanged to QPainter::drawText(), so other Qt text flags such as Qt::TextWordWrap
    // can be combined with the alignment.
    int textFlags = Qt::AlignHCenter | Qt::AlignVCenter;
    client::theme::ThemeColorToken normalTextColor = client::theme::kTextBlackAlpha255;
    client::theme::ThemeColorToken hoverTextColor = client::theme::kTextBlackAlpha255;
    client::theme::ThemeColorToken pressedTextColor = client::theme::kTextBlackAlpha255;
    client::theme::ThemeColorToken disabledTextColor = client::theme::kTextBlackAlpha255;
    // Zero or less is taken as 14 when the skin is applied.
    int textPixelSize = 14;
};

class SkinnableTextButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString backgroundName READ backgroundName WRITE setBackgroundName)
    Q_PROPERTY(QString normalBackgroundPath MEMBER normalPath_ WRITE setNormalBackgroundPath)
    Q_PROPERTY(QString hoverBackgroundPath MEMBER hoverPath_ WRITE setHoverBackgroundPath)
    Q_PROPERTY(QString pressedBackgroundPath MEMBER pressedPath_ WRITE setPressedBackgroundPath)
    Q_PROPERTY(QString disabledBackgroundPath MEMBER disabledPath_ WRITE setDisabledBackgroundPath)
    Q_PROPERTY(QString labelText READ text WRITE setText)
    Q_PROPERTY(int textFlags MEMBER textFlags_ WRITE setTextFlags)
    Q_PROPERTY(client::theme::ThemeColorToken normalTextColor MEMBER normalColor_ WRITE setNormalTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken hoverTextColor MEMBER hoverColor_ WRITE setHoverTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken pressedTextColor MEMBER pressedColor_ WRITE setPressedTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken disabledTextColor MEMBER disabledColor_ WRITE setDisabledTextColor)
    Q_PROPERTY(int textPixelSize MEMBER textPixelSize_ WRITE setTextPixelSize)
public:
    using ThemeColorToken = client::theme::ThemeColorToken;

    explicit SkinnableTextButton(QWidget* parent = nullptr);
    // Gives the last name passed to setBackgroundName(); the single path setters do not change it.
    const QString& backgroundName() const { return backgroundName_; }
    void setBackgroundName(const QString& name);
    void setNormalBackgroundPath(const QString& path) { setPath(normalPath_, path); }
    void setHoverBackgroundPath(const QString& path) { setPath(hoverPath_, path); }
    void setPressedBackgroundPath(const QString& path) { setPath(pressedPath_, path); }
    void setDisabledBackgroundPath(const QString& path) { setPath(disabledPath_, path); }
    void setTextFlags(int flags);
    void setNormalTextColor(ThemeColorToken color) { setColor(normalColor_, color); }
    void setHoverTextColor(ThemeColorToken color) { setColor(hoverColor_, color); }
    void setPressedTextColor(ThemeColorToken color) { setColor(pressedColor_, color); }
    void setDisabledTextColor(ThemeColorToken color) { setColor(disabledColor_, color); }
    void setTextPixelSize(int pixels);
    void applySkin(const TextButtonSkin& skin);

    // 0 normal, 1 hover, 2 pressed, 3 disabled, and its background path.
    int paintState() const;
    // A pure lookup; a number outside 0 to 3 gives the normal path.
    QString backgroundPathForState(int state) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The field is one of this button's own path members, passed by reference so that four setters
    // share one body.
    void setPath(QString& field, const QString& path);
    void setColor(ThemeColorToken& field, ThemeColorToken color);
    void drawBackground(QPainter& painter, const QString& path);

    // Follows Enter and Leave and is kept apart from the press, so a release over the button
    // returns it to hover rather than normal.
    bool hovered_ = false;
    // 2 while a mouse button is held down; paintState() treats other values as not pressed.
    int pressState_ = 0;
    QString backgroundName_;
    // An empty path paints no background. There is no fallback to the normal image, so a state
    // without a path shows only its text.
    QString normalPath_, hoverPath_, pressedPath_, disabledPath_;
    int textFlags_ = Qt::AlignHCenter | Qt::AlignVCenter;
    ThemeColorToken normalColor_ = client::theme::kTextBlackAlpha255;
    ThemeColorToken hoverColor_ = client::theme::kTextBlackAlpha255;
    ThemeColorToken pressedColor_ = client::theme::kTextBlackAlpha255;
    ThemeColorToken disabledColor_ = client::theme::kTextBlackAlpha255;
    // Kept above zero by both writers, setTextPixelSize() and applySkin().
    int textPixelSize_ = 14;
};

}  // namespace ui_kit
