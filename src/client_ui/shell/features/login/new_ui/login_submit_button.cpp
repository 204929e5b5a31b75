/*
 * Paints the whole button itself and uses the button's text as the mode switch: non-empty text is
 * drawn with the optional logo, empty text means the turning icon is drawn. startLoading() clears
 * the text and runs a timer that advances the angle, and stopLoading() puts the text back from the
 * stored style. event() keeps the pointer state that backgroundColor() turns into a fill, while
 * setButtonEnabled() picks the icon that the loading mode will show.
 */
#include "client_ui/shell/features/login/new_ui/login_submit_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/picture_decoder.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace client_ui::login {
namespace {
// At 5 degrees every 10 ms a full turn takes 72 ticks, nominally 720 ms.
constexpr int kRotationIntervalMs = 10;
constexpr int kRotationStep = 5;
constexpr int kLogoSpacing = 4;

// The icon is drawn from its file by the SVG renderer; its size is read
// from the header within an icon's limits, so a broken or replaced file
// gives an empty icon rather than a huge one.
QSize imageSize(const QString& path) {
    const ui_kit::DecodedPicture header =
        ui_kit::readPictureSize(path, ui_kit::pictureLimits(ui_kit::PictureUse::Icon));
    return header.ok() ? header.size : QSize();
}
}  // namespace

LoginSubmitButton::LoginSubmitButton(const LoginSubmitButtonStyle& style, QWidget* parent)
    : QPushButton(parent), style_(style), disabledTextColor_(ui_kit::themeColor(client::theme::kTextBrandLight)) {
    setText(style_.text);
    setFlat(true);
    setFixedSize(style_.size);
    setButtonEnabled(true);
}

// Swaps the loading icon along with the enabled flag, and restarts its angle at zero. A running
// timer is left alone, so loading continues with the new icon.
void LoginSubmitButton::setButtonEnabled(bool enabled) {
    const QString path = enabled ? style_.enabledIcon : style_.disabledIcon;
    const QSize size = imageSize(path);
    setIcon(QIcon(ui_kit::renderSvgPixmapForWidget(path, size, this)));
    setIconSize(size);
    setEnabled(enabled);
    angle_ = 0;
}

void LoginSubmitButton::startLoading() {
    setText(QString());
    // The timer is made on first use and owned by the button; later loads reuse it, so the timeout
    // is connected once.
    if (!rotation_) {
        rotation_ = new QTimer(this);
        rotation_->setInterval(kRotationIntervalMs);
        connect(rotation_, &QTimer::timeout, this, [this] {
            // The angle stays within 0 to 355: after 355 the next step gives 360 % 360 = 0.
            angle_ = (angle_ + kRotationStep) % 360;
            update();
        });
    }
    if (!rotation_->isActive()) rotation_->start();
}

void LoginSubmitButton::stopLoading() {
    setText(style_.text);
    if (rotation_ && rotation_->isActive()) {
        rotation_->stop();
        angle_ = 0;
        update();
    }
}

bool LoginSubmitButton::isLoading() const { return rotation_ && rotation_->isActive(); }

bool LoginSubmitButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            state_ = 2;
            update();
            break;
        case QEvent::MouseButtonRelease: {
            // geometry() is in the parent's coordinates, so the release point is mapped there
            // first. Qt delivers the release here even when the pointer was dragged off, and that
            // case must end in the normal state, not hover.
            const QPoint inParent = parentWidget() ? mapToParent(static_cast<QMouseEvent*>(event)->pos()) : QPoint();
            state_ = parentWidget() && geometry().contains(inParent) ? 1 : 0;
            update();
            break;
        }
        case QEvent::Enter:
            setCursor(Qt::ArrowCursor);
            state_ = 1;
            update();
            break;
        case QEvent::Leave:
            state_ = 0;
            update();
            break;
        default: break;
    }
    // The base class runs last, so a clicked handler it calls already finds the released state
    // set.
    return QPushButton::event(event);
}

QColor LoginSubmitButton::backgroundColor() const {
    // state_ goes on following the pointer while the button is disabled, so enabling it under the
    // pointer shows the hover colour at once.
    if (!isEnabled()) return style_.disabledColor;
    switch (state_) {
        case 0: return style_.normalColor;
        case 1: return style_.hoverColor;
        case 2: return style_.pressedColor;
        default: return ui_kit::themeColor(client::theme::kFillTransparent);
    }
}

void LoginSubmitButton::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(event->rect(), 4, 4);
    if (!text().isEmpty()) {
        paintText(painter);
    } else {
        // The origin moves to the button's centre and the icon is placed around it, so the
        // rotation spins the icon in place instead of swinging it about a corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle_);
        const QSize size = iconSize();
        const QPixmap pixmap = icon().pixmap(size);
        painter.drawPixmap(QRect(QPoint(-size.width() / 2, -size.height() / 2), size), pixmap);
    }
    painter.restore();
}

void LoginSubmitButton::paintText(QPainter& painter) {
    painter.setPen(isEnabled() ? ui_kit::themeColor(client::theme::kTextInversePrimary) : disabledTextColor_);
    QFont font = ui_kit::legacyDefaultFont();
    font.setPixelSize(14);
    painter.setFont(font);
    const QString full = text();
    const QString shown = ui_kit::elideText(full, width(), font, Qt::ElideRight);
    // Refreshed at each text paint, so a tooltip goes away again once the text fits.
    setToolTip(shown != full ? full : QString());
    if (style_.logo.isEmpty()) {
        painter.drawText(rect(), Qt::AlignCenter, shown);
        return;
    }
    const QSize logoSize = imageSize(style_.logo);
    const int textWidth = ui_kit::textWidth(font, full);
    // Centres logo, gap and text as one group. With a width of 300, a text of 80 and a logo of 20,
    // x is (300 - 80 - 20 - 4) / 2 = 98 and the text starts at 122.
    const int x = (width() - textWidth - logoSize.width() - kLogoSpacing) / 2;
    painter.drawPixmap(QRect(QPoint(x, (height() - logoSize.height()) / 2), logoSize),
                       ui_kit::renderSvgPixmapForWidget(style_.logo, logoSize, this));
    const int textLeft = x + logoSize.width() + kLogoSpacing;
    painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace client_ui::login
