#pragma once

// QPushButton variants with theme-built style sheets. GUI thread only.
//
// ThemedPushButton takes one of nine prepared looks by style id (or a whole
// custom record) and turns it into a style sheet of theme colours.
// CustomPushButton is a flat, link-like brand-coloured text button.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QMargins>
#include <QPushButton>

namespace ui_kit {

using client::theme::ThemeColorToken;

struct ThemedPushButtonStateStyle {
    ThemeColorToken textColor = client::theme::kTextPrimary;
    bool hasTextColor = false;
    ThemeColorToken backgroundColor = client::theme::kTextPrimary;
    bool hasBackgroundColor = false;
    int borderWidth = 0;
    ThemeColorToken borderColor = client::theme::kTextPrimary;
    bool hasBorder = false;
    int bottomBorderWidth = 0;
    ThemeColorToken bottomBorderColor = client::theme::kTextPrimary;
    bool hasBottomBorder = false;
    bool borderNone = false;
    bool underline = false;

    bool isEmpty() const {
        return !hasTextColor && !hasBackgroundColor && !hasBorder && !hasBottomBorder && !borderNone && !underline;
    }
};

struct ThemedPushButtonStyle {
    ThemedPushButtonStateStyle normal;
    ThemedPushButtonStateStyle hover;
    ThemedPushButtonStateStyle pressed;
    ThemedPushButtonStateStyle disabled;
    bool hasDisabledStyle = false;
    int fontSize = 14;
    int borderRadius = 4;
    int fontWeight = 400;
    int lineHeight = 0;
    QMargins padding;
    bool focusOutlineOff = false;
};

class ThemedPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(ButtonStyleId buttonStyleId READ buttonStyleId WRITE setButtonStyleId)
public:
    enum class ButtonStyleId {
        kNone = 0,
        kAboutLink = 1,
        kSmallBlueOperation = 2,
        kDragDropClose = 3,
        kDragDropOutline = 4,
        kUserGuideNext = 5,
        kToastAction = 6,
        kMessageBoxRefresh = 7,
        kDelayReasonOk = 8,
        kUpgradeSecondaryBlue = 9,
    };
    Q_ENUM(ButtonStyleId)

    explicit ThemedPushButton(QWidget* parent = nullptr);
    // Ids outside 1..9 clear the look (the id is stored as given).
    void setButtonStyleId(ButtonStyleId id);
    ButtonStyleId buttonStyleId() const { return id_; }
    void setCustomStyle(const ThemedPushButtonStyle& style);
    const ThemedPushButtonStyle& style() const { return style_; }

private:
    void rebuildStyleSheet();
    ButtonStyleId id_ = ButtonStyleId::kNone;
    ThemedPushButtonStyle style_;
};

class CustomPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int textPixelSize READ textPixelSize WRITE setTextPixelSize)
public:
    explicit CustomPushButton(QWidget* parent = nullptr);
    void setTextPixelSize(int pixels);
    int textPixelSize() const { return textPixelSize_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void applyStyleSheet();
    int textPixelSize_ = 14;
};

}  // namespace ui_kit
