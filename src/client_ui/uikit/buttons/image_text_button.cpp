/*
 * Builds a flat button from an icon widget and a label in one horizontal layout, measures it, and
 * paints its background and borders. Setters store a value, hand it on where the layout, icon or
 * label keeps its own copy, and end in a relayout, resize or repaint as needed. Pointer, enabled
 * and check state meet in currentGroup(), which picks the row of states_ that paintEvent() and
 * applyTextColor() read. refreshState() has to follow a change to any of these three, because a
 * repaint alone renews neither the label's colour nor the icon's image.
 */
#include "client_ui/uikit/buttons/image_text_button.h"

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui_kit {

using namespace client::theme;

namespace {

constexpr int kMaxWidgetSize = 16777215;

bool hasBothSides(const QSize& size) { return size.width() > 0 && size.height() > 0; }

QPen linePen(const QColor& color, int width) { return QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

}  // namespace

// buildContent() has to come first, because resetAppearance() already writes through layout_,
// icon_ and label_.
ImageTextButton::ImageTextButton(QWidget* parent) : QPushButton(parent) {
    buildContent();
    resetAppearance();
    // A check made by setChecked() doesn't pass through the tracking in event(), so this signal
    // brings the icon and the text colour up to date.
    connect(this, &QPushButton::toggled, this, [this] { refreshState(); });
}

void ImageTextButton::buildContent() {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    layout_ = new QHBoxLayout(this);
    icon_ = new SvgLabel(this);
    // Both children let mouse events through; otherwise a press over the icon or the text would go
    // to that child before the button.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->hide();
    label_ = new SingleLineOpticallyAlignedLabel(this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->hide();
}

void ImageTextButton::resetAppearance() {
    iconPosition_ = IconPosition::kLeft;
    contentMargins_ = {};
    iconSize_ = {20, 20};
    const StateColors plain{kFillTransparent, kBorderTransparent, kBorderTransparent, kTextBlackAlpha230};
    const StateColors pressed{kFillTransparent, kBorderTransparent, kBorderTransparent, kTextBlackAlpha115};
    const StateColors disabled{kFillTransparent, kBorderTransparent, kBorderTransparent, kTextBlackAlpha89};
    states_ = {plain, plain, pressed, pressed, disabled};
    fontSize_ = 12;
    borderWidth_ = 0;
    borderRadius_ = 0;
    bottomBorderWidth_ = 0;
    backgroundPainted_ = false;
    applyCommonTail(0);
}

void ImageTextButton::applyButtonType(ButtonType type) {
    const auto& presets = StyleSheetFactory::instance().imageTextButtonPresets();
    const int index = static_cast<int>(type);
    // An index outside the table selects row 0. With six rows, for instance, both 6 and -2 would
    // end there.
    const ImageTextButtonPreset& row = presets[index >= 0 && index < int(presets.size()) ? index : 0];
    iconPosition_ = row.iconOnRight ? IconPosition::kRight : IconPosition::kLeft;
    contentMargins_ = row.margins;
    iconSize_ = {20, 20};
    states_ = row.states;
    fontSize_ = row.fontSize;
    borderWidth_ = row.borderWidth;
    borderRadius_ = row.borderRadius;
    bottomBorderWidth_ = row.bottomBorderWidth;
    backgroundPainted_ = row.backgroundPainted;
    applyCommonTail(row.spacing);
}

// Pushes the stored fields into the layout, icon and label, so callers assign those fields first.
// Spacing is a parameter because only the layout keeps it.
void ImageTextButton::applyCommonTail(int spacing) {
    setAttribute(Qt::WA_StyledBackground, false);
    setStyleSheet(QString());
    layout_->setContentsMargins(contentMargins_);
    layout_->setSpacing(spacing);
    icon_->setFixedSize(iconSize_);
    label_->setTextPixelSize(fontSize_);
    applyTextColor();
    rebuildLayout();
    updateContentSize();
    update();
}

void ImageTextButton::rebuildLayout() {
    // Only the layout items go; the icon and the label are children of the
    // button and stay.
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    layout_->setAlignment(contentAlignment_);
    const bool centred = contentAlignment_.testFlag(Qt::AlignHCenter);
    // The two equal stretches share the spare width and hold the pair together in the middle: 60
    // spare pixels put 30 on each side.
    if (centred) layout_->addStretch();
    QWidget* first = iconPosition_ == IconPosition::kLeft ? static_cast<QWidget*>(icon_) : label_;
    QWidget* second = iconPosition_ == IconPosition::kLeft ? static_cast<QWidget*>(label_) : icon_;
    layout_->addWidget(first);
    layout_->addWidget(second);
    if (centred) layout_->addStretch();
    layout_->activate();
}

void ImageTextButton::updateContentSize() {
    // The label is sized first, then adjustSize() takes the button's size from sizeHint(). Without
    // auto-resize the surrounding layout is only told that the hint changed.
    if (autoResize_) {
        label_->adjustSize();
        layout_->activate();
        adjustSize();
        updateGeometry();
        update();
    } else {
        updateGeometry();
    }
}

// Hides the non-virtual base setText(), so it must be called on this type for the label to follow.
// The base gets the text too, which keeps text() correct, but only the label draws it.
void ImageTextButton::setText(const QString& text) {
    QPushButton::setText(text);
    label_->setText(text);
    label_->setVisible(!text.isEmpty());
    updateContentSize();
}

void ImageTextButton::setButtonType(ButtonType type) {
    // Leaving early preserves fonts and colours set by hand since the type was applied. To apply
    // the same row afresh, go through kUnset.
    if (type == buttonType_) return;
    buttonType_ = type;
    if (type == ButtonType::kUnset) {
        resetAppearance();
    } else {
        applyButtonType(type);
    }
}

void ImageTextButton::setIconPosition(IconPosition position) {
    if (position == iconPosition_) return;
    iconPosition_ = position;
    rebuildLayout();
}

void ImageTextButton::setIconStateName(const QString& name) {
    iconStateName_ = name;
    iconPath_.clear();
    // Loading the images and setting iconVisible_ both precede refreshState(), which picks an
    // image only for a visible icon that has paths.
    if (!name.isEmpty()) icon_->changeStateSvg(name);
    iconVisible_ = !name.isEmpty();
    icon_->setVisible(iconVisible_);
    refreshState();
    rebuildLayout();
    updateContentSize();
}

void ImageTextButton::setIconPath(const QString& path) {
    iconPath_ = path;
    iconStateName_.clear();
    if (!path.isEmpty()) icon_->changeToggleSvg(path, QMargins());
    iconVisible_ = !path.isEmpty();
    icon_->setVisible(iconVisible_);
    refreshState();
    rebuildLayout();
    updateContentSize();
}

void ImageTextButton::setIconVisible(bool visible) {
    iconVisible_ = visible;
    icon_->setVisible(visible);
    refreshState();
    rebuildLayout();
    updateContentSize();
}

void ImageTextButton::setIconSize(const QSize& size) {
    iconSize_ = size;
    icon_->setFixedSize(size);
    updateContentSize();
}

void ImageTextButton::setContentMargins(const QMargins& margins) {
    contentMargins_ = margins;
    layout_->setContentsMargins(margins);
    updateContentSize();
}

int ImageTextButton::contentSpacing() const { return layout_->spacing(); }

void ImageTextButton::setContentSpacing(int spacing) {
    layout_->setSpacing(spacing);
    updateContentSize();
}

void ImageTextButton::setContentAlignment(Qt::Alignment alignment) {
    contentAlignment_ = alignment;
    rebuildLayout();
    updateContentSize();
}

void ImageTextButton::setAutoResize(bool on) {
    autoResize_ = on;
    if (on) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        updateContentSize();
    } else {
        updateGeometry();
    }
}

void ImageTextButton::setTextFixedSize(const QSize& size) {
    textFixedSize_ = size;
    if (hasBothSides(size)) {
        label_->setFixedSize(size);
    } else {
        // An earlier setFixedSize() pinned minimum and maximum alike, so both must be released
        // before the label can follow its text again.
        label_->setMinimumSize(0, 0);
        label_->setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);
    }
    updateContentSize();
}

void ImageTextButton::setFontSize(int pixels) {
    if (pixels == fontSize_) return;
    fontSize_ = pixels;
    label_->setTextPixelSize(pixels);
    updateContentSize();
}

void ImageTextButton::setBackgroundPainted(bool painted) {
    backgroundPainted_ = painted;
    setAttribute(Qt::WA_StyledBackground, false);
    setStyleSheet(QString());
    update();
}

void ImageTextButton::setBorderWidth(int width) {
    borderWidth_ = width;
    update();
}

void ImageTextButton::setBorderRadius(int radius) {
    borderRadius_ = radius;
    update();
}

void ImageTextButton::setBottomBorderWidth(int width) {
    bottomBorderWidth_ = width;
    update();
}

void ImageTextButton::setPaintToken(ThemeColorToken& slot, ThemeColorToken token) {
    slot = token;
    update();
}

void ImageTextButton::setTextToken(ThemeColorToken& slot, ThemeColorToken token) {
    slot = token;
    // The label holds its own colour token, so it must be given the new one; fills and borders are
    // looked up at paint time and need only update().
    applyTextColor();
}

QSize ImageTextButton::sizeHint() const {
    QSize text(0, 0);
    // isHidden() reflects the label's own setVisible() calls, so the text counts even before the
    // window is shown, when isVisible() would still be false.
    if (label_ != nullptr && !label_->isHidden()) {
        text = hasBothSides(textFixedSize_) ? textFixedSize_ : label_->sizeHint();
    }
    const QSize icon = iconVisible_ ? iconSize_ : QSize(0, 0);
    const bool bothShown = iconVisible_ && label_ != nullptr && !label_->isHidden();
    const int spacing = bothShown ? qMax(0, layout_->spacing()) : 0;
    const int width = icon.width() + spacing + text.width() + contentMargins_.left() + contentMargins_.right();
    const int height = qMax(icon.height(), text.height()) + contentMargins_.top() + contentMargins_.bottom();
    return {width, height};
}

QSize ImageTextButton::minimumSizeHint() const { return sizeHint(); }

ImageTextButton::StateGroup ImageTextButton::currentGroup() const {
    if (!isEnabled()) return kDisabledGroup;
    if (isCheckable() && isChecked()) return kCheckedGroup;
    switch (interactionState_) {
        case 2:
            return kPressedGroup;
        case 1:
            return kHoverGroup;
        default:
            return kNormalGroup;
    }
}

void ImageTextButton::applyTextColor() {
    label_->setTextColor(states_[currentGroup()].text);
    label_->setDisabledTextColor(states_[kDisabledGroup].text);
}

void ImageTextButton::refreshState() {
    applyTextColor();
    if (iconVisible_ && !icon_->paths().isEmpty()) {
        // The images run normal, hover, pressed, disabled, one fewer than the colour rows: checked
        // shares image 2 with pressed, and disabled is image 3 although its colours are in row 4.
        int index = interactionState_;
        if (!isEnabled()) {
            index = 3;
        } else if (isCheckable() && isChecked()) {
            index = 2;
        }
        // With a single image loaded, a disabled button asks for 3 and gets 0.
        if (index >= icon_->paths().size()) index = 0;
        icon_->showSvgAt(index);
    }
    update();
}

void ImageTextButton::setInteractionState(int state) {
    interactionState_ = state;
    refreshState();
}

bool ImageTextButton::event(QEvent* event) {
    // Handled ahead of the check below, since isEnabled() is already false when the event
    // announces a disabling.
    if (event->type() == QEvent::EnabledChange) {
        refreshState();
        return QPushButton::event(event);
    }
    if (!isEnabled()) return QPushButton::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) setInteractionState(2);
            break;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) setInteractionState(rect().contains(mouse->pos()) ? 1 : 0);
            break;
        }
        case QEvent::Enter:
            if (rect().contains(mapFromGlobal(QCursor::pos()))) setInteractionState(1);
            break;
        case QEvent::Leave:
            setInteractionState(0);
            break;
        default:
            break;
    }
    // The base class comes last, so a slot that it runs through clicked() already sees the
    // released state.
    return QPushButton::event(event);
}

void ImageTextButton::paintEvent(QPaintEvent*) {
    // The base paintEvent() isn't called, so neither the native button face nor the base class's
    // text appears; the two children paint themselves.
    if (!backgroundPainted_) return;
    const StateColors& colors = states_[currentGroup()];
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = borderRadius_;
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(colors.fill));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), radius, radius, Qt::AbsoluteSize);

    const QColor border = themeColor(colors.border);
    if (borderWidth_ > 0 && border.alpha() > 0) {
        // A pen is centred on its path, so the outline is inset by half its width. In a button 92
        // wide, a border of 2 runs from x 1 to 91 and its stroke fills 0 to 92 without being
        // clipped.
        const qreal half = borderWidth_ / 2.0;
        QPainterPath path;
        path.addRoundedRect(QRectF(half, half, width() - borderWidth_, height() - borderWidth_), radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(linePen(border, borderWidth_));
        painter.drawPath(path);
    }

    const QColor bottom = themeColor(colors.bottomBorder);
    if (bottomBorderWidth_ > 0 && bottom.alpha() > 0) {
        // At height 36 and line width 2, y is 34 and the line covers 33 to 35, which leaves the
        // last pixel row free. The ends are drawn in by the radius to keep off the rounded
        // corners.
        const qreal y = height() - 1 - bottomBorderWidth_ / 2.0;
        painter.setPen(linePen(bottom, bottomBorderWidth_));
        painter.drawLine(QPointF(radius, y), QPointF(width() - 1 - radius, y));
    }
}

}  // namespace ui_kit
