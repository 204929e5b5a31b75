/*
 * A click on the switch starts a slide while value_ still holds the old value; the end of the
 * slide flips value_, rests the knob and emits valueChanged once. Hover, press and disabling
 * change the knob's size and with it the x at which it rests. The check button has no slide: a
 * left press flips it at once and emits btnClicked, while setChecked swaps the image without a
 * signal.
 */
#pragma once

// On/off controls. GUI thread only.
//
// ToggleSwitch: the settings switch, a 42 x 22 pill whose knob slides over
// in 4-pixel steps every 15 ms when clicked. Its owner may take the decision
// over (switch-click mode: the click is only reported, optionally frozen for
// a while afterwards) or intercept only the turning on.
// IconTextCheckButton: a tick drawn from SVG images beside a line of text.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QPushButton>

class QHBoxLayout;
class QSvgWidget;
class QTimer;

namespace ui_kit {

class SingleLineOpticallyAlignedLabel;

class ToggleSwitch : public QPushButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    // No animation and no signal; ends a slide still running from a click,
    // which then emits nothing.
    void setValue(bool on);
    bool value() const { return value_; }
    // While set, a click on a switch that is off emits sigTurnOnClick and leaves the value off;
    // the owner turns it on with setValue.
    void setTurnOnIntercepted(bool on) { turnOnIntercepted_ = on; }
    void setSwitchClickMode(bool on) { switchClickMode_ = on; }
    // Counts only in switch-click mode: after a reported click, further clicks are dropped until
    // freezeInterval_ milliseconds have passed.
    void setFreezeAfterClick(bool on) { freezeAfterClick_ = on; }
    void setFreezeInterval(int ms) { freezeInterval_ = ms; }

    int knobX() const { return knobX_; }
    QSize knobSize() const { return knobSize_; }
    bool isAnimating() const;
    // 0 is normal, 1 hovered, 2 pressed. Disabling goes back to 0 at once.
    int visualState() const { return state_; }

Q_SIGNALS:
    void valueChanged(bool is_on);
    void sigTurnOnClick();
    // will_state is the value the click asks for, not the one held: a click on a switch that is
    // off reports true, and value() stays false.
    void sigSwitchClick(bool will_state);

protected Q_SLOTS:
    // Also invoked by name through the meta-object system, so a rename fails at run time and not
    // at compile time.
    void onTimeout();
    void onFreezeTimeOut();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restKnob(const QSize& size);
    // When on, the knob's right edge stays at x 38: width 12 rests at 26, 14 at 24, 17 at 21. When
    // off, width 12 rests at 5 and the wider knobs at 4.
    int restingX(int knobWidth) const;

    bool value_ = true;
    bool turnOnIntercepted_ = false;
    QTimer* animation_;
    // 12 x 12 at rest, 14 x 14 hovered, 17 x 14 pressed.
    QSize knobSize_{12, 12};
    int step_ = 4;
    // A slide ends on the tick that finds the knob at or past its bound. From 21 it goes 17, 13,
    // 9, 5, 1, and the next tick rests it at 4.
    int leftBound_ = 4;
    int rightBound_ = 24;
    int knobX_ = 0;
    int state_ = 0;
    bool switchClickMode_ = false;
    bool freezeAfterClick_ = false;
    int freezeInterval_ = 300;
    QTimer* freezeTimer_ = nullptr;
    bool frozen_ = false;
};

class IconTextCheckButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Type type READ type WRITE setType)
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked)
    Q_PROPERTY(bool buttonEnabled READ isButtonEnabled WRITE setButtonEnabled)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize)
    Q_PROPERTY(client::theme::ThemeColorToken textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QString checkedIconPathPrefix READ checkedIconPathPrefix WRITE setCheckedIconPathPrefix)
    Q_PROPERTY(QString uncheckedIconPathPrefix READ uncheckedIconPathPrefix WRITE setUncheckedIconPathPrefix)
    Q_PROPERTY(int iconTextSpacing READ iconTextSpacing WRITE setIconTextSpacing)
public:
    // The icon is 16 pixels square when small and 24 when large; the label starts at that width
    // plus the spacing, so 24 + 9 = 33.
    enum Type { kSmallIcon = 0, kLargeIcon = 1 };
    Q_ENUM(Type)

    explicit IconTextCheckButton(QWidget* parent = nullptr);

    Type type() const { return type_; }
    void setType(Type type);
    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    bool isButtonEnabled() const { return enabled_; }
    void setButtonEnabled(bool enabled);
    QString text() const;
    void setText(const QString& text);
    int fontSize() const { return fontSize_; }
    void setFontSize(int size);
    client::theme::ThemeColorToken textColor() const { return textColor_; }
    void setTextColor(client::theme::ThemeColorToken color);
    const QString& checkedIconPathPrefix() const { return checkedPrefix_; }
    void setCheckedIconPathPrefix(const QString& prefix);
    const QString& uncheckedIconPathPrefix() const { return uncheckedPrefix_; }
    void setUncheckedIconPathPrefix(const QString& prefix);
    int iconTextSpacing() const { return spacing_; }
    void setIconTextSpacing(int spacing);

    // The prefix of the checked state plus a suffix for the look: "notick" gives
    // ":/notick_normal.svg", ":/notick_hover.svg" or ":/notick_disabled.svg".
    QString iconPath(bool hover) const;
    const QString& currentImage() const { return currentImage_; }
    SingleLineOpticallyAlignedLabel* label() const { return label_; }

Q_SIGNALS:
    // Carries the state after the press: a ticked button that is pressed sends false.
    void btnClicked(bool checked);

protected:
    bool event(QEvent* event) override;

private:
    void load(bool hover);

    QSvgWidget* icon_;
    SingleLineOpticallyAlignedLabel* label_;
    QHBoxLayout* layout_;
    bool enabled_ = true;
    bool checked_ = false;
    Type type_ = kSmallIcon;
    QString checkedPrefix_ = QStringLiteral("ticked");
    QString uncheckedPrefix_ = QStringLiteral("notick");
    int fontSize_ = 12;
    client::theme::ThemeColorToken textColor_ = client::theme::kTextGray98;
    int spacing_ = 4;
    QString currentImage_;
};

}  // namespace ui_kit
