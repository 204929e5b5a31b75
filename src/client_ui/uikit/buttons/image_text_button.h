/*
 * Declares the button's whole appearance as plain fields plus one table, states_, holding a row of
 * fill, border, bottom border and text tokens for each state. The colour accessors read and write
 * single cells of that table, while the remaining setters change fields that shape the size or the
 * painting. Applying a button type overwrites most of these together, so individual adjustments
 * belong after setButtonType(), not before it. Pointer events move interactionState_, and the
 * private methods turn it, with the enabled and check state, into a row of the table.
 */
#pragma once

// A flat push button showing an SVG icon and one line of text side by side,
// painting its own rounded background, border and bottom border in colours
// that follow its state (normal, hover, pressed, checked, disabled; disabled
// wins over everything, checked over the pointer). Almost everything is a Qt
// property so that callers can set it by name; `buttonType` applies one of
// the prepared appearances of the kit's style table in one step.
// GUI thread only.

#include "client_ui/uikit/theme/style_sheet_factory.h"

#include <QMargins>
#include <QPushButton>
#include <QSize>

#include <array>

class QHBoxLayout;

namespace ui_kit {

class SingleLineOpticallyAlignedLabel;
class SvgLabel;

// The properties go through the ordinary setters, so setting one by name has the same side effects
// as the call, including relayout and repaint. The layout, icon and label belong to the button
// through Qt's parent ownership and live as long as it does.
class ImageTextButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(ButtonType buttonType READ buttonType WRITE setButtonType)
    Q_PROPERTY(IconPosition iconPosition READ iconPosition WRITE setIconPosition)
    Q_PROPERTY(QString iconStateName READ iconStateName WRITE setIconStateName)
    Q_PROPERTY(QString iconPath READ iconPath WRITE setIconPath)
    Q_PROPERTY(bool iconVisible READ iconVisible WRITE setIconVisible)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(QMargins contentMargins READ contentMargins WRITE setContentMargins)
    Q_PROPERTY(int contentSpacing READ contentSpacing WRITE setContentSpacing)
    Q_PROPERTY(Qt::Alignment contentAlignment READ contentAlignment WRITE setContentAlignment)
    Q_PROPERTY(bool autoResize READ autoResize WRITE setAutoResize)
    Q_PROPERTY(QSize textFixedSize READ textFixedSize WRITE setTextFixedSize)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize)
    Q_PROPERTY(bool backgroundPainted READ backgroundPainted WRITE setBackgroundPainted)
    Q_PROPERTY(int borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(int borderRadius READ borderRadius WRITE setBorderRadius)
    Q_PROPERTY(int bottomBorderWidth READ bottomBorderWidth WRITE setBottomBorderWidth)
    Q_PROPERTY(client::theme::ThemeColorToken normalFillColor READ normalFillColor WRITE setNormalFillColor)
    Q_PROPERTY(client::theme::ThemeColorToken hoverFillColor READ hoverFillColor WRITE setHoverFillColor)
    Q_PROPERTY(client::theme::ThemeColorToken pressedFillColor READ pressedFillColor WRITE setPressedFillColor)
    Q_PROPERTY(client::theme::ThemeColorToken checkedFillColor READ checkedFillColor WRITE setCheckedFillColor)
    Q_PROPERTY(client::theme::ThemeColorToken disabledFillColor READ disabledFillColor WRITE setDisabledFillColor)
    Q_PROPERTY(client::theme::ThemeColorToken normalBorderColor READ normalBorderColor WRITE setNormalBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken hoverBorderColor READ hoverBorderColor WRITE setHoverBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken pressedBorderColor READ pressedBorderColor WRITE setPressedBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken checkedBorderColor READ checkedBorderColor WRITE setCheckedBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken disabledBorderColor READ disabledBorderColor WRITE setDisabledBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken normalBottomBorderColor READ normalBottomBorderColor WRITE
                   setNormalBottomBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken hoverBottomBorderColor READ hoverBottomBorderColor WRITE
                   setHoverBottomBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken pressedBottomBorderColor READ pressedBottomBorderColor WRITE
                   setPressedBottomBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken checkedBottomBorderColor READ checkedBottomBorderColor WRITE
                   setCheckedBottomBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken disabledBottomBorderColor READ disabledBottomBorderColor WRITE
                   setDisabledBottomBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken normalTextColor READ normalTextColor WRITE setNormalTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken hoverTextColor READ hoverTextColor WRITE setHoverTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken pressedTextColor READ pressedTextColor WRITE setPressedTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken checkedTextColor READ checkedTextColor WRITE setCheckedTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken disabledTextColor READ disabledTextColor WRITE setDisabledTextColor)
public:
    // Each value from 0 up is used directly as an index into the preset table, so a new type needs
    // a row at the same position. kUnset has no row and leads to the built-in defaults instead.
    enum class ButtonType {
        kUnset = -1,
        kPrimary = 0,
        kSecondary = 1,
        kGhost = 2,
        kLeftIconText = 3,
        kRightIconText = 4,
        kRightIconTextSecondary = 5,
    };
    Q_ENUM(ButtonType)
    enum class IconPosition { kLeft = 0, kRight = 1 };
    Q_ENUM(IconPosition)

    explicit ImageTextButton(QWidget* parent = nullptr);

    // Shows the label only for a non-empty text.
    void setText(const QString& text);

    ButtonType buttonType() const { return buttonType_; }
    // Does nothing when the type is already set. A change replaces margins, spacing, icon side and
    // size, font size, borders and all state colours, but keeps the text, icon source and
    // alignment.
    void setButtonType(ButtonType type);
    IconPosition iconPosition() const { return iconPosition_; }
    // Swaps the two parts without measuring again, since the size hint is the same for either
    // side.
    void setIconPosition(IconPosition position);
    const QString& iconStateName() const { return iconStateName_; }
    // A resource prefix of the four state images; clears iconPath.
    void setIconStateName(const QString& name);
    const QString& iconPath() const { return iconPath_; }
    // One full resource path; clears iconStateName.
    void setIconPath(const QString& path);
    bool iconVisible() const { return iconVisible_; }
    // Hides or shows the icon without forgetting its source. The next setIconStateName() or
    // setIconPath() decides the visibility anew, from whether its argument is empty.
    void setIconVisible(bool visible);
    QSize iconSize() const { return iconSize_; }
    // Lasts until the next change of button type, which puts the box back to 20 by 20.
    void setIconSize(const QSize& size);
    QMargins contentMargins() const { return contentMargins_; }
    void setContentMargins(const QMargins& margins);
    // Read from the layout, the only place where the spacing is stored; it isn't inline because
    // QHBoxLayout is only forward declared here.
    int contentSpacing() const;
    void setContentSpacing(int spacing);
    Qt::Alignment contentAlignment() const { return contentAlignment_; }
    // With AlignHCenter set, stretches on both sides centre the icon and text as one group.
    void setContentAlignment(Qt::Alignment alignment);
    bool autoResize() const { return autoResize_; }
    // Switching it on changes the size policy to Preferred by Fixed and fits the button at once.
    // Switching it off leaves both the policy and the current size as they are.
    void setAutoResize(bool on);
    QSize textFixedSize() const { return textFixedSize_; }
    // Takes effect only when both sides are greater than 0.
    void setTextFixedSize(const QSize& size);
    int fontSize() const { return fontSize_; }
    void setFontSize(int pixels);
    bool backgroundPainted() const { return backgroundPainted_; }
    // Also clears the button's style sheet, so one set earlier by a caller is lost even when
    // painting is turned off.
    void setBackgroundPainted(bool painted);
    int borderWidth() const { return borderWidth_; }
    // The border is drawn inside the bounds and isn't part of sizeHint(); room for it has to come
    // from the content margins.
    void setBorderWidth(int width);
    int borderRadius() const { return borderRadius_; }
    // Rounds the fill and the border, and also shortens the bottom line by the same amount at both
    // ends.
    void setBorderRadius(int radius);
    int bottomBorderWidth() const { return bottomBorderWidth_; }
    void setBottomBorderWidth(int width);

    // The literal indices 0 to 4 in these accessors are the values of StateGroup. Reordering that
    // enum without changing them would make a setter colour another state.
    ThemeColorToken normalFillColor() const { return states_[0].fill; }
    void setNormalFillColor(ThemeColorToken token) { setPaintToken(states_[0].fill, token); }
    ThemeColorToken hoverFillColor() const { return states_[1].fill; }
    void setHoverFillColor(ThemeColorToken token) { setPaintToken(states_[1].fill, token); }
    ThemeColorToken pressedFillColor() const { return states_[2].fill; }
    void setPressedFillColor(ThemeColorToken token) { setPaintToken(states_[2].fill, token); }
    ThemeColorToken checkedFillColor() const { return states_[3].fill; }
    void setCheckedFillColor(ThemeColorToken token) { setPaintToken(states_[3].fill, token); }
    ThemeColorToken disabledFillColor() const { return states_[4].fill; }
    void setDisabledFillColor(ThemeColorToken token) { setPaintToken(states_[4].fill, token); }
    ThemeColorToken normalBorderColor() const { return states_[0].border; }
    void setNormalBorderColor(ThemeColorToken token) { setPaintToken(states_[0].border, token); }
    ThemeColorToken hoverBorderColor() const { return states_[1].border; }
    void setHoverBorderColor(ThemeColorToken token) { setPaintToken(states_[1].border, token); }
    ThemeColorToken pressedBorderColor() const { return states_[2].border; }
    void setPressedBorderColor(ThemeColorToken token) { setPaintToken(states_[2].border, token); }
    ThemeColorToken checkedBorderColor() const { return states_[3].border; }
    void setCheckedBorderColor(ThemeColorToken token) { setPaintToken(states_[3].border, token); }
    ThemeColorToken disabledBorderColor() const { return states_[4].border; }
    void setDisabledBorderColor(ThemeColorToken token) { setPaintToken(states_[4].border, token); }
    ThemeColorToken normalBottomBorderColor() const { return states_[0].bottomBorder; }
    void setNormalBottomBorderColor(ThemeColorToken token) { setPaintToken(states_[0].bottomBorder, token); }
    ThemeColorToken hoverBottomBorderColor() const { return states_[1].bottomBorder; }
    void setHoverBottomBorderColor(ThemeColorToken token) { setPaintToken(states_[1].bottomBorder, token); }
    ThemeColorToken pressedBottomBorderColor() const { return states_[2].bottomBorder; }
    void setPressedBottomBorderColor(ThemeColorToken token) { setPaintToken(states_[2].bottomBorder, token); }
    ThemeColorToken checkedBottomBorderColor() const { return states_[3].bottomBorder; }
    void setCheckedBottomBorderColor(ThemeColorToken token) { setPaintToken(states_[3].bottomBorder, token); }
    ThemeColorToken disabledBottomBorderColor() const { return states_[4].bottomBorder; }
    void setDisabledBottomBorderColor(ThemeColorToken token) { setPaintToken(states_[4].bottomBorder, token); }
    ThemeColorToken normalTextColor() const { return states_[0].text; }
    // Text colours take setTextToken() rather than setPaintToken(), because the label draws the
    // text and has to be told.
    void setNormalTextColor(ThemeColorToken token) { setTextToken(states_[0].text, token); }
    ThemeColorToken hoverTextColor() const { return states_[1].text; }
    void setHoverTextColor(ThemeColorToken token) { setTextToken(states_[1].text, token); }
    ThemeColorToken pressedTextColor() const { return states_[2].text; }
    void setPressedTextColor(ThemeColorToken token) { setTextToken(states_[2].text, token); }
    ThemeColorToken checkedTextColor() const { return states_[3].text; }
    void setCheckedTextColor(ThemeColorToken token) { setTextToken(states_[3].text, token); }
    ThemeColorToken disabledTextColor() const { return states_[4].text; }
    void setDisabledTextColor(ThemeColorToken token) { setTextToken(states_[4].text, token); }

    QSize sizeHint() const override;
    // Equal to the size hint, so a surrounding layout that honours minimum hints doesn't squeeze
    // the content.
    QSize minimumSizeHint() const override;

    // 0 normal, 1 hover, 2 pressed (for checks).
    int interactionState() const { return interactionState_; }
    // Both pointers stay owned by the button and must not be deleted by the caller.
    SvgLabel* icon() const { return icon_; }
    SingleLineOpticallyAlignedLabel* label() const { return label_; }

protected:
    // Tracks the pointer, then passes the event on to the base class in every case, so clicks and
    // toggling keep working.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The order is that of the rows in states_, and the values serve as subscripts.
    enum StateGroup { kNormalGroup, kHoverGroup, kPressedGroup, kCheckedGroup, kDisabledGroup };

    void buildContent();
    void resetAppearance();
    void applyButtonType(ButtonType type);
    // Shared ending of resetAppearance() and applyButtonType(), which differ only in where the
    // values come from.
    void applyCommonTail(int spacing);
    void rebuildLayout();
    void updateContentSize();
    // Renews the text colour, the icon image and the painting together.
    void refreshState();
    void applyTextColor();
    void setInteractionState(int state);
    StateGroup currentGroup() const;
    // The slot must be a cell of states_, since that table is what the next paint reads.
    void setPaintToken(ThemeColorToken& slot, ThemeColorToken token);
    void setTextToken(ThemeColorToken& slot, ThemeColorToken token);

    // Null only until buildContent() has run in the constructor; they aren't replaced afterwards.
    QHBoxLayout* layout_ = nullptr;
    SvgLabel* icon_ = nullptr;
    SingleLineOpticallyAlignedLabel* label_ = nullptr;
    IconPosition iconPosition_ = IconPosition::kLeft;
    Qt::Alignment contentAlignment_ = Qt::AlignHCenter | Qt::AlignVCenter;
    QMargins contentMargins_;
    QSize iconSize_{20, 20};
    // Negative sides mean that no fixed size is asked for and the label's own hint is used.
    QSize textFixedSize_{-1, -1};
    // Records the pointer alone. Checking and disabling don't change it; they outrank it when the
    // colours are chosen.
    int interactionState_ = 0;
    // At most one of these two strings is non-empty, as setting either source clears the other.
    QString iconStateName_;
    QString iconPath_;
    // The type last applied, which says nothing about later changes: it still reads kPrimary after
    // a caller has altered the font size.
    ButtonType buttonType_ = ButtonType::kUnset;
    // normal, hover, pressed, checked, disabled
    std::array<StateColors, 5> states_{};
    int fontSize_ = 12;
    int borderWidth_ = 0;
    int borderRadius_ = 0;
    int bottomBorderWidth_ = 0;
    bool iconVisible_ = false;
    bool autoResize_ = false;
    bool backgroundPainted_ = false;
};

}  // namespace ui_kit
