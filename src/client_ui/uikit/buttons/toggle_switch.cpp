/*
 * Implements a painted on/off switch and an icon button with an optional label, both driven from
 * their event() overrides. In ToggleSwitch, mouse events set the knob's size and colour state, and
 * a left release inside either starts a timed slide or only signals the owner, depending on the
 * mode. The slide keeps the old value until its last tick, then flips it and emits valueChanged;
 * setValue() stops a slide and emits nothing. IconTextCheckButton flips on press instead, and
 * shows its state by loading one of several SVG resources.
 */
#include "client_ui/uikit/buttons/toggle_switch.h"

#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgWidget>
#include <QTimer>
#include <QPointer>

namespace ui_kit {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QPushButton(parent), animation_(new QTimer(this)) {
    animation_->setInterval(15);
    connect(animation_, &QTimer::timeout, this, &ToggleSwitch::onTimeout);
    // The size must be fixed before the bounds are derived from it. At 42 by 22, leftBound_ is (21
    // - 13) / 2 = 4 and rightBound_ is 41 - 4 - 13 = 24, the same places where a 14 pixel knob
    // rests.
    setFixedSize(42, 22);
    leftBound_ = ((height() - 1) - 13) / 2;
    rightBound_ = (width() - 1) - leftBound_ - 13;
    knobX_ = restingX(knobSize_.width());
}

// Keeps the knob's outer edge in place as its width changes. When on, widths 12, 14 and 17 give x
// = 26, 24 and 21, so the right edge stays at 38. When off, x equals the vertical gap: 5 for
// height 12, 4 for height 14.
int ToggleSwitch::restingX(int knobWidth) const {
    return value_ ? width() - leftBound_ - knobWidth : (height() - knobSize_.height()) / 2;
}

void ToggleSwitch::restKnob(const QSize& size) {
    // Must be stored first, because restingX() reads the height from knobSize_.
    knobSize_ = size;
    knobX_ = restingX(size.width());
}

bool ToggleSwitch::isAnimating() const { return animation_->isActive(); }

void ToggleSwitch::setValue(bool on) {
    // The owner's value outranks a click still sliding the knob: left running,
    // the slide would flip this value when it ends and report the opposite.
    animation_->stop();
    value_ = on;
    restKnob(state_ == 1 ? QSize(14, 14) : QSize(12, 12));
    update();
}

bool ToggleSwitch::event(QEvent* event) {
    // Handled before the enabled check below, since a switch that was just disabled would
    // otherwise keep its hover or pressed look.
    if (event->type() == QEvent::EnabledChange) {
        state_ = 0;
        restKnob(QSize(12, 12));
        update();
    }
    if (!isEnabled()) return QPushButton::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // The pressed knob stretches toward the middle: x is 21 when on and 4 when off.
                restKnob(QSize(17, 14));
                state_ = 2;
                update();
            }
            break;
        case QEvent::MouseButtonRelease: {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            const bool inside = parentWidget() == nullptr
                                    ? rect().contains(mapFromGlobal(QCursor::pos()))
                                    : geometry().contains(parentWidget()->mapFromGlobal(QCursor::pos()));
            if (inside) {
                // The owner's answer may take the switch's window away.
                const QPointer<ToggleSwitch> self(this);
                // Intercepts turning on only. The value stays off until the owner calls
                // setValue(); a click on a switch that is on falls through to the branches below.
                if (turnOnIntercepted_ && !value_) {
                    emit sigTurnOnClick();
                    if (!self) return true;
                } else if (switchClickMode_) {
                    if (!(freezeAfterClick_ && frozen_)) {
                        // Reports the wanted value without taking it over; in this mode the owner
                        // applies it through setValue().
                        emit sigSwitchClick(!value_);
                        if (!self) return true;
                        if (freezeAfterClick_) {
                            // Further clicks send no signal until onFreezeTimeOut() lifts the
                            // flag. The timer is created on the first such click and reused
                            // afterwards.
                            frozen_ = true;
                            if (freezeTimer_ == nullptr) {
                                freezeTimer_ = new QTimer(this);
                                freezeTimer_->setSingleShot(true);
                                freezeTimer_->setInterval(freezeInterval_);
                                connect(freezeTimer_, &QTimer::timeout, this, &ToggleSwitch::onFreezeTimeOut);
                            }
                            freezeTimer_->start();
                        }
                    }
                } else {
                    // Only the size changes, not knobX_, so the slide starts from where the
                    // pressed knob stands.
                    knobSize_ = QSize(14, 14);
                    animation_->start();
                }
            }
            state_ = 0;
            update();
            break;
        }
        case QEvent::Enter:
            restKnob(QSize(14, 14));
            state_ = 1;
            update();
            break;
        case QEvent::Leave:
            restKnob(QSize(12, 12));
            state_ = 0;
            update();
            break;
        default:
            break;
    }
    return QPushButton::event(event);
}

// One step of the slide. value_ still holds the old state and so gives the direction: on moves
// left toward 4, off moves right toward 24.
void ToggleSwitch::onTimeout() {
    if (value_ && knobX_ > leftBound_) {
        knobX_ -= step_;
        update();
        return;
    }
    if (!value_ && knobX_ < rightBound_) {
        knobX_ += step_;
        update();
        return;
    }
    animation_->stop();
    // Steps may overshoot the bound, so the final position is set exactly, using the old value
    // before it flips.
    knobX_ = value_ ? leftBound_ : rightBound_;
    value_ = !value_;
    emit valueChanged(value_);
    update();
}

void ToggleSwitch::onFreezeTimeOut() {
    frozen_ = false;
    if (freezeTimer_ != nullptr) freezeTimer_->stop();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const auto& colors = StyleSheetFactory::instance().toggleSwitchColors();
    const int column = !isEnabled() ? 3 : state_;
    // The palette has three blocks of eight: track fill from 0, track outline from 8, knob from
    // 16. Within a block, on takes the first four entries and off the next four, ordered normal,
    // hover, pressed, disabled. Off and hovered gives 4 + 1 = 5, hence entries 5, 13 and 21.
    const int offset = (value_ ? 0 : 4) + column;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(themeColor(colors[8 + offset]));
    painter.setBrush(themeColor(colors[offset]));
    const int radius = (height() - 2) / 2;
    painter.drawRoundedRect(QRect(1, 1, width() - 2, height() - 2), radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(colors[16 + offset]));
    // Half the height as radius makes the 12 and 14 pixel knobs circles and the 17 by 14 one a
    // pill.
    painter.drawRoundedRect(QRect(QPoint(knobX_, (height() - knobSize_.height()) / 2), knobSize_),
                            knobSize_.height() / 2, knobSize_.height() / 2);
}

IconTextCheckButton::IconTextCheckButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    icon_ = new QSvgWidget(this);
    // Lets presses on the icon, and likewise on the label, reach this widget, whose event()
    // handles them.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->setFixedSize(16, 16);
    label_ = new SingleLineOpticallyAlignedLabel(this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setTextPixelSize(fontSize_);
    label_->setTextColor(textColor_);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing_);
    layout_->addWidget(icon_);
    layout_->addWidget(label_);
    // Stays hidden until setText() gets some text, so an icon alone takes up no label spacing.
    label_->setVisible(false);
    load(false);
}

// Joins prefix and state suffix into a resource path; a checked prefix "a" under the pointer gives
// ":/a_hover.svg". Disabled outranks hover.
QString IconTextCheckButton::iconPath(bool hover) const {
    const QString& prefix = checked_ ? checkedPrefix_ : uncheckedPrefix_;
    const char* state = !enabled_ ? "_disabled" : hover ? "_hover" : "_normal";
    return QStringLiteral(":/") + prefix + QLatin1String(state) + QStringLiteral(".svg");
}

void IconTextCheckButton::load(bool hover) {
    currentImage_ = iconPath(hover);
    icon_->load(currentImage_);
}

void IconTextCheckButton::setType(Type type) {
    if (type == type_) return;
    type_ = type;
    icon_->setFixedSize(type == kLargeIcon ? QSize(24, 24) : QSize(16, 16));
    updateGeometry();
}

// Emits no btnClicked, which is kept for presses by the user. The normal icon is loaded even under
// the pointer, until the next Enter.
void IconTextCheckButton::setChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    load(false);
}

void IconTextCheckButton::setButtonEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    load(false);
}

QString IconTextCheckButton::text() const { return label_->text(); }

void IconTextCheckButton::setText(const QString& text) {
    label_->setText(text);
    label_->setVisible(!text.isEmpty());
}

void IconTextCheckButton::setFontSize(int size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    label_->setTextPixelSize(size);
}

void IconTextCheckButton::setTextColor(client::theme::ThemeColorToken color) {
    if (color == textColor_) return;
    textColor_ = color;
    label_->setTextColor(color);
}

void IconTextCheckButton::setCheckedIconPathPrefix(const QString& prefix) {
    if (prefix == checkedPrefix_) return;
    checkedPrefix_ = prefix;
    load(false);
}

void IconTextCheckButton::setUncheckedIconPathPrefix(const QString& prefix) {
    if (prefix == uncheckedPrefix_) return;
    uncheckedPrefix_ = prefix;
    load(false);
}

void IconTextCheckButton::setIconTextSpacing(int spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    layout_->setSpacing(spacing);
}

bool IconTextCheckButton::event(QEvent* event) {
    // enabled_ is this class's own flag, set by setButtonEnabled() and separate from QWidget's
    // enabled state.
    if (!enabled_) return QWidget::event(event);
    switch (event->type()) {
        case QEvent::Enter:
            load(true);
            return true;
        case QEvent::Leave:
            load(false);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            // The state flips before the signal, so a slot that asks for it sees the new value.
            // Two quick clicks flip it twice and end where they began.
            checked_ = !checked_;
            load(false);
            emit btnClicked(checked_);
            return true;
        default:
            break;
    }
    return QWidget::event(event);
}

}  // namespace ui_kit
