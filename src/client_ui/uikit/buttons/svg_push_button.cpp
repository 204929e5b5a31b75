/*
 * Shows one of four SVG images in a child widget that fills the button, and switches images from
 * the button's own event handler. setIconPrefix builds the paths and creates the child; before
 * that, load only records the path. The push button goes back to its hover or normal image on
 * release. The select button holds its clicked image under selected_, which its Enter and Leave
 * handling respects.
 */
#include "client_ui/uikit/buttons/svg_push_button.h"

#include "client_ui/uikit/tooltip/tool_tip.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSvgWidget>
#include <QTimer>
#include <QPointer>

namespace ui_kit {
namespace {

struct StatePaths {
    QString normal, hover, clicked, disabled;
};

// The prefix "a/b" gives ":/a/b_normal.svg" and so on.
StatePaths statePaths(const QString& prefix) {
    const QString base = QStringLiteral(":/") + prefix;
    return {base + QStringLiteral("_normal.svg"), base + QStringLiteral("_hover.svg"),
            base + QStringLiteral("_clicked.svg"), base + QStringLiteral("_disabled.svg")};
}

QSvgWidget* makeSvgChild(QWidget* owner) {
    auto* svg = new QSvgWidget(owner);
    svg->setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events fall through the image to the owner, whose event handler does the work.
    svg->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(svg);
    return svg;
}

// Asks for the live pointer position, not the one an event carried.
bool cursorInside(const QWidget* widget) { return widget->rect().contains(widget->mapFromGlobal(QCursor::pos())); }

}  // namespace

SvgPushButton::SvgPushButton(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void SvgPushButton::buildPaths(const QString& prefix) {
    const StatePaths paths = statePaths(prefix);
    normal_ = paths.normal;
    hover_ = paths.hover;
    clicked_ = paths.clicked;
    disabled_ = paths.disabled;
}

void SvgPushButton::load(const QString& path) {
    currentImage_ = path;
    if (svg_ != nullptr) svg_->load(path);
}

// Here enabled picks only the image; whether the button reacts is iconEnabled_, changed by
// setIconEnabled.
void SvgPushButton::setIconPrefix(const QString& prefix, bool enabled) {
    buildPaths(prefix);
    if (svg_ == nullptr) svg_ = makeSvgChild(this);
    load(enabled ? normal_ : disabled_);
}

void SvgPushButton::changeIconPrefix(const QString& prefix, bool enabled) {
    if (svg_ == nullptr) {
        setIconPrefix(prefix, enabled);
        return;
    }
    buildPaths(prefix);
    load(enabled ? normal_ : disabled_);
    update();
}

void SvgPushButton::setIconEnabled(bool enabled) {
    if (enabled == iconEnabled_) return;
    iconEnabled_ = enabled;
    load(enabled ? normal_ : disabled_);
}

void SvgPushButton::resetIconState() {
    load(iconEnabled_ ? normal_ : disabled_);
    ToolTip::hideShared();
}

void SvgPushButton::setVisible(bool visible) {
    // Kept apart from isVisible, which is also false while a parent is hidden.
    visibleRequested_ = visible;
    QWidget::setVisible(visible);
}

bool SvgPushButton::event(QEvent* event) {
    // With the icon disabled, events go straight to the base class: no image change, signal or
    // tooltip.
    if (!iconEnabled_) return QWidget::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {  // the second press of a double click
            ToolTip::hideShared();
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            load(clicked_);
            // With emitOnPress_ the signal leaves here and the release stays silent, so one click
            // gives one signal.
            if (emitOnPress_) emit btnClicked();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            // Qt sends the release to the widget that took the press, even when the pointer has
            // left it. Letting go outside therefore cancels the click and shows the normal image.
            const bool inside = rect().contains(mouse->pos());
            load(inside ? hover_ : normal_);
            if (emitOnPress_ || !inside) break;
            emit btnClicked();
            return true;
        }
        case QEvent::Enter:
            // An Enter that finds the pointer already elsewhere would otherwise leave the hover
            // image and tooltip on.
            if (checkCursorOnEnter_ && !cursorInside(this)) break;
            load(hover_);
            showToolTipFor(this, toolTipText_);
            emit sendHover(true);
            return true;
        case QEvent::Leave:
            load(normal_);
            ToolTip::hideShared();
            emit sendHover(false);
            return true;
        default:
            break;
    }
    return QWidget::event(event);
}

SvgSelectButton::SvgSelectButton(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void SvgSelectButton::load(const QString& path) {
    currentImage_ = path;
    if (svg_ != nullptr) svg_->load(path);
}

void SvgSelectButton::setIconPrefix(const QString& prefix, bool enabled) {
    const StatePaths paths = statePaths(prefix);
    normal_ = paths.normal;
    hover_ = paths.hover;
    clicked_ = paths.clicked;
    disabled_ = paths.disabled;
    if (svg_ == nullptr) svg_ = makeSvgChild(this);
    load(enabled ? normal_ : disabled_);
}

void SvgSelectButton::changeIconPrefix(const QString& prefix, bool enabled, bool selected) {
    setIconPrefix(prefix, enabled);
    // Only the image follows the argument; selected_ keeps its value.
    if (selected) load(clicked_);
    update();
}

void SvgSelectButton::setIconEnabled(bool enabled) {
    if (enabled == iconEnabled_) return;
    iconEnabled_ = enabled;
    load(enabled ? normal_ : disabled_);
}

void SvgSelectButton::refreshHoverStateLater() {
    // With this as the context object, the call is dropped if the button is destroyed first.
    QTimer::singleShot(10, this, [this] {
        selected_ = false;
        load(cursorInside(this) ? hover_ : normal_);
    });
}

bool SvgSelectButton::event(QEvent* event) {
    if (!iconEnabled_) return QWidget::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            if (selected_) {
                // The second press sends no signal and loads no image; the next Enter or Leave
                // does that.
                selected_ = false;
            } else {
                load(clicked_);
                // The click may take the button's window away (a menu's or a
                // dialog's event loop): nothing of it is touched then.
                const QPointer<SvgSelectButton> self(this);
                emit btnClicked();
                if (!self) return true;
                // Set after the handlers return, so isSelected is still false inside them.
                selected_ = true;
            }
            return true;
        case QEvent::Leave:
            ToolTip::hideShared();
            // A selected button keeps its image when the pointer leaves, though its tooltip still
            // goes.
            if (selected_) break;
            load(normal_);
            return true;
        case QEvent::Enter:
            if (selected_) break;
            load(hover_);
            showToolTipFor(this, toolTipText_);
            return true;
        default:
            break;
    }
    return QWidget::event(event);
}

}  // namespace ui_kit
