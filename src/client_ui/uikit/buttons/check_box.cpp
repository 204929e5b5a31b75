/*
 * Reduces pointer, enabled and checked changes to one visual state and shows it through a child
 * icon and a child label. event() keeps hovered_ and pressed_, visualState() combines them with
 * isEnabled() into an index from 0 to 3, and refreshState() applies that index to the icon, text
 * colour and cursor. A left release inside the box after a press flips checked_ through
 * setChecked(), which refreshes before it emits toggled; clicked follows. Setters that affect only
 * size or font go straight to the child and call updateGeometry(), because sizeHint() is computed
 * from them.
 */
#include "client_ui/uikit/buttons/check_box.h"

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>

namespace ui_kit {

CheckBox::CheckBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(textSpacing_);
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    icon_ = new SvgLabel(this);
    // Icon and label let mouse events through, so a press on either arrives at the box itself, in
    // the box's own coordinates.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->setFixedSize(iconSize_);
    layout_->addWidget(icon_);
    label_ = new SingleLineOpticallyAlignedLabel(this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setFontFamily(fontFamily_);
    label_->setTextPixelSize(textPixelSize_);
    label_->setFontWeight(fontWeight_);
    label_->setTextColor(textColor_);
    label_->setDisabledTextColor(disabledTextColor_);
    layout_->addWidget(label_);
    refreshState();
}

// The order decides: disabled beats pressed and pressed beats hovered, so an enabled box that is
// hovered and held down gives 2. refreshState() indexes both its state names and its colours with
// the result, so the three must stay in the same order.
int CheckBox::visualState() const {
    if (!isEnabled()) return 3;
    if (pressed_) return 2;
    return hovered_ ? 1 : 0;
}

// Asks the box's own flag, not the label's isVisible(), which Qt reports as false until the window
// is shown; sizeHint() is needed before that.
bool CheckBox::hasVisibleText() const { return textVisible_ && !label_->text().isEmpty(); }

void CheckBox::refreshState() {
    static const char* const kStates[] = {"default", "hover", "pressed", "disabled"};
    const int state = visualState();
    const QString path =
        QStringLiteral(":/uikit/check_box/%1_%2.svg")
            .arg(checked_ ? QStringLiteral("checked") : QStringLiteral("unchecked"), QLatin1String(kStates[state]));
    // The icon is set again only when the path differs, so a refresh for new text or a new colour
    // leaves it alone.
    if (path != currentIcon_) {
        currentIcon_ = path;
        icon_->changeToggleSvg(path, QMargins());
    }
    // Qt does not re-enable a child that was disabled explicitly, so the label has to be told in
    // both directions.
    label_->setEnabled(isEnabled());
    label_->setVisible(hasVisibleText());
    layout_->setSpacing(hasVisibleText() ? textSpacing_ : 0);
    const ThemeColorToken colors[] = {textColor_, hoverTextColor_, pressedTextColor_, disabledTextColor_};
    label_->setTextColor(colors[state]);
    label_->setDisabledTextColor(disabledTextColor_);
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
}

void CheckBox::setChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    refreshState();
    emit toggled(checked);
}

QString CheckBox::text() const { return label_->text(); }

void CheckBox::setText(const QString& text) {
    if (text == label_->text()) return;
    // Going from empty to non-empty text or back changes the label's visibility and the spacing,
    // hence the full refresh.
    label_->setText(text);
    refreshState();
}

void CheckBox::setTextVisible(bool visible) {
    if (visible == textVisible_) return;
    textVisible_ = visible;
    refreshState();
}

void CheckBox::setTextPixelSize(int pixels) {
    // Clamped before the comparison, so asking for 0 on a box already at 1 counts as no change.
    pixels = std::max(pixels, 1);
    if (pixels == textPixelSize_) return;
    textPixelSize_ = pixels;
    label_->setTextPixelSize(pixels);
    updateGeometry();
}

void CheckBox::setFontWeight(int weight) {
    weight = std::max(weight, 1);
    if (weight == fontWeight_) return;
    fontWeight_ = weight;
    label_->setFontWeight(weight);
    updateGeometry();
}

void CheckBox::setFontFamily(FontFamilyToken family) {
    if (family == fontFamily_) return;
    fontFamily_ = family;
    label_->setFontFamily(family);
    updateGeometry();
}

void CheckBox::setTextColor(ThemeColorToken color) {
    if (color == textColor_) return;
    textColor_ = color;
    refreshState();
}

void CheckBox::setHoverTextColor(ThemeColorToken color) {
    if (color == hoverTextColor_) return;
    hoverTextColor_ = color;
    refreshState();
}

void CheckBox::setPressedTextColor(ThemeColorToken color) {
    if (color == pressedTextColor_) return;
    pressedTextColor_ = color;
    refreshState();
}

void CheckBox::setDisabledTextColor(ThemeColorToken color) {
    if (color == disabledTextColor_) return;
    disabledTextColor_ = color;
    label_->setDisabledTextColor(color);
    refreshState();
}

void CheckBox::setIconSize(const QSize& size) {
    const QSize adjusted(std::max(size.width(), 1), std::max(size.height(), 1));
    if (adjusted == iconSize_) return;
    iconSize_ = adjusted;
    icon_->setFixedSize(adjusted);
    updateGeometry();
}

void CheckBox::setTextSpacing(int spacing) {
    spacing = std::max(spacing, 0);
    if (spacing == textSpacing_) return;
    textSpacing_ = spacing;
    // With the text hidden the layout stays at spacing 0; refreshState() applies the stored value
    // once the text shows.
    if (hasVisibleText()) layout_->setSpacing(spacing);
    updateGeometry();
}

void CheckBox::setTextColors(ThemeColorToken normal, ThemeColorToken disabled) {
    // All four colours must match before the call is skipped: an equal normal colour may still
    // hide a different hover or pressed one.
    if (textColor_ == normal && hoverTextColor_ == normal && pressedTextColor_ == normal &&
        disabledTextColor_ == disabled) {
        return;
    }
    textColor_ = hoverTextColor_ = pressedTextColor_ = normal;
    disabledTextColor_ = disabled;
    label_->setDisabledTextColor(disabled);
    refreshState();
}

// Width is icon, spacing and label, the last two only with visible text: 16 + 4 + 60 gives 80 for
// a label 60 wide. Height is the icon's alone, so taller text does not raise it.
QSize CheckBox::sizeHint() const {
    int width = iconSize_.width();
    if (hasVisibleText()) width += label_->sizeHint().width() + textSpacing_;
    return QSize(width, iconSize_.height());
}

bool CheckBox::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            // event() sees mouse events before QWidget::event() drops them for a disabled widget,
            // so the enabled check has to be made here.
            if (isEnabled() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                pressed_ = true;
                refreshState();
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!isEnabled() || mouse->button() != Qt::LeftButton || !pressed_) break;
            // Cleared before the refresh below, which would otherwise still pick the pressed look.
            pressed_ = false;
            hovered_ = rect().contains(mouse->localPos().toPoint());
            if (hovered_) {
                if (manualToggle_) {
                    refreshState();
                } else {
                    // The argument always differs from checked_, so setChecked() never returns
                    // early here and its refresh also ends the pressed look.
                    setChecked(!checked_);
                }
                // The click may take the box's window away.
                const QPointer<CheckBox> self(this);
                emit clicked();
                // With the box gone, neither its members nor QWidget::event() may be touched; the
                // event is reported as handled.
                if (!self) return true;
            } else {
                refreshState();
            }
            break;
        }
        case QEvent::Enter:
            if (isEnabled()) {
                hovered_ = true;
                refreshState();
            }
            break;
        case QEvent::Leave:
            if (hovered_ || pressed_) {
                // Dropping the press as well means a release arriving afterwards finds pressed_
                // false and does not click.
                hovered_ = pressed_ = false;
                refreshState();
            }
            break;
        case QEvent::EnabledChange:
            // A press cut short by disabling must not become a click if the box is enabled again
            // before the release.
            pressed_ = false;
            refreshState();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

}  // namespace ui_kit
